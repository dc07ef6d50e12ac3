// ravelhost serve: a program on a pseudo-terminal of its own for every
// terminal that connects and may be served, set up the way the ravelterm
// terminal needs it.
#pragma once

#include <string>
#include <vector>

#include "host/serve/PeerCheck.h"

struct ServeOptions_c {
  unsigned short mPort = 2323; // 0: a free one
  std::string mBind = "127.0.0.1";
  // The program's screen; 0 until read: --size, or the size of the terminal
  // serve runs in (ravelterm's, in the README's try-out), or 80x24.
  int mColumns = 0;
  int mRows = 0;
  // Set when serve's own terminal is larger than a cursor address reaches:
  // its size, for the line that tells the client what to do.
  std::string mLargerTerminal;
  std::string mTerm = "ravelterm"; // the program's TERM (a telnet client announces it)
  std::string mKeysOf;             // whose keys the description names ($TERM when empty)
  std::vector<std::string> mProgram;
  // Who beyond this machine may connect (--allow); needed for an address
  // that is not loopback.
  std::vector<Network_c> mAllowed;
  std::string mAllowedText;
};

// Reads "[--port P] [--bind ADDR] [--allow NET[,NET...]] [--size COLSxROWS]
// [--term NAME] [--keys-of TERM] -- PROGRAM [ARGS]" (the words after "serve").
// An address that is not loopback needs --allow. Throws std::runtime_error
// with a text for the user.
ServeOptions_c ReadServeOptions(const std::vector<std::string>& words);

// Listens, checks each connection before anything is started for it, and
// gives each one that passes a keeper of its own; runs until a stop signal,
// then ends every keeper and what it started, and removes its temporary
// folder. Returns the exit status.
int Serve(const ServeOptions_c& options);
