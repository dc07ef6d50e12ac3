#include "screen/Screen.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "screen/HangUp.h"
#include "screen/TerminalCheck.h"
#include "support/Exceptions.h"

namespace {

std::FILE* gTerminalOut = nullptr;
std::FILE* gTerminalIn = nullptr;

std::FILE* TerminalOut() {
  return gTerminalOut != nullptr ? gTerminalOut : stdout;
}
std::FILE* TerminalIn() {
  return gTerminalIn != nullptr ? gTerminalIn : stdin;
}

// Which of the Latin-1 characters 0xA0 to 0xFF the locale's character set can
// show, found when a screen opens. A character it cannot show would be stored
// in the cell but never reach the terminal, and everything after it on the row
// would appear one column to the left of where curses believes it is.
std::array<bool, 0x60> gLatin1Shown{};

void FindShownLatin1() {
  for (std::size_t i = 0; i < gLatin1Shown.size(); ++i) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    gLatin1Shown[i] =
        std::wcrtomb(bytes, static_cast<wchar_t>(0xA0 + i), &state) != static_cast<std::size_t>(-1);
  }
}

constexpr int kTabWidth = 8;

// Stands in for a character the locale cannot show, so it still takes its cell.
constexpr chtype kStandIn = '?';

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
  if (mWindow == nullptr) {
    throw Generic_x("Move failed");
  }
  int row = 0;
  int column = 0;
  getyx(mWindow, row, column);
  if (size.mRows <= 0) {
    return;
  }
  const std::size_t columns = size.mColumns > 0 ? static_cast<std::size_t>(size.mColumns) : 0;
  std::vector<chtype> cells(columns * static_cast<std::size_t>(size.mRows));
  for (std::int32_t i = 0; i < size.mRows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      Move(source.mColumn + static_cast<std::int32_t>(j), source.mRow + i);
      cells[j + static_cast<std::size_t>(i) * columns] = winch(mWindow);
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
  if (code == '\t' && (attributes & A_ALTCHARSET) == 0) {
    return DrawTab();
  }
  if (code < 0x80 || (attributes & A_ALTCHARSET) != 0) {
    return waddch(mWindow, cell);
  }
  if (code < 0xA0) {
    if (waddch(mWindow, '~' | attributes) != OK) {
      return ERR;
    }
    return waddch(mWindow, (code - 0x40) | attributes);
  }
  if (!gLatin1Shown[code - 0xA0]) {
    return waddch(mWindow, kStandIn | attributes);
  }
  const wchar_t text[2] = {static_cast<wchar_t>(code), L'\0'};
  cchar_t wide;
  if (setcchar(&wide, text, attributes & ~A_COLOR, static_cast<short>(PAIR_NUMBER(attributes)),
               nullptr) != OK) {
    return ERR;
  }
  return wadd_wch(mWindow, &wide);
}

// curses' own tab wraps to the next row when the next stop lies at or past the
// last column, and scrolls the whole screen on the bottom row.
int Window_c::DrawTab() const {
  int row = 0;
  int column = 0;
  getyx(mWindow, row, column);
  const int last = getmaxx(mWindow) - 1;
  const int stop = std::min((column / kTabWidth + 1) * kTabWidth, last);
  for (; column < stop; ++column) {
    if (waddch(mWindow, ' ') != OK) {
      return ERR;
    }
  }
  return wmove(mWindow, row, std::max(stop, column));
}

void Window_c::DrawReceived(unsigned char byte) const {
  if (byte != '\n' || mWindow == nullptr) {
    static_cast<void>(DrawCell(byte));
    return;
  }
  int row = 0;
  int column = 0;
  getyx(mWindow, row, column);
  if (row + 1 < getmaxy(mWindow)) {
    wmove(mWindow, row + 1, 0);
  } else if (scroll(mWindow) == OK) {
    wmove(mWindow, row, 0);
  }
}

Screen_c::Screen_c()
    : mWindow(nullptr), mScreen(nullptr), mControl(fileno(TerminalOut()), fileno(TerminalIn())) {
  // newterm in place of initscr: curses starts only once per process with
  // initscr, and every connection must begin with a fresh screen (contents,
  // attributes and the terminal's current size). On failure it ends the
  // process as initscr would, with the same message.
  mScreen = newterm(nullptr, TerminalOut(), TerminalIn());
  if (mScreen == nullptr) {
    const char* type = std::getenv("TERM");
    std::fprintf(stderr, "Error opening terminal: %s.\n", type != nullptr ? type : "unknown");
    std::exit(EXIT_FAILURE);
  }
  set_term(mScreen);
  FindShownLatin1();
  mWindow = stdscr;
  cbreak();
  noecho();
  nodelay(mWindow, TRUE);
  scrollok(mWindow, TRUE);
  mControl.PassFlowControlKeys();
  mControl.ArmRescue();
}

Screen_c::~Screen_c() {
  mControl.Restore();
  clear();
  refresh();
  endwin();
  TerminalControl_c::DisarmRescue();
  delscreen(mScreen);
}

void Screen_c::Suspend() {
  mControl.Restore();
  refresh();
  endwin();
  TerminalControl_c::DisarmRescue();
}

void Screen_c::Resume() {
  // The first update after endwin puts curses' modes and the alternate screen
  // back; the whole screen is then sent again from what curses holds.
  clearok(curscr, TRUE);
  refresh();
  mControl.PassFlowControlKeys();
  mControl.ArmRescue();
}

int Screen_c::InputFd() const {
  return fileno(TerminalIn());
}

std::string Screen_c::CheckTerminal() {
  return TerminalRefusal(fileno(TerminalIn()), fileno(TerminalOut()));
}

void Screen_c::Resize(std::int32_t width, std::int32_t height) {
  mControl.Fit(width, height);
}

bool Screen_c::TerminalGone() const {
  return TerminalHungUp(InputFd());
}

void Screen_c::SetTerminal(std::FILE* out, std::FILE* in) {
  gTerminalOut = out;
  gTerminalIn = in;
}
