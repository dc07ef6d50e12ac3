#include "screen/HangUp.h"

#include <poll.h>

// A terminal that went away reports a hang-up or an error to poll, and every
// read fails from then on. Input that is readable with nothing in it is not
// one: that is the end of file the line discipline makes of Ctrl-D while the
// terminal is in line mode (before a screen opens), a key like any other.
bool TerminalHungUp(int inputFd) {
  struct pollfd input {
    inputFd, POLLIN, 0
  };
  return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
