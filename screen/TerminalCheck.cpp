/*
 * Looks up the terminal type in terminfo without opening a curses screen. Each function saves
 * cur_term, loads a description, queries it, then makes the saved one current again, so a screen
 * already open keeps its own.
 */
#include "screen/TerminalCheck.h"

#include <unistd.h>

#include <cstdlib>

#include "screen/Curses.h"
// Last: its capability macros (lines, columns, ...) would change names in the
// headers above.
#include <term.h>

std::string TerminalRefusal(int inputFd, int outputFd) {
  if (isatty(inputFd) == 0) {
    return "ravelterm: standard input is not a terminal";
  }
  if (isatty(outputFd) == 0) {
    return "ravelterm: standard output is not a terminal";
  }
  const char* variable = std::getenv("TERM");
  const std::string type = variable != nullptr && *variable != '\0' ? variable : "unknown";
  TERMINAL* previous = cur_term;
  int error = 0;
  // Given an error pointer, setupterm returns on failure; with null it would print a message and
  // exit the process.
  if (setupterm(type.c_str(), outputFd, &error) != OK) {
    set_curterm(previous);
    return "Error opening terminal: " + type + ".";
  }
  const char* address = tigetstr("cup");
  const bool addressable = address != nullptr && address != reinterpret_cast<char*>(-1);
  // set_curterm returns the description it replaces, so the one loaded here is freed and previous
  // stays.
  del_curterm(set_curterm(previous));
  if (!addressable) {
    return "ravelterm: terminal type " + type + " cannot address the cursor";
  }
  return std::string();
}

std::map<std::string, std::string> TerminalStrings(const std::vector<std::string>& names) {
  std::map<std::string, std::string> strings;
  const char* variable = std::getenv("TERM");
  TERMINAL* previous = cur_term;
  int error = 0;
  if (variable == nullptr || setupterm(variable, STDOUT_FILENO, &error) != OK) {
    set_curterm(previous);
    return strings;
  }
  for (const std::string& name : names) {
    const char* value = tigetstr(name.c_str());
    if (value != nullptr && value != reinterpret_cast<char*>(-1) && *value != '\0') {
      // Copied as a std::string, since value points into the description freed after the loop.
      strings[name] = value;
    }
  }
  del_curterm(set_curterm(previous));
  return strings;
}
