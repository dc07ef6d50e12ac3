#pragma once

#include "app/Options.h"

// Creates the run's objects (emulator, Ctrl-C handler, log, I/O context,
// resolution, socket), runs the terminal loop and tears down in reverse order.
// Returns 0, or 1 when the log cannot be opened or the host not resolved.
int RunTerminal(const Settings_c& settings);
