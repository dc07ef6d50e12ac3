/*
 * Edits a page of cells by rotating a table of storage indices, then blanking the rows the
 * rotation brought in. Edits leave two traces: change flags per screen row, which decide what gets
 * drawn, and a span of disturbed page cells. Own rows below the page stay out of the rotations and
 * the span.
 */
#include "screen/Grid.h"

#include <algorithm>

// The page keeps at least one row: 24 rows with 30 own ones asked for give a page of 1.
Grid_c::Grid_c(std::int32_t columns, std::int32_t rows, std::int32_t ownRows)
    : mColumns(columns), mRows(std::max(1, rows - std::max(0, ownRows))), mAllRows(rows),
      mCells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)),
      mOrder(static_cast<std::size_t>(rows)), mChanged(static_cast<std::size_t>(rows), true) {
  for (std::int32_t i = 0; i < rows; ++i) {
    mOrder[static_cast<std::size_t>(i)] = i;
  }
}

void Grid_c::Blank(std::int32_t row, std::int32_t fromColumn, chtype blank) {
  if (row < mRows) {
    Disturb(row, fromColumn, mColumns - fromColumn);
  }
  Cell_c* cells = Row(row);
  std::fill(cells + fromColumn, cells + mColumns, Cell_c{blank, false, 0});
}

void Grid_c::DeleteRow(std::int32_t row, chtype added, chtype blank) {
  Disturb(row, 0, (mRows - row) * mColumns);
  const auto at = mOrder.begin() + row;
  // Order 0 1 2 3 with row 1 deleted becomes 0 2 3 1: the dropped row's storage is reused as the
  // bottom row, blanked at the end.
  std::rotate(at, at + 1, PageEnd());
  for (std::int32_t moved = row; moved < mRows; ++moved) {
    Cell_c* cells = Row(moved);
    if (added != 0 && moved < mRows - 1) {
      for (std::int32_t column = 0; column < mColumns; ++column) {
        cells[column].mCell |= added;
      }
    }
  }
  Blank(mRows - 1, 0, blank);
}

void Grid_c::InsertRow(std::int32_t row, chtype blank) {
  const auto at = mOrder.begin() + row;
  std::rotate(at, PageEnd() - 1, PageEnd());
  for (std::int32_t moved = row; moved < mRows; ++moved) {
    // Called only to mark the row changed, since its index now names other cells.
    Row(moved);
  }
  Blank(row, 0, blank);
}

void Grid_c::ScrollUp(std::int32_t count, chtype blank) {
  count = std::min(count, mRows);
  Disturb(0, 0, mRows * mColumns);
  std::rotate(mOrder.begin(), mOrder.begin() + count, PageEnd());
  std::fill(mChanged.begin(), mChanged.begin() + mRows, true);
  for (std::int32_t row = mRows - count; row < mRows; ++row) {
    Blank(row, 0, blank);
  }
}

void Grid_c::Resize(std::int32_t columns, std::int32_t rows, std::int32_t ownRows) {
  Grid_c resized(columns, rows, ownRows);
  const auto keep = [&](std::int32_t from, std::int32_t to) {
    const Cell_c* cells = RowAsIs(from);
    std::copy(cells, cells + std::min(columns, mColumns), resized.Row(to));
  };
  for (std::int32_t row = 0; row < std::min(resized.mRows, mRows); ++row) {
    keep(row, row);
  }
  // Counted from the bottom: growing from 24 rows to 30 with one own line copies row 23 to row 29.
  for (std::int32_t own = 1; own <= std::min(resized.OwnRows(), OwnRows()); ++own) {
    keep(mAllRows - own, resized.mAllRows - own);
  }
  resized.mRow = std::min(mRow, resized.mRows - 1);
  resized.mColumn = std::min(mColumn, columns - 1);
  resized.mAttributes = mAttributes;
  resized.mScrolling = mScrolling;
  resized.mCleared = mCleared;
  resized.mCursorVisible = mCursorVisible;
  resized.mCursorShown = mCursorShown;
  resized.mScreenOff = mScreenOff;
  resized.mWriteState = mWriteState;
  resized.Disturb(0, 0, resized.mRows * resized.mColumns);
  *this = std::move(resized);
}
