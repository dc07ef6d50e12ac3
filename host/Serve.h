// ravelhost serve: a program on a pseudo-terminal for every terminal that
// connects, set up the way the ravelterm terminal needs it, on Debian's socat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PeerCheck.h"

struct ServeOptions_c {
  unsigned short mPort = 2323; // 0: a free port
  std::string mBind = "127.0.0.1";
  // The program's screen; 0 until read: --size, or the size of the terminal
  // serve runs in (ravelterm's, in the README's try-out), or 80x24.
  int mColumns = 0;
  int mRows = 0;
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

// --size's COLSxROWS, each from 2 to 96; else throws std::runtime_error
// with the line for the user.
void ReadSizeOption(const std::string& text, int& columns, int& rows);

// Reads "[--port P] [--bind ADDR] [--allow NET[,NET...]] [--size COLSxROWS]
// [--term NAME] [--keys-of TERM] -- PROGRAM [ARGS]" (the words after "serve").
// An address that is not loopback needs --allow. Throws std::runtime_error
// (InvalidConversion_x for a number that is not one) with a text for the
// user.
ServeOptions_c ReadServeOptions(const std::vector<std::string>& words);

// ravelhost serve-run --uid UID --report FIFO --name NAME [--allow NETS] --
// COMMAND, run by each connection's start in place of itself: checks who
// connected (a refusal goes to the FIFO, for serve to print, and the result
// is 1); then runs COMMAND with every signal at its default, nothing blocked
// and the variables of serve's own terminal removed, ends everything COMMAND
// started when COMMAND ends or the connection does, and reports how COMMAND
// ended.
int RunConnection(const std::vector<std::string>& words);

// Runs until a stop signal, then ends socat and every program it started, and
// removes its temporary folder. Returns the exit status.
int Serve(const ServeOptions_c& options);
