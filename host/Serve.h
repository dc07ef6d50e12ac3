// ravelhost serve: a program on a pseudo-terminal of its own for every
// terminal that connects and may be served, set up the way the ravelterm
// terminal needs it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/PeerCheck.h"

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
