#include "screen/Screen.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "screen/TerminalCheck.h"
#include "support/Exceptions.h"
#include "support/SignalsHeld.h"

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

Place_c Window_c::Place() const {
  Place_c place;
  if (mWindow != nullptr) {
    getyx(mWindow, place.mRow, place.mColumn);
    getmaxyx(mWindow, place.mRows, place.mColumns);
  }
  return place;
}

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

void Window_c::ScrollBy(std::int32_t count) const {
  if (mWindow == nullptr || count < 1 || wscrl(mWindow, std::min(count, getmaxy(mWindow))) != OK) {
    throw Generic_x("Scroll failed");
  }
}

namespace {

// Whether a rectangle lies inside the window.
bool Inside(WINDOW* window, const CellPosition& at, const CellSize& size) {
  return at.mColumn >= 0 && at.mRow >= 0 && size.mColumns >= 0 &&
         at.mColumn + size.mColumns <= getmaxx(window) && at.mRow + size.mRows <= getmaxy(window);
}

// What drawing a cell adds to it: the window's attributes. The emulation
// uses no colours and the window keeps its blank background, so adding is
// exactly what waddch does to a cell.
chtype DrawnAttributes(WINDOW* window) {
  return static_cast<chtype>(getattrs(window)) & A_ATTRIBUTES;
}

} // namespace

// Whole rows are read and written at once: drawing cell by cell costs a
// cursor move and a character's rendering for each, and this runs for every
// delete line a host sends.
void Window_c::CopyRegion(const CellPosition& source, const CellPosition& destination,
                          const CellSize& size) const {
  if (mWindow == nullptr || !Inside(mWindow, source, size) || !Inside(mWindow, destination, size)) {
    throw Generic_x("Move failed");
  }
  if (size.mRows <= 0 || size.mColumns <= 0) {
    return;
  }
  int row = 0;
  int column = 0;
  getyx(mWindow, row, column);
  // Each row read ends with a terminating zero cell.
  const std::size_t stride = static_cast<std::size_t>(size.mColumns) + 1;
  std::vector<chtype> cells(stride * static_cast<std::size_t>(size.mRows));
  for (std::int32_t i = 0; i < size.mRows; ++i) {
    if (mvwinchnstr(mWindow, source.mRow + i, source.mColumn,
                    &cells[static_cast<std::size_t>(i) * stride], size.mColumns) == ERR) {
      throw Generic_x("Move failed");
    }
  }
  const chtype added = DrawnAttributes(mWindow);
  for (chtype& cell : cells) {
    cell = cell == 0 ? 0 : cell | added;
  }
  for (std::int32_t i = 0; i < size.mRows; ++i) {
    if (mvwaddchnstr(mWindow, destination.mRow + i, destination.mColumn,
                     &cells[static_cast<std::size_t>(i) * stride], size.mColumns) == ERR) {
      throw Generic_x("waddch failed");
    }
  }
  Move(column, row);
}

void Window_c::BlankRow(std::int32_t row, std::int32_t fromColumn) const {
  if (mWindow == nullptr || !Inside(mWindow, CellPosition{fromColumn, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  int cursorRow = 0;
  int cursorColumn = 0;
  getyx(mWindow, cursorRow, cursorColumn);
  const std::vector<chtype> blanks(static_cast<std::size_t>(getmaxx(mWindow) - fromColumn),
                                   ' ' | DrawnAttributes(mWindow));
  if (mvwaddchnstr(mWindow, row, fromColumn, blanks.data(), static_cast<int>(blanks.size())) ==
      ERR) {
    throw Generic_x("waddch failed");
  }
  Move(cursorColumn, cursorRow);
}

void Window_c::DrawText(const unsigned char* text, std::int32_t count) const {
  if (mWindow == nullptr) {
    throw Generic_x("Move failed");
  }
  int row = 0;
  int column = 0;
  getyx(mWindow, row, column);
  if (count < 0 || column + count >= getmaxx(mWindow)) {
    throw Generic_x("Move failed");
  }
  const chtype added = DrawnAttributes(mWindow);
  chtype cells[256];
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t piece = std::min<std::int32_t>(count - done, 256);
    for (std::int32_t i = 0; i < piece; ++i) {
      cells[i] = text[done + i] | added;
    }
    if (mvwaddchnstr(mWindow, row, column + done, cells, piece) == ERR) {
      throw Generic_x("waddch failed");
    }
    done += piece;
  }
  wmove(mWindow, row, column + count);
}

void Window_c::DeleteRow(std::int32_t row) const {
  if (mWindow == nullptr || !Inside(mWindow, CellPosition{0, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  const std::int32_t rows = getmaxy(mWindow);
  const std::int32_t columns = getmaxx(mWindow);
  if (DrawnAttributes(mWindow) != 0) {
    // Every moved cell gains the attributes: the rows are copied.
    if (rows - row - 1 >= 1) {
      CopyRegion(CellPosition{0, row + 1}, CellPosition{0, row}, CellSize{columns, rows - row - 1});
    }
    BlankRow(rows - 1, 0);
    return;
  }
  // Without attributes to add, the rows move as they are: curses moves its
  // row pointers and blanks the bottom row.
  int cursorRow = 0;
  int cursorColumn = 0;
  getyx(mWindow, cursorRow, cursorColumn);
  if (wmove(mWindow, row, 0) == ERR || wdeleteln(mWindow) == ERR) {
    throw Generic_x("Move failed");
  }
  Move(cursorColumn, cursorRow);
}

void Window_c::DrawBlanks(std::int32_t count) const {
  if (mWindow == nullptr) {
    throw Generic_x("waddch failed");
  }
  unsigned char blanks[256];
  std::fill(std::begin(blanks), std::end(blanks), ' ');
  while (count > 0) {
    const std::int32_t column = getcurx(mWindow);
    const std::int32_t room = getmaxx(mWindow) - 1 - column;
    if (room > 0) {
      const std::int32_t drawn = std::min({count, room, 256});
      DrawText(blanks, drawn);
      count -= drawn;
    } else {
      // The last column through curses' own output, which wraps there.
      static_cast<void>(DrawCell(' '));
      --count;
    }
  }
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
    return DrawTab(attributes);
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
// last column, and scrolls the whole screen on the bottom row. Here a tab
// that reaches the last column blanks it too, without moving past it: the
// cells up to the end of the row are blank and the cursor stays on the last
// column. The tab's own attributes (a blinking tab of ESC G) are on each
// blank, beside the window's.
int Window_c::DrawTab(chtype attributes) const {
  int row = 0;
  int column = 0;
  getyx(mWindow, row, column);
  const int last = getmaxx(mWindow) - 1;
  const int stop = std::min((column / kTabWidth + 1) * kTabWidth, last);
  if (stop == last && column <= last) {
    const std::vector<chtype> blanks(static_cast<std::size_t>(last - column + 1),
                                     ' ' | DrawnAttributes(mWindow) | attributes);
    if (waddchnstr(mWindow, blanks.data(), static_cast<int>(blanks.size())) != OK) {
      return ERR;
    }
    return wmove(mWindow, row, last);
  }
  for (; column < stop; ++column) {
    if (waddch(mWindow, ' ' | attributes) != OK) {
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
  // attributes and the terminal's current size). A terminal it cannot open
  // (the start-up check makes that rare) ends the connection as every other
  // screen failure does, with the log kept and the terminal as it was.
  mScreen = newterm(nullptr, TerminalOut(), TerminalIn());
  if (mScreen == nullptr) {
    const char* type = std::getenv("TERM");
    throw Generic_x(std::string("Error opening terminal: ") + (type != nullptr ? type : "unknown") +
                    ".");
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

// SIGTTOU is held while the screen puts the user's terminal back, on close
// and on suspend alike. After a Ctrl-Z, another process of the same job may
// already have stopped and the shell taken the terminal back: a change of its
// modes would then stop this process halfway (and the rest would run, and
// stop it again, after fg). With the signal held the change is made all the
// same, as readline and curses' own suspend do.
Screen_c::~Screen_c() {
  const SignalsHeld_c held({SIGTTOU});
  mControl.Restore();
  clear();
  refresh();
  endwin();
  TerminalControl_c::DisarmRescue();
  delscreen(mScreen);
}

void Screen_c::Suspend() {
  const SignalsHeld_c held({SIGTTOU});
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

void Screen_c::KeepReturnApart() {
  nonl();
  mControl.KeepReturnApart();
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

void Screen_c::SetTerminal(std::FILE* out, std::FILE* in) {
  gTerminalOut = out;
  gTerminalIn = in;
}
