#include "screen/TerminalControl.h"

#include "screen/Screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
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

// A capability's text without padding, or nothing where the terminal lacks it.
std::string Capability(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) {
    return std::string();
  }
  return WithoutPadding(text);
}

// The terminal's request for a scrolling region of rows 0 to lines - 1, or
// nothing where it has none.
std::string RegionText(int lines) {
  const char* region = tigetstr("csr");
  if (region == nullptr || region == reinterpret_cast<char*>(-1)) {
    return std::string();
  }
  const char* text = tiparm(region, 0, lines - 1);
  return text != nullptr ? WithoutPadding(text) : std::string();
}

// The request that gives the terminal its whole height as the scrolling
// region. Where the request has the ANSI form (ESC [ top ; bottom r), the
// form without numbers means the whole screen whatever the terminal's size is
// by the time it arrives: a size read just before may already be stale, and a
// resize in between would leave the region narrowed.
std::string WholeRegionText(int lines) {
  const std::string sized = RegionText(lines);
  return sized == "\x1b[1;" + std::to_string(lines) + "r" ? std::string("\x1b[r") : sized;
}

// xterm's request for a window of columns by lines.
std::string SizeRequestText(int columns, int lines) {
  return "\x1b[8;" + std::to_string(lines) + ";" + std::to_string(columns) + "t";
}

// What RescueTerminal writes, prepared on the program thread. mArmed is
// cleared before the rest changes and raised after, with signal fences
// between, so a handler never reads a half-written rescue.
struct Rescue_c {
  volatile std::sig_atomic_t mArmed = 0;
  int mOutputFd = -1;
  int mInputFd = -1;
  bool mHasModes = false;
  struct termios mModes {};
  std::array<char, 512> mText{};
  std::size_t mLength = 0;
};
Rescue_c gRescue;

} // namespace

TerminalControl_c::TerminalControl_c(int outputFd, int inputFd)
    : mOutputFd(outputFd), mInputFd(inputFd) {
  mModesSaved = tcgetattr(mInputFd, &mUserModes) == 0;
}

void TerminalControl_c::PassFlowControlKeys() {
  struct termios modes {};
  if (tcgetattr(mInputFd, &modes) != 0) {
    return;
  }
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | (mReturnApart ? ICRNL : 0));
  if (tcsetattr(mInputFd, TCSANOW, &modes) == 0) {
    def_prog_mode();
  }
}

void TerminalControl_c::KeepReturnApart() {
  mReturnApart = true;
  PassFlowControlKeys();
}

void TerminalControl_c::ArmRescue() {
  gRescue.mArmed = 0;
  // The fences keep the compiler from moving the other stores across the
  // flag: a handler that finds it raised finds the whole rescue written.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::string text = Capability("sgr0") + Capability("cnorm");
  if (mRegionNarrowed) {
    const Size_c tty = ReadSize();
    if (tty.Valid()) {
      text += WholeRegionText(tty.mLines);
    }
  }
  text += Capability("rmcup");
  if (mSizeRequested && mOriginal.Valid()) {
    text += SizeRequestText(mOriginal.mColumns, mOriginal.mLines);
  }
  gRescue.mOutputFd = mOutputFd;
  gRescue.mInputFd = mInputFd;
  gRescue.mHasModes = mModesSaved;
  gRescue.mModes = mUserModes;
  gRescue.mLength = std::min(text.size(), gRescue.mText.size());
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(gRescue.mLength),
            gRescue.mText.begin());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRescue.mArmed = 1;
}

void TerminalControl_c::DisarmRescue() {
  gRescue.mArmed = 0;
}

void RescueTerminal() noexcept {
  if (gRescue.mArmed == 0) {
    return;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (gRescue.mHasModes) {
    tcsetattr(gRescue.mInputFd, TCSANOW, &gRescue.mModes);
  }
  std::size_t done = 0;
  while (done < gRescue.mLength) {
    const ssize_t n = write(gRescue.mOutputFd, gRescue.mText.data() + done, gRescue.mLength - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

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

bool TerminalControl_c::RequestSize(int columns, int lines, bool wait) {
  if (!mSizeRequested) {
    mOriginal = ReadSize();
    mSizeRequested = true;
    ArmRescue();
  }
  const std::string request = SizeRequestText(columns, lines);
  Write(request.data(), request.size());
  // A terminal that takes the request reports its new size shortly after;
  // one that ignores it (tmux) never does, so the wait is bounded.
  const auto deadline = std::chrono::steady_clock::now() + kResizeWait;
  while (wait && std::chrono::steady_clock::now() < deadline) {
    const Size_c now = ReadSize();
    if (now.mLines == lines && now.mColumns == columns) {
      return true;
    }
    std::this_thread::sleep_for(kResizePoll);
  }
  return false;
}

// The terminal's scrolling region was set to all its lines when curses started,
// and curses does not narrow it when its screen is made smaller: a screen with
// fewer lines than the terminal would then scroll the wrong rows. Setting the
// region moves the terminal's cursor, so the whole screen is repainted after.
void TerminalControl_c::SetScrollRegion(const std::string& region) {
  if (region.empty()) {
    return;
  }
  refresh();
  Write(region.data(), region.size());
  clearok(curscr, TRUE);
}

void TerminalControl_c::FitCurses(int columns, int lines) {
  const int resized = resize_term(lines, columns);
  Screen_c::CursesMayHaveResized();
  if (resized != OK) {
    throw Generic_x("Terminal resize failed");
  }
  const Size_c tty = ReadSize();
  if (tty.Valid()) {
    mRegionNarrowed = lines < tty.mLines;
    SetScrollRegion(mRegionNarrowed ? RegionText(lines) : WholeRegionText(lines));
  }
}

void TerminalControl_c::Fit(std::int32_t width, std::int32_t height) {
  if (width < 2 || height < 2) {
    throw Generic_x("Terminal resize failed");
  }
  Size_c tty = ReadSize();
  if (tty.Valid() && (tty.mColumns != width || tty.mLines != height)) {
    // The first fit of a screen waits for the answer, so a terminal that takes
    // the request starts at the asked-for size. Later fits (after each resize
    // of the window) wait only for a terminal that has answered before: one
    // that ignores the request would hold the screen still for the whole wait
    // at every resize, and one that takes it late comes back as a resize.
    if (RequestSize(width, height, !mFitted || mAnswered)) {
      mAnswered = true;
    }
    tty = ReadSize();
  }
  mFitted = true;
  FitCurses(tty.Valid() ? std::min(width, tty.mColumns) : width,
            tty.Valid() ? std::min(height, tty.mLines) : height);
  ArmRescue();
}

void TerminalControl_c::Restore() noexcept {
  try {
    if (mSizeRequested && mOriginal.Valid()) {
      const Size_c now = ReadSize();
      if (now.mColumns != mOriginal.mColumns || now.mLines != mOriginal.mLines) {
        RequestSize(mOriginal.mColumns, mOriginal.mLines, true);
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
