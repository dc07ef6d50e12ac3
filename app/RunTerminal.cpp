#include "app/RunTerminal.h"

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "app/Signals.h"
#include "app/TerminalLoop.h"
#include "emul/Wyse50Emulator.h"
#include "screen/Screen.h"
#include "screen/TerminalCheck.h"

namespace {

// The emulation of the chosen mode. The Wyse-50 keyboard reads the keys in
// the forms the user's terminal sends them, its own strings first; the whole
// Wyse-50 screen takes the Wyse-50's own sequences; in mode none keys pass
// as typed and nothing changes.
std::shared_ptr<TerminalEmulator_i> MakeEmulator(const Settings_c& settings, bool wyse50Keyboard,
                                                 bool wyse50Screen) {
  if (settings.mEmulationMode != EmulationMode::Wy50) {
    return std::make_shared<NullEmulator_c>();
  }
  const std::string answerback = wyse50Screen ? Wyse50Answerback() : std::string();
  const std::string printer = wyse50Screen ? Wyse50Printer() : std::string();
  if (wyse50Keyboard) {
    const char* term = std::getenv("TERM");
    return std::make_shared<Wyse50Emulator_c>(
        Wyse50Keyboard_c(TerminalStrings(TerminalKeyNames()),
                         KeyLayoutOf(term != nullptr ? term : "")),
        wyse50Screen, answerback, printer);
  }
  return std::make_shared<Wyse50Emulator_c>(wyse50Screen, answerback, printer);
}

} // namespace

int RunTerminal(const Settings_c& settings) {
  // The two Wyse-50 choices of the environment, each refused before anything
  // is opened.
  std::string choiceRefusal;
  const std::optional<bool> wyse50Keyboard = Wyse50KeyboardWanted(choiceRefusal);
  const std::optional<bool> wyse50Screen =
      wyse50Keyboard ? Wyse50ScreenWanted(choiceRefusal) : std::nullopt;
  if (!wyse50Keyboard || !wyse50Screen) {
    std::cout << choiceRefusal << std::endl;
    return 1;
  }

  // A run that no signal could end in order would leave the terminal in the
  // screen's modes at the first Ctrl-C.
  if (!InstallSignalHandlers()) {
    std::cout << "Can't install the signal handlers" << std::endl;
    return 1;
  }
  SetSendStopCheck(WaitMustEnd);

  // Without a terminal on both sides, or one curses can drive, the screen
  // would be drawn where no one sees it or keys would go nowhere: say so
  // before the host ever sees a connection.
  const std::string refusal = Screen_c::CheckTerminal();
  if (!refusal.empty()) {
    std::cout << refusal << std::endl;
    return 1;
  }

  const std::shared_ptr<TerminalEmulator_i> emulator =
      MakeEmulator(settings, *wyse50Keyboard, *wyse50Screen);

  LogFile_c log(WaitMustEnd);
  if (!settings.mLogFileName.empty()) {
    if (!log.Open(settings.mLogFileName)) {
      // An open that a stop signal interrupted (a FIFO no one reads) is the
      // user's stop, not a failure.
      if (gStopRequested) {
        return 0;
      }
      std::cout << "Can't open log file: " << settings.mLogFileName << std::endl;
      return 1;
    }
  }

  std::optional<ResolvedEndpoints> endpoints;
  try {
    endpoints = ResolveHost(settings.mHostName, settings.mPort, WaitMustEnd);
  } catch (const std::exception& error) {
    std::cout << "Can't resolve host-name with error: " << error.what() << std::endl;
    return 1;
  }
  if (!endpoints) {
    return 0;
  }

  boost::asio::io_context io;
  TcpSocket socket(io);
  RunTerminalLoop(settings, *emulator, log, io, *endpoints, socket);
  // The screen has closed: what the emulation has to say goes where the
  // user sees it.
  for (const std::string& line : emulator->ClosingLines()) {
    std::cerr << line << std::endl;
  }
  if (log.IsOpen()) {
    // The session went on whatever the log's fate (the screen matters more),
    // but a recording that lost bytes must not pass for a complete one.
    if (!log.Close()) {
      std::cout << "Can't write log file: " << settings.mLogFileName << std::endl;
    }
  }
  return 0;
}

int RunMain(int argc, const char* const* argv) {
  const std::string programName = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  Settings_c settings;
  try {
    settings = ReadCommandLine(argc, argv);
  } catch (const std::exception& e) {
    return PrintUsage(std::cout, programName, e.what());
  }
  return RunTerminal(settings);
}
