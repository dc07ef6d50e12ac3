#include "app/Signals.h"

#include <iostream>

#include "screen/TerminalControl.h"

namespace {

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// A second signal while the run is ending: the terminal put back with
// signal-safe calls only, then the default action, now. The signal is blocked
// while its handler runs, so the one raised here is delivered, with the
// default action, as soon as the handler returns.
bool EndAtOnceIfSecond(int signal) {
  if (gStopRequested == 0) {
    return false;
  }
  RescueTerminal();
  SetAction(signal, SIG_DFL);
  raise(signal);
  return true;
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

void Install(int signal, void (*handler)(int)) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
    return;
  }
  // The handlers stay installed for the whole run, so a screen opened after
  // the first signal still finds them in place and curses installs none of
  // its own; a second signal is ended by the handler itself.
  SetAction(signal, handler);
}

} // namespace

void InstallSignalHandlers() {
  // Without the pipe the loop's idle wait is bounded instead (see the loop).
  static_cast<void>(OpenWakePipe());
  Install(SIGINT, OnInterrupt);
  Install(SIGQUIT, OnInterrupt);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
  Install(SIGTSTP, OnSuspend);
  // A log FIFO whose reader went away must not end the run with the
  // terminal in the screen's modes: its write fails instead, and the end of
  // the run says the log is incomplete.
  SetAction(SIGPIPE, SIG_IGN);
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
  SetAction(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  SetAction(SIGTSTP, OnSuspend);
}

void EndByTerminateSignal() {
  const int signal = gTerminateSignal;
  if (signal == 0) {
    return;
  }
  std::cout.flush();
  SetAction(signal, SIG_DFL);
  raise(signal);
}
