#pragma once

#include "app/Options.h"

// Creates the run's objects (emulator, signal handlers, log, resolution,
// socket), runs the terminal loop and tears down in reverse order. Returns 1
// when the terminal cannot hold a screen, the log cannot be opened or the host
// not resolved, and 0 otherwise; after SIGTERM or SIGHUP the caller ends the
// process by that signal (EndByTerminateSignal).
int RunTerminal(const Settings_c& settings);

// The program's entry point without the process around it: reads the command
// line and runs the terminal, returning the exit status.
int RunMain(int argc, const char* const* argv);
