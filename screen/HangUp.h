// Whether the user's terminal has gone away: its window closed while SIGHUP is
// ignored (as under nohup), or its input reached the end. curses then reports
// only "no key", forever, and every write to the terminal fails.
#pragma once

bool TerminalHungUp(int inputFd);
