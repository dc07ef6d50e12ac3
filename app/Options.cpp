#include "app/Options.h"

#include <iostream>

#include "support/CommandLine.h"
#include "support/Exceptions.h"

Settings_c ReadCommandLine(int argc, const char* const* argv) {
  Settings_c settings;
  CommandLine_c commandLine(static_cast<std::uint32_t>(argc < 0 ? 0 : argc), argv);
  while (commandLine.HasMoreArgs()) {
    const std::string arg = commandLine.NextArg();
    if (arg.empty()) {
      continue;
    }
    if (arg == "-l") {
      settings.mLogFileName = commandLine.NextArg();
    } else if (arg == "-e") {
      const std::string mode = commandLine.NextArg();
      if (mode == "wy50") {
        settings.mEmulationMode = EmulationMode::Wy50;
      } else if (mode == "none") {
        settings.mEmulationMode = EmulationMode::None;
      } else {
        throw Generic_x("Unkown emulation mode");
      }
    } else if (arg == "-w") {
      settings.mWindowWidth = ConvertToUint32(commandLine.NextArg());
      settings.mWindowSizeGiven = true;
    } else if (arg == "-k") {
      settings.mKeepTrying = true;
    } else if (arg == "-h") {
      settings.mWindowHeight = ConvertToUint32(commandLine.NextArg());
      settings.mWindowSizeGiven = settings.mWindowHeightGiven = true;
    } else if (arg[0] == '-') {
      throw Generic_x("Unkown option");
    } else if (settings.mHostName.empty()) {
      settings.mHostName = arg;
    } else if (!settings.mPortGiven) {
      settings.mPort = arg;
      settings.mPortGiven = true;
    } else {
      throw Generic_x("Unkown command line parameter");
    }
  }
  if (settings.mHostName.empty()) {
    throw Generic_x("Host name must be specified");
  }
  if (!settings.mPortGiven) {
    throw Generic_x("Port must be specified");
  }
  return settings;
}

// A null message leaves out the error line; the result is 1 either way.
int PrintUsage(std::ostream& out, const std::string& programName, const char* message) {
  if (message != nullptr) {
    out << "Error: " << message << std::endl;
  }
  out << "Usage: " << programName << " <host> <port> [options]" << std::endl;
  out << std::endl;
  out << "\tOptions:" << std::endl;
  out << "\t-k" << std::endl;
  out << "\t\tkeep trying to connect if port is closed or become unavailable" << std::endl;
  out << "\t-l <log file name>" << std::endl;
  out << "\t\tspecifies the log file name" << std::endl;
  out << "\t-e <emulation mode>" << std::endl;
  out << "\t\tspecifies emulation mode" << std::endl;
  out << "\t\twy50: Wyse-50 emulation mode (default)" << std::endl;
  out << "\t\tnone: no emulation mode" << std::endl;
  out << "\t-w <window width>" << std::endl;
  out << "\t\tspecifies the width of the window in characters" << std::endl;
  out << "\t-h <window height>" << std::endl;
  out << "\t\tspecifies the height of the window in characters" << std::endl;
  return 1;
}
