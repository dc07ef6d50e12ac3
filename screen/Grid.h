// The screen's cells as a model of our own: the emulation writes cells here
// and curses is handed each frame once (Window_c::Refresh). Rows are kept by
// index, so a scroll or a deleted row moves indices, not cells.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/Curses.h"

// One cell, as curses would keep it after drawing it there.
struct Cell_c {
  chtype mCell = ' ';      // character and attributes, as a narrow curses cell
  bool mWide = false;      // a Latin-1 character (0xA0 to 0xFF), which curses keeps wide
  std::uint8_t mState = 0; // the Wyse-50 screen's own state of the cell (unused by default)
  bool operator==(const Cell_c& other) const {
    return mCell == other.mCell && mWide == other.mWide && mState == other.mState;
  }
};

class Grid_c {
public:
  // rows: the window's; ownRows of them, at the bottom, are the terminal's
  // own lines (a status line), outside the page the host draws on.
  Grid_c(std::int32_t columns, std::int32_t rows, std::int32_t ownRows = 0);

  std::int32_t Columns() const { return mColumns; }
  // The page's rows: what the host draws on, scrolls and addresses.
  std::int32_t Rows() const { return mRows; }
  // The window's rows: the page's and the terminal's own lines below it.
  std::int32_t AllRows() const { return mAllRows; }
  std::int32_t OwnRows() const { return mAllRows - mRows; }
  // The cells of a row on the screen, and the row marked as changed.
  Cell_c* Row(std::int32_t row) {
    mChanged[static_cast<std::size_t>(row)] = true;
    return &mCells[static_cast<std::size_t>(mOrder[static_cast<std::size_t>(row)]) *
                   static_cast<std::size_t>(mColumns)];
  }
  const Cell_c* RowAsIs(std::int32_t row) const {
    return &mCells[static_cast<std::size_t>(mOrder[static_cast<std::size_t>(row)]) *
                   static_cast<std::size_t>(mColumns)];
  }
  bool Changed(std::int32_t row) const { return mChanged[static_cast<std::size_t>(row)]; }
  void Drawn(std::int32_t row) { mChanged[static_cast<std::size_t>(row)] = false; }

  // Cells from column to the row's end set to blank.
  void Blank(std::int32_t row, std::int32_t fromColumn, chtype blank);
  // The rows from row down move up one, each cell with added (the window's
  // attributes) on it; the bottom row becomes blank.
  void DeleteRow(std::int32_t row, chtype added, chtype blank);
  // A blank row comes in at row; the rows from it move down, the bottom one
  // is lost.
  void InsertRow(std::int32_t row, chtype blank);
  // count rows (at most all) scroll away at the top; as many blank ones come
  // in at the bottom.
  void ScrollUp(std::int32_t count, chtype blank);
  // A new size, as curses resizes its window: the top-left of the page is
  // kept, and the own lines stay at the bottom; new cells are blank, and the
  // cursor stays inside the page. ownRows of the rows are the terminal's own
  // lines, as many as leave the page a row.
  void Resize(std::int32_t columns, std::int32_t rows, std::int32_t ownRows);

  // The cursor, the attributes added to what is drawn, scrolling on the
  // bottom row, and whether the next frame starts from a cleared screen.
  std::int32_t mRow = 0;
  std::int32_t mColumn = 0;
  chtype mAttributes = A_NORMAL;
  bool mScrolling = true;
  bool mCleared = false;
  bool mCursorVisible = true;
  bool mCursorShown = true;     // what curses was last told
  bool mScreenOff = false;      // frames show blanks (the Wyse-50's screen off)
  std::uint8_t mWriteState = 0; // the state each cell written gets
  // The page's cells written, erased or moved since TakeDisturbed, as a span
  // of row-major indices [from, to) (from > to: none), for what is worked
  // out from where cells stand (the Wyse-50's embedded attributes) once a
  // frame. A move counts at the row where it cuts the page. Disturb adds
  // cells cells from (row, column) on, row after row.
  void Disturb(std::int32_t row, std::int32_t column, std::int32_t cells) {
    const std::int32_t from = row * mColumns + column;
    mDisturbedFrom = from < mDisturbedFrom ? from : mDisturbedFrom;
    mDisturbedTo = from + cells > mDisturbedTo ? from + cells : mDisturbedTo;
  }
  std::int32_t mDisturbedFrom = INT32_MAX;
  std::int32_t mDisturbedTo = 0;
  // When curses' size was last compared with the grid's (see Synced).
  std::uint64_t mSizeEpoch = 0;

private:
  std::int32_t mColumns;
  std::int32_t mRows; // the page's
  std::int32_t mAllRows;
  std::vector<Cell_c> mCells;
  // The storage row of each screen row; a scroll or a moved row turns only
  // the page's part.
  std::vector<std::int32_t> mOrder;
  std::vector<std::int32_t>::iterator PageEnd() { return mOrder.begin() + mRows; }
  std::vector<bool> mChanged;
};
