#include "support/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// Read end, write end; set before any handler that writes can run.
int gPipe[2] = {-1, -1};
volatile sig_atomic_t gWriteEnd = -1;

void OnSignal(int signal) {
  WriteSignalByte(static_cast<unsigned char>(signal));
}

} // namespace

bool OpenSignalPipe() {
  if (gPipe[0] >= 0) {
    return true;
  }
  if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return false;
  }
  gWriteEnd = gPipe[1];
  return true;
}

void WriteSignalByte(unsigned char byte) noexcept {
  const int fd = gWriteEnd;
  if (fd < 0) {
    return;
  }
  const int saved = errno;
  // A full pipe already holds a wake-up the wait has not taken yet.
  static_cast<void>(write(fd, &byte, 1) < 0);
  errno = saved;
}

int SignalPipeFd() {
  return gPipe[0];
}

std::vector<int> TakeSignalBytes() {
  std::vector<int> taken;
  if (gPipe[0] < 0) {
    return taken;
  }
  unsigned char bytes[64];
  for (ssize_t n; (n = read(gPipe[0], bytes, sizeof bytes)) > 0;) {
    taken.insert(taken.end(), bytes, bytes + n);
  }
  return taken;
}

void CloseSignalPipe() {
  if (gPipe[0] >= 0) {
    gWriteEnd = -1;
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
  }
}

SignalPipe_c::SignalPipe_c(std::initializer_list<int> signals) {
  if (!OpenSignalPipe()) {
    throw std::system_error(errno, std::generic_category(), "cannot make the signal pipe");
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : signals) {
    struct sigaction before {};
    if (sigaction(signal, &action, &before) != 0) {
      const int error = errno;
      PutBack();
      CloseSignalPipe();
      throw std::system_error(error, std::generic_category(), "cannot catch the signals");
    }
    mSaved.emplace_back(signal, before);
  }
}

SignalPipe_c::~SignalPipe_c() {
  if (mOwned) {
    PutBack();
    CloseSignalPipe();
  }
}

void SignalPipe_c::PutBack() noexcept {
  for (auto saved = mSaved.rbegin(); saved != mSaved.rend(); ++saved) {
    sigaction(saved->first, &saved->second, nullptr);
  }
  mSaved.clear();
}

void SignalPipe_c::CloseInChild() {
  CloseSignalPipe();
  mOwned = false;
}
