#include "emul/PlainText.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool Printable(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// Eight bytes at once, for the long runs of text between line ends: a word
// of the bytes, and whether any of them is below 0x20 or above 0x7E, or is
// CR or LF (exact for "any", as the borrow of a byte only reaches the bytes
// above one that already answers yes).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

std::uint64_t Word(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool AnyZero(std::uint64_t word) {
  return ((word - kOnes) & ~word & kHighs) != 0;
}

bool AllPrintable(std::uint64_t word) {
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
  const std::uint64_t above = ((word + kOnes) | word) & kHighs;
  return (below | above) == 0;
}

bool AnyLineEnd(std::uint64_t word) {
  return AnyZero(word ^ (kOnes * '\r')) || AnyZero(word ^ (kOnes * '\n'));
}

// Where the next CR or LF is, from at (count if none).
std::size_t NextLineEnd(const unsigned char* bytes, std::size_t at, std::size_t count) {
  while (at + 8 <= count && !AnyLineEnd(Word(bytes + at))) {
    at += 8;
  }
  while (at < count && bytes[at] != '\r' && bytes[at] != '\n') {
    ++at;
  }
  return at;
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
  while (length < count) {
    if (length + 8 <= count && AllPrintable(Word(bytes + length))) {
      length += 8;
    } else if (Printable(bytes[length]) || bytes[length] == '\r' || bytes[length] == '\n') {
      ++length;
    } else {
      break;
    }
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
  for (std::size_t i = 0; i < count;) {
    // The text up to the next line end, a row's part at a time: the byte
    // on the last column wraps (curses' output, scrolling here).
    const std::size_t end = NextLineEnd(bytes, i, count);
    while (i < end) {
      const std::size_t room = static_cast<std::size_t>(columns - 1 - column);
      if (end - i <= room) {
        column += static_cast<int>(end - i);
        i = end;
      } else {
        i += room + 1;
        column = 0;
        started(i);
      }
    }
    if (i < count) {
      if (bytes[i] == '\n') {
        column = lineFeedKeepsColumn ? column : 0;
        started(i + 1);
      } else {
        column = 0;
      }
      ++i;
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
