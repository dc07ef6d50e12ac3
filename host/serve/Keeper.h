// One served connection, kept by a child of serve: the program on a
// pseudo-terminal of its own, relayed to and from the client's socket until
// either side ends, and everything the program started ended with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramSetup_c {
  std::vector<std::string> mProgram;
  // Set in the program's environment; the variables of serve's own terminal
  // are removed.
  std::vector<std::pair<std::string, std::string>> mVariables;
  unsigned short mColumns = 80;
  unsigned short mRows = 24;
};

// Runs in a child of serve forked for one accepted connection (its socket),
// with every signal blocked and no other descriptor of serve's open; returns
// how the program ended, as the end of serve's line for it ("sh ended with
// status 0").
std::string KeepConnection(int socket, const ProgramSetup_c& setup);
