// Whether the user's terminal can hold the screen at all, asked before the
// host is ever contacted.
#pragma once

#include <map>
#include <string>
#include <vector>

// The one line that says why the terminal cannot hold a screen, or nothing:
// input or output that is not a terminal, a terminal type without a
// description ("Error opening terminal: NAME.", curses' own words), or one that
// cannot address the cursor.
std::string TerminalRefusal(int inputFd, int outputFd);

// The strings the user's terminal type (TERM) names by these capabilities,
// from its description; a capability it lacks is left out.
std::map<std::string, std::string> TerminalStrings(const std::vector<std::string>& names);
