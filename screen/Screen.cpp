#include "screen/Screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/Exceptions.h"

namespace {

std::FILE* gTerminalOut = nullptr;
std::FILE* gTerminalIn = nullptr;

// Whether this screen asked the terminal for another size; only then does the
// close ask for the former size again. A user who resized the window by hand
// keeps that size.
bool gTerminalSizeRequested = false;

constexpr auto kResizeWait = std::chrono::milliseconds(200);
constexpr auto kResizePoll = std::chrono::milliseconds(10);

struct TtySize {
  int mLines = -1;
  int mColumns = -1;
  bool Valid() const { return mLines > 0 && mColumns > 0; }
};

std::FILE* TerminalOut() {
  return gTerminalOut != nullptr ? gTerminalOut : stdout;
}
std::FILE* TerminalIn() {
  return gTerminalIn != nullptr ? gTerminalIn : stdin;
}

TtySize ReadTtySize() {
  struct winsize size {};
  TtySize result;
  if (ioctl(fileno(TerminalOut()), TIOCGWINSZ, &size) == 0) {
    result.mLines = size.ws_row;
    result.mColumns = size.ws_col;
  }
  return result;
}

void WriteToTerminal(const std::string& text) {
  const int fd = fileno(TerminalOut());
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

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

// The terminal's scrolling region was set to all its lines when curses started,
// and curses does not narrow it when its screen is made smaller: a screen with
// fewer lines than the terminal would then scroll the wrong rows. So after
// every size change the region is set to the screen's lines, and the whole
// screen is repainted because setting the region moves the cursor.
void SetScrollRegion(int screenLines) {
  const char* region = tigetstr("csr");
  if (region == nullptr || region == reinterpret_cast<char*>(-1)) {
    return;
  }
  refresh();
  const char* text = tiparm(region, 0, screenLines - 1);
  if (text != nullptr) {
    WriteToTerminal(WithoutPadding(text));
  }
  clearok(curscr, TRUE);
}

void RequestTerminalSize(int width, int height) {
  WriteToTerminal("\x1b[8;" + std::to_string(height) + ";" + std::to_string(width) + "t");
  gTerminalSizeRequested = true;
  const auto deadline = std::chrono::steady_clock::now() + kResizeWait;
  while (std::chrono::steady_clock::now() < deadline) {
    const TtySize now = ReadTtySize();
    if (now.mLines == height && now.mColumns == width) {
      return;
    }
    std::this_thread::sleep_for(kResizePoll);
  }
}

// Sizes curses without asking the terminal for anything: to the wanted size,
// reduced to the terminal's real size when that is known.
void FitScreen(int width, int height) {
  const TtySize tty = ReadTtySize();
  const int lines = tty.Valid() ? std::min(height, tty.mLines) : height;
  const int columns = tty.Valid() ? std::min(width, tty.mColumns) : width;
  if (resize_term(lines, columns) != OK) {
    throw Generic_x("Terminal resize failed");
  }
  if (tty.Valid()) {
    SetScrollRegion(lines);
  }
}

} // namespace

void Window_c::Move(std::int32_t column, std::int32_t row) const {
  if (mWindow == nullptr || column < 0 || row < 0 || column >= getmaxx(mWindow) ||
      row >= getmaxy(mWindow) || wmove(mWindow, row, column) != OK) {
    throw Generic_x("Move failed");
  }
}

void Window_c::Clear() const {
  if (wclear(mWindow) != OK) {
    throw Generic_x("Clear failed");
  }
}

void Window_c::Refresh() const {
  if (wrefresh(mWindow) != OK) {
    throw Generic_x("Refresh failed");
  }
}

void Window_c::Scroll() const {
  if (scroll(mWindow) != OK) {
    throw Generic_x("Scroll failed");
  }
}

void Window_c::CopyRegion(const CellPosition& source, const CellPosition& destination,
                          const CellSize& size) const {
  int row = -1;
  int column = -1;
  if (mWindow != nullptr) {
    getyx(mWindow, row, column);
  }
  if (size.mRows <= 0) {
    Move(column, row);
    return;
  }
  const std::size_t columns = size.mColumns > 0 ? static_cast<std::size_t>(size.mColumns) : 0;
  std::vector<chtype> cells(columns * static_cast<std::size_t>(size.mRows));
  for (std::int32_t i = 0; i < size.mRows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      Move(source.mColumn + static_cast<std::int32_t>(j), source.mRow + i);
      cells[j + static_cast<std::size_t>(i) * columns] =
          mWindow != nullptr ? winch(mWindow) : static_cast<chtype>(-1);
    }
  }
  for (std::int32_t i = 0; i < size.mRows; ++i) {
    Move(destination.mColumn, destination.mRow + i);
    for (std::size_t j = 0; j < columns; ++j) {
      if (DrawCell(cells[j + static_cast<std::size_t>(i) * columns]) != OK) {
        throw Generic_x("waddch failed");
      }
    }
  }
  Move(column, row);
}

void Window_c::AttrSet(chtype attributes) const {
  if (mWindow == nullptr) {
    throw Generic_x("AttrSet failed");
  }
  wattrset(mWindow, static_cast<int>(attributes & A_ATTRIBUTES));
}

int Window_c::DrawCell(chtype cell) const {
  if (mWindow == nullptr) {
    return ERR;
  }
  const chtype code = cell & A_CHARTEXT;
  const chtype attributes = cell & A_ATTRIBUTES;
  if (code < 0x80 || (attributes & A_ALTCHARSET) != 0) {
    return waddch(mWindow, cell);
  }
  if (code < 0xA0) {
    if (waddch(mWindow, '~' | attributes) != OK) {
      return ERR;
    }
    return waddch(mWindow, (code - 0x40) | attributes);
  }
  const wchar_t text[2] = {static_cast<wchar_t>(code), L'\0'};
  cchar_t wide;
  if (setcchar(&wide, text, attributes & ~A_COLOR, static_cast<short>(PAIR_NUMBER(attributes)),
               nullptr) != OK) {
    return ERR;
  }
  return wadd_wch(mWindow, &wide);
}

Screen_c::Screen_c() {
  // newterm in place of initscr: curses starts only once per process with
  // initscr, and every connection must begin with a fresh screen (contents,
  // attributes and the terminal's current size). On failure it ends the
  // process as initscr would.
  mScreen = newterm(nullptr, TerminalOut(), TerminalIn());
  if (mScreen == nullptr) {
    const char* type = std::getenv("TERM");
    std::fprintf(stderr, "Error opening terminal: %s.\n", type != nullptr ? type : "unknown");
    std::exit(EXIT_FAILURE);
  }
  set_term(mScreen);
  gTerminalSizeRequested = false;
  mWindow = stdscr;
  cbreak();
  noecho();
  if (mWindow != nullptr) {
    nodelay(mWindow, TRUE);
    scrollok(mWindow, TRUE);
    mSavedWidth = getmaxx(mWindow);
    mSavedHeight = getmaxy(mWindow);
  } else {
    mSavedWidth = -1;
    mSavedHeight = -1;
  }
}

Screen_c::~Screen_c() {
  try {
    if (gTerminalSizeRequested) {
      Resize(mSavedWidth, mSavedHeight);
    } else {
      const TtySize tty = ReadTtySize();
      if (tty.Valid()) {
        FitScreen(tty.mColumns, tty.mLines);
      }
    }
  } catch (...) {
    // The screen is closed all the same; the size was one curses reported.
  }
  clear();
  refresh();
  endwin();
  delscreen(mScreen);
  gTerminalSizeRequested = false;
}

void Screen_c::Resize(std::int32_t width, std::int32_t height) {
  if (width < 2 || height < 2) {
    throw Generic_x("Terminal resize failed");
  }
  const TtySize tty = ReadTtySize();
  if (tty.Valid() && (tty.mColumns != width || tty.mLines != height)) {
    RequestTerminalSize(width, height);
  }
  FitScreen(width, height);
}

void Screen_c::SetTerminal(std::FILE* out, std::FILE* in) {
  gTerminalOut = out;
  gTerminalIn = in;
}
