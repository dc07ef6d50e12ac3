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

namespace {

// Whether a rectangle lies inside the grid.
bool Inside(const Grid_c& grid, const CellPosition& at, const CellSize& size) {
  return at.mColumn >= 0 && at.mRow >= 0 && size.mColumns >= 0 && size.mRows >= 0 &&
         at.mColumn + size.mColumns <= grid.Columns() && at.mRow + size.mRows <= grid.Rows();
}

// What clears and scrolls leave: the window's blank background, without the
// attributes drawing adds.
constexpr chtype kBackground = ' ';

} // namespace

namespace {
// Counts the moments curses may have taken a new size (a fit, a refresh, a
// key read, a resume), so the grid asks curses for its size only after one.
std::uint64_t gCursesSizeEpoch = 1;
} // namespace

void Screen_c::CursesMayHaveResized() {
  ++gCursesSizeEpoch;
}

Grid_c* Window_c::Synced() const {
  if (mGrid == nullptr || mGrid->mSizeEpoch == gCursesSizeEpoch) {
    return mGrid;
  }
  mGrid->mSizeEpoch = gCursesSizeEpoch;
  if (mWindow != nullptr &&
      (getmaxx(mWindow) != mGrid->Columns() || getmaxy(mWindow) != mGrid->AllRows())) {
    // curses has taken a new size (a resize, or the size asked for): the
    // grid follows, as curses resizes its window.
    mGrid->Resize(getmaxx(mWindow), getmaxy(mWindow), mGrid->OwnRows());
  }
  return mGrid;
}

Place_c Window_c::Place() const {
  Place_c place;
  if (const Grid_c* grid = Synced()) {
    place = Place_c{grid->mRow, grid->mColumn, grid->Rows(), grid->Columns()};
  }
  return place;
}

void Window_c::Move(std::int32_t column, std::int32_t row) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || column < 0 || row < 0 || column >= grid->Columns() ||
      row >= grid->Rows()) {
    throw Generic_x("Move failed");
  }
  grid->mRow = row;
  grid->mColumn = column;
}

void Window_c::Clear() const {
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    throw Generic_x("Clear failed");
  }
  for (std::int32_t row = 0; row < grid->Rows(); ++row) {
    grid->Blank(row, 0, kBackground);
  }
  grid->mRow = grid->mColumn = 0;
  // The next frame repaints the whole terminal, as a clear does.
  grid->mCleared = true;
}

void Window_c::Scroll() const {
  ScrollBy(1);
}

void Window_c::ScrollBy(std::int32_t count) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || count < 1 || !grid->mScrolling) {
    throw Generic_x("Scroll failed");
  }
  grid->ScrollUp(count, kBackground);
}

void Window_c::SetScrolling(bool on) const {
  if (Grid_c* grid = Synced()) {
    grid->mScrolling = on;
    scrollok(mWindow, on ? TRUE : FALSE);
  }
}

void Window_c::CopyRegion(const CellPosition& source, const CellPosition& destination,
                          const CellSize& size) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || !Inside(*grid, source, size) || !Inside(*grid, destination, size)) {
    throw Generic_x("Move failed");
  }
  if (size.mRows <= 0 || size.mColumns <= 0) {
    return;
  }
  // Every source cell is read before any is written.
  std::vector<Cell_c> cells;
  cells.reserve(static_cast<std::size_t>(size.mColumns) * static_cast<std::size_t>(size.mRows));
  for (std::int32_t i = 0; i < size.mRows; ++i) {
    const Cell_c* row = grid->RowAsIs(source.mRow + i) + source.mColumn;
    cells.insert(cells.end(), row, row + size.mColumns);
  }
  for (Cell_c& cell : cells) {
    cell.mCell |= grid->mAttributes;
  }
  grid->Disturb(destination.mRow, destination.mColumn,
                (size.mRows - 1) * grid->Columns() + size.mColumns);
  for (std::int32_t i = 0; i < size.mRows; ++i) {
    std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(i) * size.mColumns, size.mColumns,
                grid->Row(destination.mRow + i) + destination.mColumn);
  }
}

void Window_c::BlankRow(std::int32_t row, std::int32_t fromColumn) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || !Inside(*grid, CellPosition{fromColumn, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  grid->Blank(row, fromColumn, ' ' | grid->mAttributes);
}

void Window_c::DrawText(const unsigned char* text, std::int32_t count) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || count < 0 || grid->mColumn + count >= grid->Columns()) {
    throw Generic_x("Move failed");
  }
  grid->Disturb(grid->mRow, grid->mColumn, count);
  Cell_c* cells = grid->Row(grid->mRow) + grid->mColumn;
  const chtype added = grid->mAttributes;
  for (std::int32_t i = 0; i < count; ++i) {
    cells[i] = Cell_c{text[i] | added, false, grid->mWriteState};
  }
  grid->mColumn += count;
}

void Window_c::DeleteRow(std::int32_t row) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || !Inside(*grid, CellPosition{0, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  // The rows below move up with the window's attributes added to each cell,
  // and the bottom row is blanked as BlankRow does.
  grid->DeleteRow(row, grid->mAttributes, ' ' | grid->mAttributes);
}

void Window_c::DrawBlanks(std::int32_t count) const {
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    throw Generic_x("waddch failed");
  }
  unsigned char blanks[256];
  std::fill(std::begin(blanks), std::end(blanks), ' ');
  while (count > 0) {
    const std::int32_t room = grid->Columns() - 1 - grid->mColumn;
    if (room > 0) {
      const std::int32_t drawn = std::min({count, room, 256});
      DrawText(blanks, drawn);
      count -= drawn;
    } else {
      // The last column through character output, which wraps there.
      static_cast<void>(DrawCell(' '));
      --count;
    }
  }
}

void Window_c::AttrSet(chtype attributes) const {
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    throw Generic_x("AttrSet failed");
  }
  grid->mAttributes = attributes & A_ATTRIBUTES;
}

chtype Window_c::Attributes() const {
  const Grid_c* grid = Synced();
  return grid != nullptr ? grid->mAttributes : A_NORMAL;
}

void Window_c::InsertCell() const {
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    throw Generic_x("Move failed");
  }
  grid->Disturb(grid->mRow, grid->mColumn, grid->Columns() - grid->mColumn);
  Cell_c* cells = grid->Row(grid->mRow);
  std::copy_backward(cells + grid->mColumn, cells + grid->Columns() - 1, cells + grid->Columns());
  cells[grid->mColumn] = Cell_c{kBackground, false, 0};
}

void Window_c::DeleteCell() const {
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    throw Generic_x("Move failed");
  }
  grid->Disturb(grid->mRow, grid->mColumn, grid->Columns() - grid->mColumn);
  Cell_c* cells = grid->Row(grid->mRow);
  std::copy(cells + grid->mColumn + 1, cells + grid->Columns(), cells + grid->mColumn);
  cells[grid->Columns() - 1] = Cell_c{kBackground, false, 0};
}

void Window_c::InsertRow(std::int32_t row) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || !Inside(*grid, CellPosition{0, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  grid->InsertRow(row, kBackground);
}

void Window_c::SetCursorVisible(bool visible) const {
  if (Grid_c* grid = Synced()) {
    grid->mCursorVisible = visible;
  }
}

void Window_c::SetScreenOn(bool on) const {
  Grid_c* grid = Synced();
  if (grid != nullptr && grid->mScreenOff == on) {
    grid->mScreenOff = !on;
    for (std::int32_t row = 0; row < grid->AllRows(); ++row) {
      grid->Row(row); // the whole screen again at the next frame
    }
  }
}

void Window_c::SetOwnRows(std::int32_t count) const {
  Grid_c* grid = Synced();
  if (grid != nullptr && grid->OwnRows() != count) {
    grid->Resize(grid->Columns(), grid->AllRows(), count);
    grid->mCleared = true;
  }
}

void Window_c::DrawOwnRow(std::int32_t index, const std::string& text, chtype attributes) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || index < 0 || index >= grid->OwnRows()) {
    return; // a window without that line shows nothing of it
  }
  Cell_c* cells = grid->Row(grid->Rows() + index);
  for (std::int32_t column = 0; column < grid->Columns(); ++column) {
    const std::size_t at = static_cast<std::size_t>(column);
    const unsigned char shown = at < text.size() ? static_cast<unsigned char>(text[at]) : ' ';
    // What the window cannot show as one narrow cell is a blank.
    cells[column] = Cell_c{(shown >= 0x20 && shown < 0x7F ? shown : ' ') | attributes, false, 0};
  }
}

void Window_c::AskColumns(std::int32_t columns) const {
  if (mScreen != nullptr) {
    mScreen->AskColumns(columns);
  }
}

void Window_c::SetWriteState(std::uint8_t state) const {
  if (Grid_c* grid = Synced()) {
    grid->mWriteState = state;
  }
}

void Window_c::SetCellAttributes(std::int32_t column, std::int32_t row, chtype attributes) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || !Inside(*grid, CellPosition{column, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  Cell_c& cell = grid->Row(row)[column];
  cell.mCell = (cell.mCell & (A_CHARTEXT | A_ALTCHARSET)) | (attributes & A_ATTRIBUTES);
}

void Window_c::SetCell(std::int32_t column, std::int32_t row, const Cell_c& cell) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || !Inside(*grid, CellPosition{column, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  grid->Disturb(row, column, 1);
  grid->Row(row)[column] = cell;
}

std::pair<std::int32_t, std::int32_t> Window_c::TakeDisturbed() const {
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    return {0, 0};
  }
  const std::pair<std::int32_t, std::int32_t> span{grid->mDisturbedFrom, grid->mDisturbedTo};
  grid->mDisturbedFrom = INT32_MAX;
  grid->mDisturbedTo = 0;
  return span;
}

Cell_c* Window_c::RowCells(std::int32_t row) const {
  Grid_c* grid = Synced();
  if (grid == nullptr || row < 0 || row >= grid->Rows()) {
    throw Generic_x("Move failed");
  }
  return grid->Row(row);
}

Cell_c Window_c::CellAt(std::int32_t column, std::int32_t row) const {
  const Grid_c* grid = Synced();
  if (grid == nullptr || !Inside(*grid, CellPosition{column, row}, CellSize{1, 1})) {
    throw Generic_x("Move failed");
  }
  return grid->RowAsIs(row)[column];
}

// A cell stored at the cursor, which then advances: after the last column
// to the next row's start, scrolling on the bottom row while scrolling is
// on, else staying on the last column (ERR), as curses' character output.
int Window_c::AddLiteral(const Cell_c& cell) const {
  Grid_c& grid = *mGrid;
  grid.Disturb(grid.mRow, grid.mColumn, 1);
  Cell_c& stored = grid.Row(grid.mRow)[grid.mColumn];
  stored = cell;
  stored.mState = grid.mWriteState;
  if (++grid.mColumn < grid.Columns()) {
    return OK;
  }
  if (grid.mRow + 1 < grid.Rows()) {
    ++grid.mRow;
    grid.mColumn = 0;
    return OK;
  }
  grid.mColumn = grid.Columns() - 1;
  if (!grid.mScrolling) {
    return ERR;
  }
  grid.ScrollUp(1, kBackground);
  grid.mColumn = 0;
  return OK;
}

// curses' character output of a narrow cell: the window's attributes added;
// a newline erases to the row's end and starts the next row (scrolling on
// the bottom row); CR and BS move; other control codes show as ^X.
int Window_c::AddCharacter(chtype cell) const {
  Grid_c& grid = *mGrid;
  const chtype code = cell & A_CHARTEXT;
  const chtype attributes = (cell & A_ATTRIBUTES) | grid.mAttributes;
  if ((cell & A_ALTCHARSET) != 0 || (code >= 0x20 && code < 0x7F)) {
    return AddLiteral(Cell_c{code | attributes, false, 0});
  }
  switch (code) {
  case '\n':
    grid.Blank(grid.mRow, grid.mColumn, kBackground);
    if (grid.mRow + 1 < grid.Rows()) {
      ++grid.mRow;
    } else if (grid.mScrolling) {
      grid.ScrollUp(1, kBackground);
    } else {
      return ERR;
    }
    grid.mColumn = 0;
    return OK;
  case '\r':
    grid.mColumn = 0;
    return OK;
  case '\b':
    grid.mColumn = std::max(0, grid.mColumn - 1);
    return OK;
  default:
    // "^X", and "^?" for DEL.
    if (AddLiteral(Cell_c{'^' | attributes, false, 0}) == ERR) {
      return ERR;
    }
    return AddLiteral(Cell_c{(code == 0x7F ? '?' : code + 0x40) | attributes, false, 0});
  }
}

int Window_c::DrawCell(chtype cell) const {
  if (Synced() == nullptr) {
    return ERR;
  }
  const chtype code = cell & A_CHARTEXT;
  const chtype attributes = cell & A_ATTRIBUTES;
  if (code == '\t' && (attributes & A_ALTCHARSET) == 0) {
    return DrawTab(attributes);
  }
  if (code < 0x80 || (attributes & A_ALTCHARSET) != 0) {
    return AddCharacter(cell);
  }
  if (code < 0xA0) {
    if (AddCharacter('~' | attributes) != OK) {
      return ERR;
    }
    return AddCharacter((code - 0x40) | attributes);
  }
  if (!gLatin1Shown[code - 0xA0]) {
    return AddCharacter(kStandIn | attributes);
  }
  return AddLiteral(Cell_c{code | attributes | mGrid->mAttributes, true, 0});
}

// curses' own tab wraps to the next row when the next stop lies at or past the
// last column, and scrolls the whole screen on the bottom row. Here a tab
// that reaches the last column blanks it too, without moving past it: the
// cells up to the end of the row are blank and the cursor stays on the last
// column. The tab's own attributes (a blinking tab of ESC G) are on each
// blank, beside the window's.
int Window_c::DrawTab(chtype attributes) const {
  Grid_c& grid = *mGrid;
  const std::int32_t last = grid.Columns() - 1;
  const std::int32_t stop = std::min((grid.mColumn / kTabWidth + 1) * kTabWidth, last);
  if (stop == last) {
    grid.Blank(grid.mRow, grid.mColumn, ' ' | grid.mAttributes | attributes);
    grid.mColumn = last;
    return OK;
  }
  while (grid.mColumn < stop) {
    if (AddCharacter(' ' | attributes) != OK) {
      return ERR;
    }
  }
  return OK;
}

void Window_c::DrawReceived(unsigned char byte) const {
  if (byte != '\n') {
    static_cast<void>(DrawCell(byte));
    return;
  }
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    return;
  }
  if (grid->mRow + 1 < grid->Rows()) {
    ++grid->mRow;
    grid->mColumn = 0;
  } else if (grid->mScrolling) {
    grid->ScrollUp(1, kBackground);
    grid->mColumn = 0;
  }
}

// A row's cells as curses keeps them: narrow ones a run at a time, a
// Latin-1 one as the wide character curses makes of it.
void Window_c::PresentRow(std::int32_t row) const {
  if (mGrid->mScreenOff) {
    if (mvwhline(mWindow, row, 0, ' ', mGrid->Columns()) == ERR) {
      throw Generic_x("waddch failed");
    }
    return;
  }
  const Cell_c* cells = mGrid->RowAsIs(row);
  chtype narrow[256];
  for (std::int32_t column = 0; column < mGrid->Columns();) {
    if (cells[column].mWide) {
      const chtype attributes = cells[column].mCell & A_ATTRIBUTES;
      const wchar_t text[2] = {static_cast<wchar_t>(cells[column].mCell & A_CHARTEXT), L'\0'};
      cchar_t wide;
      if (setcchar(&wide, text, attributes & ~A_COLOR, static_cast<short>(PAIR_NUMBER(attributes)),
                   nullptr) != OK ||
          mvwadd_wchnstr(mWindow, row, column, &wide, 1) == ERR) {
        throw Generic_x("waddch failed");
      }
      ++column;
      continue;
    }
    std::int32_t run = 0;
    while (column + run < mGrid->Columns() && run < 256 && !cells[column + run].mWide) {
      narrow[run] = cells[column + run].mCell;
      ++run;
    }
    if (mvwaddchnstr(mWindow, row, column, narrow, run) == ERR) {
      throw Generic_x("waddch failed");
    }
    column += run;
  }
}

void Window_c::Present() const {
  Grid_c* grid = Synced();
  if (grid == nullptr) {
    return;
  }
  if (grid->mCleared) {
    wclear(mWindow);
    grid->mCleared = false;
    for (std::int32_t row = 0; row < grid->AllRows(); ++row) {
      grid->Row(row);
    }
  }
  for (std::int32_t row = 0; row < grid->AllRows(); ++row) {
    if (grid->Changed(row)) {
      PresentRow(row);
      grid->Drawn(row);
    }
  }
  wattrset(mWindow, static_cast<int>(grid->mAttributes));
  wmove(mWindow, grid->mRow, grid->mColumn);
  if (grid->mCursorVisible != grid->mCursorShown) {
    // A terminal without the capability keeps its cursor as it is.
    static_cast<void>(curs_set(grid->mCursorVisible ? 1 : 0));
    grid->mCursorShown = grid->mCursorVisible;
  }
}

void Window_c::Refresh() const {
  if (Synced() == nullptr) {
    throw Generic_x("Refresh failed");
  }
  Present();
  const int refreshed = wrefresh(mWindow);
  Screen_c::CursesMayHaveResized();
  if (refreshed != OK) {
    throw Generic_x("Refresh failed");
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
  mGrid = std::make_unique<Grid_c>(getmaxx(mWindow), getmaxy(mWindow));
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
  GetWindow().Present();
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
  CursesMayHaveResized();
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
  mAskedLines = height;
  mControl.Fit(mHostColumns > 0 ? mHostColumns : width, height);
}

void Screen_c::AskColumns(std::int32_t columns) {
  mHostColumns = columns;
  mControl.Fit(columns, mAskedLines > 0 ? mAskedLines : getmaxy(mWindow));
}

void Screen_c::SetTerminal(std::FILE* out, std::FILE* in) {
  gTerminalOut = out;
  gTerminalIn = in;
}
