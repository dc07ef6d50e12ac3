#include "app/Signals.h"

#include <unistd.h>

#include <iostream>

#include "screen/TerminalControl.h"

namespace {

bool SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, nullptr) == 0;
}

// Ends the process by signal's default action. Should that not end it (the
// action could not be set, or the signal not raised), it ends with the status
// a shell reports for that signal.
[[noreturn]] void EndBySignal(int signal) {
  if (SetAction(signal, SIG_DFL) && raise(signal) == 0) {
    // A signal blocked here (in its own handler) ends the process as soon as
    // the handler returns; the handler's caller does so at once.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
  }
  _exit(128 + signal);
}

// A second signal while the run is ending: the terminal put back with
// signal-safe calls only, then the default action, now.
bool EndAtOnceIfSecond(int signal) {
  if (gStopRequested == 0) {
    return false;
  }
  RescueTerminal();
  EndBySignal(signal);
}

void OnInterrupt(int signal) {
  if (!EndAtOnceIfSecond(signal)) {
    gStopRequested = 1;
    WakeLoop();
  }
}

void OnTerminate(int signal) {
  if (!EndAtOnceIfSecond(signal)) {
    gTerminateSignal = signal;
    gStopRequested = 1;
    WakeLoop();
  }
}

// curses would take SIGTSTP itself, and ignores it while it updates the
// screen, which during a fast stream is much of the time.
void OnSuspend(int) {
  gSuspendRequested = 1;
  WakeLoop();
}

// curses' own SIGWINCH handler, which OnResize calls first.
struct sigaction gCursesResize {};

void OnResize(int signal) {
  const auto handler = gCursesResize.sa_handler;
  if ((gCursesResize.sa_flags & SA_SIGINFO) == 0 && handler != SIG_DFL && handler != SIG_IGN) {
    handler(signal);
  }
  WakeLoop();
}

bool Install(int signal, void (*handler)(int)) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) {
    return false;
  }
  if (current.sa_handler == SIG_IGN) {
    return true;
  }
  // The handlers stay installed for the whole run, so a screen opened after
  // the first signal still finds them in place and curses installs none of
  // its own; a second signal is ended by the handler itself.
  return SetAction(signal, handler);
}

} // namespace

bool InstallSignalHandlers() {
  // Without the pipe the loop's idle wait is bounded instead (see the loop).
  static_cast<void>(OpenWakePipe());
  // A log FIFO whose reader went away must not end the run with the
  // terminal in the screen's modes: its write fails instead, and the end of
  // the run says the log is incomplete.
  return Install(SIGINT, OnInterrupt) && Install(SIGQUIT, OnInterrupt) &&
         Install(SIGTERM, OnTerminate) && Install(SIGHUP, OnTerminate) &&
         Install(SIGTSTP, OnSuspend) && SetAction(SIGPIPE, SIG_IGN);
}

void WakeOnResize() {
  struct sigaction current {};
  if (sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler == OnResize ||
      current.sa_handler == SIG_IGN || (current.sa_flags & SA_SIGINFO) != 0) {
    return;
  }
  gCursesResize = current;
  struct sigaction ours = current;
  ours.sa_handler = OnResize;
  static_cast<void>(sigaction(SIGWINCH, &ours, nullptr));
}

void StopThisProcess() {
  gSuspendRequested = 0;
  std::cout.flush();
  // Where the default action cannot be set the process does not stop, and
  // the run goes on as if it had come back; the handler is put back either
  // way (it was installed once, so the same call succeeds again).
  if (SetAction(SIGTSTP, SIG_DFL)) {
    static_cast<void>(raise(SIGTSTP));
  }
  static_cast<void>(SetAction(SIGTSTP, OnSuspend));
}

void EndByTerminateSignal() {
  const int signal = gTerminateSignal;
  if (signal == 0) {
    return;
  }
  std::cout.flush();
  EndBySignal(signal);
}
