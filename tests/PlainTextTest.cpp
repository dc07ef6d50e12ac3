// Plain text drawn in bulk against the same bytes drawn one at a time: the
// skip's plan as a table, and whole screens (every cell with its attributes,
// and the cursor) compared over seeded random runs split at random.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "LoopbackLink.h"
#include "TestTerminal.h"
#include "emul/PlainText.h"
#include "emul/Wyse50Emulator.h"

namespace {

// The pointer is into text's own storage, so it holds only while text lives unchanged. A
// temporary, as in Bytes("text"), lasts until the end of the full expression, which is long enough
// for a call's argument.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

// The plan takes no row, and the cases count every line feed as a scroll, as on the bottom row. On
// 25 rows a line drawn there is gone after 25 scrolls, so the last 24 must really be drawn: 30
// lines of 4 bytes skip 30 - 24 = 6 scrolls, or 24 bytes. A line of 80 scrolls twice, so 13 of
// them make 26 scrolls and skip 2, which is one line of 82 bytes.
TEST(PlainText, TheSkipLandsOnTheLastLineStartThatScrollsAwayWhole) {
  const struct {
    const char* mName;
    std::string mBytes;
    int mColumn;
    // Whether a line feed leaves the column alone. With "abc\n" the two skipped lines then end at
    // column 6 instead of 0, and the rest has to be drawn from there.
    bool mKeepsColumn;
    std::size_t mSkipped;
    int mScrolls;
    int mColumnAfter;
  } cases[] = {
      {"24 scrolls: nothing to skip", Repeated("ab\r\n", 24), 0, true, 0, 0, 0},
      {"25 scrolls: up to the first line start", Repeated("ab\r\n", 25), 0, true, 4, 1, 0},
      {"30 scrolls", Repeated("ab\r\n", 30), 0, true, 24, 6, 0},
      {"a run that ends mid-line", Repeated("ab\r\n", 30) + "half", 0, true, 24, 6, 0},
      {"a Wyse-50 line feed keeps the column", Repeated("abc\n", 26), 0, true, 8, 2, 6},
      {"a pass-through line feed goes to column 0", Repeated("abc\n", 26), 0, false, 8, 2, 0},
      {"lines of exactly 80 wrap at the last column, then scroll again",
       Repeated(std::string(80, 'x') + "\r\n", 13), 0, true, 82, 2, 0},
      {"a line of 81 wraps once", Repeated(std::string(81, 'x') + "\r\n", 13), 0, true, 83, 2, 0},
      {"from column 70, the first wrap comes early", std::string(10, 'y') + Repeated("z\n", 25), 70,
       true, 12, 2, 1},
      {"line feeds alone", std::string(40, '\n'), 5, true, 16, 16, 5},
  };
  for (const auto& c : cases) {
    const ScrollSkip_c skip =
        PlanScrollSkip(Bytes(c.mBytes), c.mBytes.size(), c.mColumn, 80, 25, c.mKeepsColumn);
    EXPECT_EQ(skip.mSkipped, c.mSkipped) << c.mName;
    EXPECT_EQ(skip.mScrolls, c.mScrolls) << c.mName;
    EXPECT_EQ(skip.mColumn, c.mColumnAfter) << c.mName;
  }
}

// Only CR, LF and the characters from space to tilde are plain. Tab, bell, NUL, DEL and bytes
// above 0x7F end the run, and the length counts the bytes before the first of them.
TEST(PlainText, APlainRunStopsAtAnythingElse) {
  const struct {
    std::string mBytes;
    std::size_t mLength;
  } cases[] = {{"text\r\nmore", 10},
               {"text\x1b?after", 4},
               {"\x1b", 0},
               {"tab\there", 3},
               {"bell\a", 4},
               {"latin \xe9", 6},
               {std::string("nul\0", 4), 3},
               {"del\x7f", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(PlainRunLength(Bytes(c.mBytes), c.mBytes.size()), c.mLength) << c.mBytes;
  }
  // A sequence pending in the Wyse-50 emulation: no run starts until it ends.
  Wyse50Emulator_c wyse50;
  // With a sequence pending, the next bytes may belong to it, so they have to go through the
  // emulation one at a time.
  EXPECT_EQ(wyse50.PlainRun(Bytes("text"), 4, "\x1b="), 0u);
  EXPECT_EQ(wyse50.PlainRun(Bytes("text"), 4, ""), 4u);
}

// Every cell with its attributes, and the cursor.
struct Shown_c {
  // Row by row from the top left, 80 * 25 = 2000 entries. A chtype carries the attributes with the
  // character, so comparing these compares both.
  std::vector<chtype> mCells;
  int mRow = 0;
  int mColumn = 0;
  bool operator==(const Shown_c& other) const {
    return mCells == other.mCells && mRow == other.mRow && mColumn == other.mColumn;
  }
};

// A screen filled with rows of letters, the cursor at (row, column) and
// underline set; then draw; then what it shows.
Shown_c After(int row, int column, const std::function<void(TestScreen_c&)>& draw) {
  // A new screen for each call, so that two drawings start from the same state and may be
  // compared.
  TestScreen_c screen(80, 25);
  screen.FillRows();
  // A draw function may replace this with its own attributes, as the test of blanks does.
  screen.Window().AttrSet(A_UNDERLINE);
  // Move takes the column first, the reverse of this function's parameters.
  screen.Window().Move(column, row);
  draw(screen);
  Shown_c shown;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      shown.mCells.push_back(screen.CellAt(r, c));
    }
  }
  shown.mRow = screen.CursorRow();
  shown.mColumn = screen.CursorColumn();
  return shown;
}

// Plain text as hosts send it: lines of 0 to 170 characters (so some wrap,
// some exactly fill a row), ended by CR LF, LF or CR, and runs of line feeds.
std::string RandomPlainText(std::mt19937& random, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    // One line in six is exactly 80 long, which a plain draw from 0 to 170 would seldom give.
    const unsigned length = random() % 6 == 0 ? 80 : random() % 171;
    for (unsigned i = 0; i < length; ++i) {
      // Gives 0x20 to 0x7E, the printable characters that count as plain; 0x7F would end a run.
      text += static_cast<char>(0x20 + random() % 0x5F);
    }
    const unsigned end = random() % 10;
    text += end < 6 ? "\r\n" : end < 8 ? "\n" : end < 9 ? "\r" : "\n\n\n\n";
  }
  // The loop stops at or past size, so this only cuts. The cut may fall inside a line or between a
  // CR and its LF.
  text.resize(size);
  return text;
}

TEST(PlainText, RunsInRandomPiecesDrawWhatByteByByteDraws) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round
  // repeats. One more or one fewer draw from random changes all the later rounds.
  std::mt19937 random(20270102);
  for (const bool wyse50 : {true, false}) {
    for (int round = 0; round < 12; ++round) {
      const std::string text = RandomPlainText(random, 500 + random() % 6000);
      const int row = static_cast<int>(random() % 25);
      const int column = static_cast<int>(random() % 80);
      const Shown_c byByte = After(row, column, [&](TestScreen_c& screen) {
        LoopbackLink_c link;
        Wyse50Emulator_c emulator;
        std::string pending;
        for (char byte : text) {
          // Without the Wyse-50 the emulator is not asked at all. With it, a byte that OnReceive
          // does not take is drawn here, so this is the slow path that the runs have to match.
          if (!wyse50 || !emulator.OnReceive(byte, pending, screen.Window(), link.mLink)) {
            screen.Window().DrawReceived(static_cast<unsigned char>(byte));
          }
        }
      });
      const Shown_c inRuns = After(row, column, [&](TestScreen_c& screen) {
        for (std::size_t done = 0; done < text.size();) {
          // Pieces of 1 to 3000 bytes, cut to what is left. Some are long enough to scroll the
          // whole screen away and others may part a CR from its LF, so state has to carry over
          // between calls.
          const std::size_t piece = std::min<std::size_t>(text.size() - done, 1 + random() % 3000);
          DrawPlainText(Bytes(text) + done, piece, screen.Window(), wyse50);
          done += piece;
        }
      });
      EXPECT_TRUE(byByte == inRuns)
          << (wyse50 ? "wy50" : "none") << " round " << round << " from " << row << "," << column;
    }
  }
}

TEST(PlainText, BlanksAndDeletedRowsAsCellByCellDrawingWould) {
  for (const chtype attributes : {A_NORMAL, A_UNDERLINE | A_BLINK}) {
    // From row 3, column 10 only 70 cells are left in the row, so 80 blanks run past its end. From
    // row 24, column 79 a single cell is left on the whole screen.
    for (const std::pair<int, int>& place :
         {std::pair<int, int>{3, 10}, {24, 0}, {24, 79}, {0, 79}}) {
      const int row = place.first;
      const int column = place.second;
      const auto drawn = [&](const std::function<void(Window_c&)>& draw) {
        return After(row, column, [&](TestScreen_c& screen) {
          // Replaces the underline set by After, so blanks are compared both with and without
          // attributes.
          screen.Window().AttrSet(attributes);
          draw(screen.Window());
        });
      };
      EXPECT_TRUE(drawn([](Window_c& w) {
                    for (int i = 0; i < 80; ++i) {
                      w.DrawCell(' ');
                    }
                  }) == drawn([](Window_c& w) { w.DrawBlanks(80); }))
          << "blanks from " << row << "," << column;
      EXPECT_TRUE(
          drawn([&](Window_c& w) {
            // The rows below move up by one: deleting row 3 copies the 21 rows 4 to 24 onto 3 to
            // 23. The last row has none below it, and the copy would be 0 rows high.
            if (row < 24) {
              w.CopyRegion(CellPosition{0, row + 1}, CellPosition{0, row}, CellSize{80, 24 - row});
            }
            w.BlankRow(24, 0);
          }) == drawn([&](Window_c& w) { w.DeleteRow(row); }))
          << "row " << row << " deleted, attributes " << attributes;
    }
  }
}

} // namespace
