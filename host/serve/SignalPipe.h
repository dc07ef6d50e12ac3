// Signals as bytes on a pipe, so that one poll() waits for them beside the
// sockets: each handler writes its signal's number, and nothing else runs in
// the handler.
#pragma once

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
