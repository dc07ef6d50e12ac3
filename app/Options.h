// The command line: <host> <port> [options].
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

enum class EmulationMode { Wy50, None };

struct Settings_c {
  std::string mHostName;
  std::string mPort; // handed to the resolver as a service name, never converted
  bool mPortGiven = false;
  std::string mLogFileName; // empty: no log
  EmulationMode mEmulationMode = EmulationMode::Wy50;
  std::uint32_t mWindowWidth = 80;
  std::uint32_t mWindowHeight = 25;
  bool mWindowSizeGiven = false;
  bool mWindowHeightGiven = false; // -h: the host's page has that many rows
  bool mKeepTrying = false;
};

// Reads the arguments after the program name. Every rejected command line
// throws an exception derived from std::exception whose text is meant for the
// user.
Settings_c ReadCommandLine(int argc, const char* const* argv);

// Writes the usage text (after an "Error: " line when a message is given) and
// returns the exit status of a rejected command line.
int PrintUsage(std::ostream& out, const std::string& programName, const char* message);
