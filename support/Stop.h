// The run's stop and suspend requests, shared by the signal handlers and the
// terminal loop. The flags are set from signal handlers, so they are the
// platform's signal-safe integer type.
#pragma once

#include <csignal>

// Raised by the first stop signal (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP) or when
// the terminal goes away; never cleared.
extern volatile std::sig_atomic_t gStopRequested;

// SIGTERM or SIGHUP when one of them asked the run to end, else 0: once the
// run has ended in order, the process ends by that signal.
extern volatile std::sig_atomic_t gTerminateSignal;

// Raised by Ctrl-Z (SIGTSTP); the loop closes the screen, stops the process
// and clears it.
extern volatile std::sig_atomic_t gSuspendRequested;

// The loop's wake-up. Every signal handler the loop relies on calls WakeLoop,
// which writes a byte into a pipe whose read end is part of the loop's wait:
// a signal that arrives after the loop last looked at the flags, but before
// it began to wait, still ends that wait at once.
//
// Opens the pipe (both ends non-blocking, closed on exec); false if it cannot
// be made. Called once, before the handlers are installed.
bool OpenWakePipe();
// Async-signal-safe; keeps errno. Does nothing before the pipe is open.
void WakeLoop() noexcept;
// The end the loop waits on, or -1.
int WakeFd();
// Empties the pipe after a wait it ended.
void DrainWakeUps();
