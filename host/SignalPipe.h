// Signals as bytes on a pipe, so that one poll() waits for them beside the
// sockets: each handler writes its signal's number, and nothing else runs in
// the handler.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <vector>

class SignalPipe_c {
public:
  // Catches signals (throws std::system_error when it cannot). One pipe at a
  // time: a forked child that makes its own first calls CloseInChild on the
  // one it inherited.
  explicit SignalPipe_c(std::initializer_list<int> signals);
  ~SignalPipe_c();
  SignalPipe_c(const SignalPipe_c&) = delete;
  SignalPipe_c& operator=(const SignalPipe_c&) = delete;

  // The end poll() watches.
  int Fd() const { return mRead; }
  // The signals that arrived since the last call, oldest first.
  std::vector<int> Take();
  // In a child just forked: closes both ends, leaving the handlers for the
  // child to replace.
  void CloseInChild();

private:
  int mRead = -1;
  int mWrite = -1;
};

// Blocks every signal for its lifetime, so that a fork in between starts a
// child that no handler of the parent's runs in before it sets its own.
class SignalsHeld_c {
public:
  SignalsHeld_c();
  ~SignalsHeld_c();
  SignalsHeld_c(const SignalsHeld_c&) = delete;
  SignalsHeld_c& operator=(const SignalsHeld_c&) = delete;

private:
  sigset_t mSaved;
};
