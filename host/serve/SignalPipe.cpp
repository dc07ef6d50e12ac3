/*
 * Carries signals out of the handler as bytes on a non-blocking pipe. The constructor publishes
 * the write end in a global before it installs the handler, so the first signal already finds it.
 * Take then drains the read end.
 */
#include "host/serve/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

volatile int gSignalWrite = -1;

void OnSignal(int signal) {
  // The handler may interrupt code between a failed call and its look at errno, so write must not
  // change it.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already wakes the loop; the byte may be dropped.
  static_cast<void>(write(gSignalWrite, &number, 1) < 0);
  errno = saved;
}

} // namespace

SignalPipe_c::SignalPipe_c(std::initializer_list<int> signals) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make the signal pipe");
  }
  mRead = fds[0];
  mWrite = fds[1];
  gSignalWrite = mWrite;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : signals) {
    if (sigaction(signal, &action, nullptr) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot catch the signals");
    }
  }
}

SignalPipe_c::~SignalPipe_c() {
  CloseInChild();
}

std::vector<int> SignalPipe_c::Take() {
  std::vector<int> taken;
  unsigned char numbers[64];
  // An empty pipe makes read return -1 instead of waiting, which ends the loop.
  for (ssize_t n; (n = read(mRead, numbers, sizeof numbers)) > 0;) {
    taken.insert(taken.end(), numbers, numbers + n);
  }
  return taken;
}

void SignalPipe_c::CloseInChild() {
  if (mRead >= 0) {
    close(mRead);
    close(mWrite);
    mRead = mWrite = -1;
  }
}
