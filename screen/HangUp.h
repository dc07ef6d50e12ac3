// Whether the user's terminal has gone away: its window closed while SIGHUP is
// ignored (as under nohup). curses then reports only "no key", forever, and
// every write to the terminal fails. Ctrl-D typed in line mode is not an end.
#pragma once

bool TerminalHungUp(int inputFd);
