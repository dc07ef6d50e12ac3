#include "support/Stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

volatile std::sig_atomic_t gStopRequested = 0;
volatile std::sig_atomic_t gTerminateSignal = 0;
volatile std::sig_atomic_t gSuspendRequested = 0;

namespace {

// Read end, write end; set once before any handler can run.
int gWakePipe[2] = {-1, -1};

} // namespace

bool OpenWakePipe() {
  if (gWakePipe[0] >= 0) {
    return true;
  }
  return pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) == 0;
}

void WakeLoop() noexcept {
  if (gWakePipe[1] < 0) {
    return;
  }
  const int saved = errno;
  const char byte = 0;
  // A full pipe already holds a wake-up the loop has not taken yet.
  static_cast<void>(write(gWakePipe[1], &byte, 1) < 0);
  errno = saved;
}

int WakeFd() {
  return gWakePipe[0];
}

void DrainWakeUps() {
  if (gWakePipe[0] < 0) {
    return;
  }
  char bytes[64];
  while (read(gWakePipe[0], bytes, sizeof bytes) > 0) {
  }
}
