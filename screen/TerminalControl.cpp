#include "screen/TerminalControl.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "screen/Curses.h"
#include "support/Exceptions.h"

namespace {

constexpr auto kResizeWait = std::chrono::milliseconds(200);
constexpr auto kResizePoll = std::chrono::milliseconds(10);

// A terminfo string without its padding marks ($<...>), which only matter to
// real serial lines.
std::string WithoutPadding(const char* capability) {
  std::string text;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    text.push_back(*p);
  }
  return text;
}

} // namespace

TerminalControl_c::TerminalControl_c(int outputFd, int inputFd)
    : mOutputFd(outputFd), mInputFd(inputFd) {}

TerminalControl_c::Size_c TerminalControl_c::ReadSize() const {
  struct winsize size {};
  Size_c result;
  if (ioctl(mOutputFd, TIOCGWINSZ, &size) == 0) {
    result.mLines = size.ws_row;
    result.mColumns = size.ws_col;
  }
  return result;
}

void TerminalControl_c::Write(const char* text, std::size_t length) const {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(mOutputFd, text + done, length - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void TerminalControl_c::RequestSize(int columns, int lines) {
  if (!mSizeRequested) {
    mOriginal = ReadSize();
    mSizeRequested = true;
  }
  const std::string request =
      "\x1b[8;" + std::to_string(lines) + ";" + std::to_string(columns) + "t";
  Write(request.data(), request.size());
  // A terminal that takes the request reports its new size shortly after;
  // one that ignores it (tmux) never does, so the wait is bounded.
  const auto deadline = std::chrono::steady_clock::now() + kResizeWait;
  while (std::chrono::steady_clock::now() < deadline) {
    const Size_c now = ReadSize();
    if (now.mLines == lines && now.mColumns == columns) {
      return;
    }
    std::this_thread::sleep_for(kResizePoll);
  }
}

// The terminal's scrolling region was set to all its lines when curses started,
// and curses does not narrow it when its screen is made smaller: a screen with
// fewer lines than the terminal would then scroll the wrong rows. Setting the
// region moves the terminal's cursor, so the whole screen is repainted after.
void TerminalControl_c::SetScrollRegion(int lines) {
  const char* region = tigetstr("csr");
  if (region == nullptr || region == reinterpret_cast<char*>(-1)) {
    return;
  }
  refresh();
  const char* text = tiparm(region, 0, lines - 1);
  if (text != nullptr) {
    const std::string plain = WithoutPadding(text);
    Write(plain.data(), plain.size());
  }
  clearok(curscr, TRUE);
}

void TerminalControl_c::FitCurses(int columns, int lines) {
  if (resize_term(lines, columns) != OK) {
    throw Generic_x("Terminal resize failed");
  }
  const Size_c tty = ReadSize();
  if (tty.Valid()) {
    SetScrollRegion(lines);
    mRegionNarrowed = lines < tty.mLines;
  }
}

void TerminalControl_c::Fit(std::int32_t width, std::int32_t height) {
  if (width < 2 || height < 2) {
    throw Generic_x("Terminal resize failed");
  }
  Size_c tty = ReadSize();
  if (tty.Valid() && (tty.mColumns != width || tty.mLines != height)) {
    RequestSize(width, height);
    tty = ReadSize();
  }
  FitCurses(tty.Valid() ? std::min(width, tty.mColumns) : width,
            tty.Valid() ? std::min(height, tty.mLines) : height);
}

void TerminalControl_c::Restore() noexcept {
  try {
    if (mSizeRequested && mOriginal.Valid()) {
      const Size_c now = ReadSize();
      if (now.mColumns != mOriginal.mColumns || now.mLines != mOriginal.mLines) {
        RequestSize(mOriginal.mColumns, mOriginal.mLines);
      }
    }
    mSizeRequested = false;
    const Size_c tty = ReadSize();
    if (tty.Valid() &&
        (mRegionNarrowed || getmaxy(stdscr) != tty.mLines || getmaxx(stdscr) != tty.mColumns)) {
      FitCurses(tty.mColumns, tty.mLines);
    }
  } catch (...) {
    // The screen closes all the same; the size is one the terminal reported.
  }
}

bool TerminalControl_c::Gone() const {
  struct pollfd input {
    mInputFd, POLLIN, 0
  };
  if (poll(&input, 1, 0) <= 0) {
    return false;
  }
  if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    return true;
  }
  // Readable but nothing to read: the end of the input.
  int waiting = 0;
  return (input.revents & POLLIN) != 0 && ioctl(mInputFd, FIONREAD, &waiting) == 0 && waiting == 0;
}
