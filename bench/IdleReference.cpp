// The reference for the idle figures: a plain blocking loop, as a program that
// sleeps when nothing happens does it. It waits in poll() on standard input
// with no timeout and takes whatever arrives; the benchmark counts its
// wake-ups and CPU from outside, over the same seconds as ravelterm's.
#include <poll.h>
#include <unistd.h>

int main() {
  for (;;) {
    struct pollfd input {
      STDIN_FILENO, POLLIN, 0
    };
    if (poll(&input, 1, -1) < 0) {
      continue;
    }
    char bytes[256];
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ||
        read(0, bytes, sizeof bytes) <= 0) {
      return 0;
    }
  }
}
