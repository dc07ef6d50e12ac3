#include "support/LogFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How often a wait for the file looks at the stop check.
constexpr int kStopPollMs = 10;

} // namespace

LogFile_c::~LogFile_c() {
  static_cast<void>(Close());
}

bool LogFile_c::Open(const std::string& name) {
  // Opened without blocking, so a FIFO that no one reads yet (ENXIO) is
  // waited for here, where the stop check is asked, rather than in open().
  // Writes never block from then on either: a full FIFO is waited for in
  // Flush.
  for (;;) {
    mFd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    struct stat file {};
    if (mFd >= 0 || errno != ENXIO || stat(name.c_str(), &file) != 0 || !S_ISFIFO(file.st_mode) ||
        (mStop != nullptr && mStop())) {
      break;
    }
    static_cast<void>(poll(nullptr, 0, kStopPollMs));
  }
  if (mFd < 0) {
    return false;
  }
  mKept.reserve(kBufferSize);
  return true;
}

void LogFile_c::Put(char byte) {
  // Once bytes are lost, nothing more is written: a log with a hole would
  // replay as a corrupt stream, while what is written stays an exact prefix.
  if (mFd < 0 || mLost) {
    return;
  }
  mKept.push_back(byte);
  if (mKept.size() >= kBufferSize) {
    Flush();
  }
}

void LogFile_c::Flush() {
  std::size_t done = 0;
  while (mFd >= 0 && done < mKept.size()) {
    const ssize_t n = write(mFd, mKept.data() + done, mKept.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      if (mStop != nullptr && mStop()) {
        break;
      }
      struct pollfd wait {
        mFd, POLLOUT, 0
      };
      // A wait that cannot be made would turn this into a spin until a
      // stop: the bytes are given up instead.
      if (poll(&wait, 1, kStopPollMs) < 0 && errno != EINTR) {
        break;
      }
      continue;
    }
    break; // a real write error (a full disk): the bytes are lost
  }
  if (done < mKept.size()) {
    mLost = true;
  }
  mKept.clear();
}

bool LogFile_c::Close() {
  if (mFd < 0) {
    return !mLost;
  }
  Flush();
  if (close(mFd) != 0 && errno != EINTR) {
    mLost = true;
  }
  mFd = -1;
  return !mLost;
}
