// Signals as bytes on one pipe, so that one poll() waits for them beside the
// sockets and the keys: a handler writes a byte and nothing else. ravelterm's
// handlers wake its loop through it, and serve and each keeper take their
// signals from it.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <utility>
#include <vector>

// Opens the pipe (both ends non-blocking, closed on exec); true when it is
// open. Called before any handler that writes to it is installed.
bool OpenSignalPipe();
// Async-signal-safe; keeps errno. Does nothing while no pipe is open.
void WriteSignalByte(unsigned char byte) noexcept;
// The end a wait watches, or -1.
int SignalPipeFd();
// Every byte written since the last call, oldest first.
std::vector<int> TakeSignalBytes();
// Closes both ends (in a child just forked that makes its own, or when the
// last user is done).
void CloseSignalPipe();

// Catches signals onto the pipe for a scope: each arrives as its number.
// The handlers that were there before are put back before the pipe closes,
// so a late signal never writes into a file that took its number.
class SignalPipe_c {
public:
  // Throws std::system_error when the pipe or a handler cannot be made.
  explicit SignalPipe_c(std::initializer_list<int> signals);
  ~SignalPipe_c();
  SignalPipe_c(const SignalPipe_c&) = delete;
  SignalPipe_c& operator=(const SignalPipe_c&) = delete;

  int Fd() const { return SignalPipeFd(); }
  // The signals that arrived since the last call, oldest first.
  std::vector<int> Take() { return TakeSignalBytes(); }
  // In a child just forked that makes a pipe of its own: closes the one it
  // inherited, leaving the handlers for the child's own to replace.
  void CloseInChild();

private:
  void PutBack() noexcept;

  std::vector<std::pair<int, struct sigaction>> mSaved;
  bool mOwned = true;
};
