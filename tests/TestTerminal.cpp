/*
 * Runs curses against a pseudo-terminal and reads the results back. A reader thread drains the
 * master end into a buffer shared under a mutex, while curses draws through streams on the slave
 * end. The terminal is installed with SetTerminal before a screen is created and is withdrawn
 * after that screen is gone. Cell and cursor queries present the window first, then ask curses
 * rather than parse the drained bytes.
 */
#include "TestTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <regex>
#include <stdexcept>

void PrepareCursesTestEnvironment() {
  setenv("TERM", "xterm-256color", 1);
  // ncurses prefers these variables to the size the terminal reports, so a value left in the
  // environment would override the size a test asks for.
  unsetenv("LINES");
  unsetenv("COLUMNS");
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    throw std::runtime_error("the C.UTF-8 locale is missing");
  }
}

TestTerminal_c::TestTerminal_c(int columns, int lines, bool obeysSizeRequests)
    : mObeysSizeRequests(obeysSizeRequests) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(lines);
  if (openpty(&mMaster, &mSlave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Each stream owns a duplicate, so fclose leaves mSlave open for the markers that Output writes.
  mOut = fdopen(dup(mSlave), "w");
  mIn = fdopen(dup(mSlave), "r");
  Screen_c::SetTerminal(mOut, mIn);
  mReader = std::thread([this] { Drain(); });
}

TestTerminal_c::~TestTerminal_c() {
  // The reader is joined before the descriptors are closed, since Drain polls mMaster until it
  // sees mStop.
  mStop = true;
  mReader.join();
  Screen_c::SetTerminal(nullptr, nullptr);
  std::fclose(mOut);
  std::fclose(mIn);
  close(mSlave);
  close(mMaster);
}

void TestTerminal_c::Drain() {
  static const std::regex kSizeRequest("\x1b\\[8;([0-9]+);([0-9]+)t");
  while (!mStop) {
    struct pollfd p {
      mMaster, POLLIN, 0
    };
    // The 5 ms timeout bounds how long a silent terminal takes to notice mStop.
    if (poll(&p, 1, 5) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(mMaster, buffer, sizeof buffer);
    if (n <= 0) {
      continue;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mOutput.append(buffer, static_cast<std::size_t>(n));
    if (mObeysSizeRequests) {
      std::smatch match;
      std::string rest = mOutput.substr(mScanned);
      while (std::regex_search(rest, match, kSizeRequest)) {
        // The request gives lines before columns, so ESC [8;25;132t calls SetSize(132, 25).
        SetSize(std::stoi(match[2]), std::stoi(match[1]));
        // Only complete requests move mScanned on; one split between two reads is matched once its
        // tail has been appended.
        mScanned += static_cast<std::size_t>(match.position(0) + match.length(0));
        rest = mOutput.substr(mScanned);
      }
    }
    mArrived.notify_all();
  }
}

std::string TestTerminal_c::Output() const {
  // A marker written after everything written so far: once the reader has it,
  // it has everything before it too. An application program command string
  // never comes from curses, and the marker is taken out again.
  const std::string marker = "\x1b_test-mark-" + std::to_string(++mMarks) + "\x1b\\";
  // This bypasses mOut, so text still in that stream's buffer is not covered by the wait.
  if (write(mSlave, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) {
    throw std::runtime_error("the marker could not be written");
  }
  std::unique_lock<std::mutex> lock(mMutex);
  std::size_t at = std::string::npos;
  if (!mArrived.wait_for(lock, std::chrono::seconds(10), [&] {
        at = mOutput.find(marker);
        return at != std::string::npos;
      })) {
    throw std::runtime_error("the terminal's output never arrived");
  }
  mOutput.erase(at, marker.size());
  // Keeps mScanned on the same text after the erase: with a 15-byte marker at 100, 120 becomes
  // 105, and 110, inside the marker, becomes 100.
  if (mScanned > at) {
    mScanned = mScanned >= at + marker.size() ? mScanned - marker.size() : at;
  }
  return mOutput;
}

void TestTerminal_c::SetSize(int columns, int lines) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(lines);
  ioctl(mMaster, TIOCSWINSZ, &size);
}

int TestTerminal_c::Columns() const {
  struct winsize size {};
  ioctl(mMaster, TIOCGWINSZ, &size);
  return size.ws_col;
}

int TestTerminal_c::Lines() const {
  struct winsize size {};
  ioctl(mMaster, TIOCGWINSZ, &size);
  return size.ws_row;
}

// The terminal must exist first, because its constructor installs the streams the screen opens on.
TestScreen_c::TestScreen_c(int columns, int lines, bool obeysSizeRequests)
    : mTerminal(std::make_unique<TestTerminal_c>(columns, lines, obeysSizeRequests)),
      mScreen(std::make_unique<Screen_c>()), mWindow(mScreen->GetWindow()) {}

TestScreen_c::~TestScreen_c() {
  Close();
}

// The terminal stays alive, so its output can still be read; a second call finds nothing to reset.
void TestScreen_c::Close() {
  mScreen.reset();
}

chtype TestScreen_c::CellAt(int row, int column) const {
  mWindow.Present();
  int y = 0;
  int x = 0;
  getyx(Curses(), y, x);
  // mvwinch moves the curses cursor, hence the saved position.
  const chtype cell = mvwinch(Curses(), row, column);
  wmove(Curses(), y, x);
  return cell;
}

WideCell_c TestScreen_c::WideCellAt(int row, int column) const {
  mWindow.Present();
  int y = 0;
  int x = 0;
  getyx(Curses(), y, x);
  cchar_t cell;
  mvwin_wch(Curses(), row, column, &cell);
  wmove(Curses(), y, x);
  // Room for a base character, its combining characters and the terminator; only the first is
  // returned.
  wchar_t text[CCHARW_MAX + 1] = {};
  attr_t attributes = 0;
  short pair = 0;
  getcchar(&cell, text, &attributes, &pair, nullptr);
  return WideCell_c{text[0], attributes};
}

std::string TestScreen_c::RowText(int row) const {
  std::string text;
  for (int column = 0; column < getmaxx(Curses()); ++column) {
    text.push_back(static_cast<char>(CellAt(row, column) & 0xFF));
  }
  return text;
}

int TestScreen_c::CursorRow() const {
  mWindow.Present();
  return getcury(Curses());
}
int TestScreen_c::CursorColumn() const {
  mWindow.Present();
  return getcurx(Curses());
}

chtype TestScreen_c::Attributes() const {
  mWindow.Present();
  return static_cast<chtype>(getattrs(Curses()));
}

void TestScreen_c::WriteAt(int row, int column, const std::string& text) {
  const Place_c was = mWindow.Place();
  mWindow.Move(column, row);
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up from becoming negative codes.
    mWindow.DrawCell(static_cast<unsigned char>(c));
  }
  mWindow.Move(was.mColumn, was.mRow);
}

void TestScreen_c::FillRows() {
  const Place_c size = mWindow.Place();
  // The bottom-right cell is written with scrolling off, so the fill itself
  // cannot scroll the window.
  mWindow.SetScrolling(false);
  for (int row = 0; row < size.mRows; ++row) {
    WriteAt(
        row, 0,
        std::string(static_cast<std::size_t>(size.mColumns), static_cast<char>('A' + row % 26)));
  }
  // Scrolling ends up on whatever it was before, and the cursor at home.
  mWindow.SetScrolling(true);
  mWindow.Move(0, 0);
}
