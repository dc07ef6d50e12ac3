// The signals that end or suspend a run. The first stop signal asks for an
// orderly end (the screen closed with every terminal setting put back, the log
// flushed); a second one, of any of them, puts the terminal back and ends the
// process at once by its default action. Ctrl-Z only raises a flag: the loop
// suspends at the end of its pass, with the screen closed.
#pragma once

#include "support/Stop.h"

// Installs the handlers for SIGINT, SIGQUIT, SIGTERM, SIGHUP and SIGTSTP,
// except for a signal that is ignored (as nohup does for SIGHUP). Called
// before any screen opens, so curses does not install its own handlers for
// them. False when one cannot be installed.
bool InstallSignalHandlers();

// Once a screen is open: curses has installed its own SIGWINCH handler (it
// turns a resize into KEY_RESIZE); this puts one in front of it that calls it
// and then wakes the loop, so a loop asleep in its wait sees the resize.
// Installs nothing where no handler is there to chain (the signal ignored).
void WakeOnResize();

// Stops the process as SIGTSTP's default action would, and returns once it is
// continued (SIGCONT). Clears the suspend request.
void StopThisProcess();

// After the orderly end: when SIGTERM or SIGHUP asked for it, ends the process
// by that signal's default action, so a parent sees how the program ended.
void EndByTerminateSignal();
