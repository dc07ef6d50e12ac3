#include "screen/HangUp.h"

#include <poll.h>
#include <sys/ioctl.h>

bool TerminalHungUp(int inputFd) {
  struct pollfd input {
    inputFd, POLLIN, 0
  };
  if (poll(&input, 1, 0) <= 0) {
    return false;
  }
  if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    return true;
  }
  // Readable but nothing to read: the end of the input.
  int waiting = 0;
  return (input.revents & POLLIN) != 0 && ioctl(inputFd, FIONREAD, &waiting) == 0 && waiting == 0;
}
