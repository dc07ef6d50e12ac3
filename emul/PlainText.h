// Plain text from the host in bulk: printable ASCII, CR and LF in ground
// state, drawn with the same screen and cursor as byte by byte would give,
// but with a run of printable bytes drawn in one call, line feeds on the
// bottom row scrolled at once, and rows that will scroll away before the run
// ends never drawn at all.
#pragma once

#include <cstddef>

#include "screen/Screen.h"

// How many bytes from bytes on are plain: 0x20 to 0x7E, CR and LF.
std::size_t PlainRunLength(const unsigned char* bytes, std::size_t count);

// A run that starts on the bottom row: the bytes up to the last line start
// before which everything drawn scrolls away by the run's end, the scrolls
// they make, and the column after them. mSkipped is 0 where the run does not
// scroll a whole screen away.
struct ScrollSkip_c {
  std::size_t mSkipped = 0;
  int mScrolls = 0;
  int mColumn = 0;
};
ScrollSkip_c PlanScrollSkip(const unsigned char* bytes, std::size_t count, int column, int columns,
                            int rows, bool lineFeedKeepsColumn);

// Draws a plain run (PlainRunLength of it) as drawing each byte would: CR to
// column 0, LF down a row (in the same column where lineFeedKeepsColumn, as
// a Wyse-50's does; else to column 0), scrolling on the bottom row, and
// text with curses' own wrap and scroll at the last column.
void DrawPlainText(const unsigned char* bytes, std::size_t count, const Window_c& window,
                   bool lineFeedKeepsColumn);
