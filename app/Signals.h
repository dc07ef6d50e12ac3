// The signals that end a run. The first one asks for an orderly end (the
// screen closed with every terminal setting put back, the log flushed); a
// second one, of any of them, ends the process at once by its default action.
#pragma once

#include "support/Stop.h"

// Ctrl-C and Ctrl-\: a stop request. The run then ends with status 0.
void OnInterrupt(int signal);

// SIGTERM and SIGHUP: a stop request that also records the signal, so the
// process ends by it after the orderly end.
void OnTerminate(int signal);

// Installs the handlers for SIGINT, SIGQUIT, SIGTERM and SIGHUP, except for a
// signal that is ignored (as nohup does for SIGHUP). Called before any screen
// opens, so curses does not install its own handlers for them.
void InstallSignalHandlers();

// After the orderly end: when SIGTERM or SIGHUP asked for it, ends the process
// by that signal's default action, so a parent sees how the program ended.
void EndByTerminateSignal();
