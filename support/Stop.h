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
