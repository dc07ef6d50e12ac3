#include "emul/PlainText.h"

#include <vector>

namespace {

bool Printable(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// Line feeds one after another: on the bottom row they scroll at once.
std::size_t LineFeeds(const unsigned char* bytes, std::size_t count, const Place_c& at,
                      const Window_c& window, bool keepsColumn) {
  std::size_t feeds = 0;
  while (feeds < count && bytes[feeds] == '\n') {
    ++feeds;
  }
  const int column = keepsColumn ? at.mColumn : 0;
  const std::size_t down =
      std::min<std::size_t>(feeds, static_cast<std::size_t>(at.mRows - 1 - at.mRow));
  if (feeds > down) {
    window.ScrollBy(
        static_cast<int>(std::min<std::size_t>(feeds - down, static_cast<std::size_t>(at.mRows))));
  }
  window.Move(column, at.mRow + static_cast<int>(down));
  return feeds;
}

// Printable bytes from the cursor: up to the last column in one call; the
// byte on the last column through curses' own output, which wraps there
// (and scrolls on the bottom row).
std::size_t Text(const unsigned char* bytes, std::size_t count, const Place_c& at,
                 const Window_c& window) {
  std::size_t run = 0;
  while (run < count && Printable(bytes[run])) {
    ++run;
  }
  const std::size_t before = static_cast<std::size_t>(at.mColumns - 1 - at.mColumn);
  if (run > 0 && before > 0) {
    const std::size_t drawn = std::min(run, before);
    window.DrawText(bytes, static_cast<int>(drawn));
    return drawn;
  }
  static_cast<void>(window.DrawCell(bytes[0]));
  return 1;
}

} // namespace

std::size_t PlainRunLength(const unsigned char* bytes, std::size_t count) {
  std::size_t length = 0;
  while (length < count &&
         (Printable(bytes[length]) || bytes[length] == '\r' || bytes[length] == '\n')) {
    ++length;
  }
  return length;
}

ScrollSkip_c PlanScrollSkip(const unsigned char* bytes, std::size_t count, int column, int columns,
                            int rows, bool lineFeedKeepsColumn) {
  ScrollSkip_c skip;
  if (rows < 1) {
    return skip;
  }
  // The line starts of the last rows scrolls the run makes on the bottom
  // row (where the next line starts and its column), in a ring.
  struct Start_c {
    std::size_t mAt;
    int mColumn;
  };
  std::vector<Start_c> ring(static_cast<std::size_t>(rows));
  std::size_t scrolls = 0;
  const auto started = [&](std::size_t at) {
    ring[scrolls % ring.size()] = Start_c{at, column};
    ++scrolls;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char byte = bytes[i];
    if (byte == '\r') {
      column = 0;
    } else if (byte == '\n') {
      column = lineFeedKeepsColumn ? column : 0;
      started(i + 1);
    } else if (column == columns - 1) {
      column = 0; // curses wraps after the last column, scrolling here
      started(i + 1);
    } else {
      ++column;
    }
  }
  // Everything before the line that rows - 1 scrolls still follow is gone by
  // the run's end: the rows above it scroll away, and it starts blank.
  if (scrolls < static_cast<std::size_t>(rows)) {
    return skip;
  }
  const Start_c& last = ring[(scrolls - static_cast<std::size_t>(rows)) % ring.size()];
  skip.mSkipped = last.mAt;
  skip.mScrolls = static_cast<int>(scrolls - static_cast<std::size_t>(rows) + 1);
  skip.mColumn = last.mColumn;
  return skip;
}

void DrawPlainText(const unsigned char* bytes, std::size_t count, const Window_c& window,
                   bool lineFeedKeepsColumn) {
  std::size_t done = 0;
  // The plan is made once, when the run first stands on the bottom row: what
  // is left after it (or after a plan that skips nothing) never scrolls a
  // whole screen away again.
  bool planned = false;
  while (done < count) {
    const Place_c at = window.Place();
    if (at.mRow == at.mRows - 1 && !planned) {
      planned = true;
      const ScrollSkip_c skip = PlanScrollSkip(bytes + done, count - done, at.mColumn, at.mColumns,
                                               at.mRows, lineFeedKeepsColumn);
      if (skip.mSkipped > 0) {
        window.ScrollBy(std::min(skip.mScrolls, at.mRows));
        window.Move(skip.mColumn, at.mRow);
        done += skip.mSkipped;
        continue;
      }
    }
    const unsigned char byte = bytes[done];
    if (byte == '\r') {
      window.Move(0, at.mRow);
      ++done;
    } else if (byte == '\n') {
      done += LineFeeds(bytes + done, count - done, at, window, lineFeedKeepsColumn);
    } else {
      done += Text(bytes + done, count - done, at, window);
    }
  }
}
