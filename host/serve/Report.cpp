#include "host/serve/Report.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/serve/Deadline.h"
namespace {

// What may wait for the output: a few hundred lines.
constexpr std::size_t kHeld = 64 * 1024;
// How long the same refusal counts as one burst.
constexpr std::chrono::milliseconds kBurst(1000);
// How long serve's end waits for its output to take the last lines.
constexpr std::chrono::milliseconds kLastLines(500);
// A pipe with room takes a write of this much at once.
constexpr std::size_t kAtomic = 512;

std::string Prefixed(const std::string& text) {
  return "ravelhost: " + text + "\n";
}

} // namespace

Report_c::Report_c() {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0) {
    return; // no output: every line is dropped
  }
  mFd = STDOUT_FILENO;
  if (S_ISSOCK(status.st_mode)) {
    mSocket = true;
  } else if (S_ISFIFO(status.st_mode) || isatty(STDOUT_FILENO) != 0) {
    // A description of serve's own: O_NONBLOCK on the one it inherited would
    // change it for everyone who shares it (the shell, the terminal).
    const int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
      mFd = own;
      mOwnFd = true;
    } else {
      mPolled = true;
    }
  }
  // A regular file or a device such as /dev/null takes every write at once.
}

Report_c::~Report_c() {
  if (mOwnFd) {
    close(mFd);
  }
}

void Report_c::Put(const std::string& line) {
  if (mFd < 0) {
    return;
  }
  if (mDropped > 0) {
    const std::string note =
        Prefixed(std::to_string(mDropped) + " line" + (mDropped == 1 ? "" : "s") +
                 " not shown: nothing read them in time");
    if (mPending.size() + note.size() + line.size() > kHeld) {
      ++mDropped;
      return;
    }
    mPending += note;
    mDropped = 0;
  }
  if (mPending.size() + line.size() > kHeld) {
    ++mDropped;
    return;
  }
  mPending += line;
}

void Report_c::EndBurst() {
  if (mRepeats > 0) {
    Put(Prefixed(std::to_string(mRepeats) + " more connection" + (mRepeats == 1 ? "" : "s") +
                 " refused the same way"));
  }
  mRepeats = 0;
  mBurst.clear();
}

void Report_c::Line(const std::string& text) {
  EndBurst();
  Put(Prefixed(text));
  Flush();
}

void Report_c::Refusal(const std::string& text) {
  const Clock::time_point now = Clock::now();
  if (text == mBurst && now < mBurstEnd) {
    ++mRepeats;
    mBurstEnd = now + kBurst;
    return;
  }
  EndBurst();
  Put(Prefixed(text));
  mBurst = text;
  mBurstEnd = now + kBurst;
  Flush();
}

void Report_c::Tick() {
  if (!mBurst.empty() && Clock::now() >= mBurstEnd) {
    EndBurst();
    Flush();
  }
}

int Report_c::MillisecondsToTick() const {
  if (mRepeats == 0) {
    return -1;
  }
  return MillisecondsUntil(mBurstEnd);
}

ssize_t Report_c::WriteSome(const char* bytes, std::size_t size) {
  if (mSocket) {
    return send(mFd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  if (mPolled) {
    pollfd room{mFd, POLLOUT, 0};
    if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) {
      errno = EAGAIN;
      return -1;
    }
    size = std::min(size, kAtomic);
  }
  return write(mFd, bytes, size);
}

void Report_c::Flush() {
  while (!mPending.empty()) {
    const ssize_t n = WriteSome(mPending.data(), mPending.size());
    if (n > 0) {
      mPending.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    // Nobody reads any more (EPIPE), or the output failed: serve goes on
    // without it.
    mPending.clear();
    mDropped = 0;
    if (mOwnFd) {
      close(mFd);
      mOwnFd = false;
    }
    mFd = -1;
    return;
  }
  if (mDropped > 0) {
    Put(""); // the count of what was dropped, now that there is room
    Flush();
  }
}

int Report_c::WaitFd() const {
  return mPending.empty() ? -1 : mFd;
}

void Report_c::FlushAtEnd() {
  EndBurst();
  const Clock::time_point deadline = Clock::now() + kLastLines;
  Flush();
  while (WaitFd() >= 0 && Clock::now() < deadline) {
    pollfd room{mFd, POLLOUT, 0};
    poll(&room, 1, MillisecondsUntil(deadline));
    Flush();
  }
}
