// Signals held off for a scope: blocked on entry, the mask put back on exit,
// so that one arriving meanwhile is delivered then.
#pragma once

#include <signal.h>

#include <initializer_list>

class SignalsHeld_c {
public:
  // Every signal.
  SignalsHeld_c() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &mSaved);
  }
  explicit SignalsHeld_c(std::initializer_list<int> signals) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : signals) {
      sigaddset(&held, signal);
    }
    sigprocmask(SIG_BLOCK, &held, &mSaved);
  }
  ~SignalsHeld_c() { sigprocmask(SIG_SETMASK, &mSaved, nullptr); }
  SignalsHeld_c(const SignalsHeld_c&) = delete;
  SignalsHeld_c& operator=(const SignalsHeld_c&) = delete;

private:
  sigset_t mSaved;
};
