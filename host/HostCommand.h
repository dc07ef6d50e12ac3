// ravelhost's command lines: the one reader of every command's options and
// the numbers and sizes they take.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A number on the command line: decimal digits alone, at most largest; else
// throws std::runtime_error "--port wants a number from 0 to 65535, not 0x7fff".
std::uint32_t ReadDecimal(const std::string& option, const std::string& text,
                          std::uint32_t largest);

// A command's words as read by the one option reader of ravelhost.
struct HostCommand_c {
  std::string mFile;
  std::map<std::string, std::string> mValues; // an option with its value
  bool mHold = false;
};

// Reads the words after command: valued names the options that take a value,
// hold says whether --hold is taken, and wantsFile whether one FILE is.
// Throws std::runtime_error with the line for the user.
HostCommand_c ReadHostCommand(const std::string& command, const std::vector<std::string>& words,
                              const std::vector<std::string>& valued, bool hold, bool wantsFile);

// --size's COLSxROWS, each from 2 to 96; else throws std::runtime_error
// with the line for the user.
void ReadSizeOption(const std::string& text, int& columns, int& rows);
