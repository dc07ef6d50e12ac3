// The curses facade on a real curses screen (a pseudo-terminal), read back
// through curses.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "TestTerminal.h"
#include "support/Exceptions.h"

namespace {

std::string ThrownText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Generic_x& e) {
    return e.what();
  }
  return "";
}

// The process goes on: the connection ends as for every screen failure, with
// the log kept and the message where the loop prints it.
TEST(Screen, ATerminalCursesCannotOpenThrows) {
  const std::string saved = std::getenv("TERM");
  setenv("TERM", "no-such-terminal", 1);
  EXPECT_EQ(ThrownText([] { TestScreen_c screen(80, 25); }),
            "Error opening terminal: no-such-terminal.");
  setenv("TERM", saved.c_str(), 1);
  TestScreen_c screen(80, 25);
  EXPECT_EQ(getmaxx(screen.Curses()), 80);
}

TEST(Screen, OpensInTheModesTheTerminalReliesOn) {
  TestScreen_c screen(80, 25);
  EXPECT_EQ(getmaxx(screen.Curses()), 80);
  EXPECT_EQ(getmaxy(screen.Curses()), 25);
  EXPECT_TRUE(is_scrollok(screen.Curses()));
  EXPECT_TRUE(is_nodelay(screen.Curses()));
  EXPECT_FALSE(is_keypad(screen.Curses()));
  EXPECT_EQ(wgetch(screen.Curses()), ERR); // no key waiting, no wait
}

TEST(Screen, MoveAtTheCornersAndJustOutside) {
  TestScreen_c screen(80, 25);
  Window_c& window = screen.Window();
  const std::pair<int, int> inside[] = {{0, 0}, {79, 0}, {0, 24}, {79, 24}};
  for (const auto& [column, row] : inside) {
    window.Move(column, row);
    EXPECT_EQ(screen.CursorColumn(), column);
    EXPECT_EQ(screen.CursorRow(), row);
  }
  window.Move(5, 6);
  const std::pair<int, int> outside[] = {{80, 0}, {0, 25}, {-1, 0}, {0, -1}, {80, 25}};
  for (const auto& place : outside) {
    EXPECT_EQ(ThrownText([&] { window.Move(place.first, place.second); }), "Move failed");
    EXPECT_EQ(screen.CursorColumn(), 5);
    EXPECT_EQ(screen.CursorRow(), 6);
  }
}

TEST(Screen, ClearBlanksAndHomes) {
  TestScreen_c screen(80, 25);
  screen.FillRows();
  screen.Window().Move(40, 10);
  screen.Window().Clear();
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorColumn(), 0);
  EXPECT_EQ(screen.RowText(10), std::string(80, ' '));
  EXPECT_TRUE(is_cleared(screen.Curses())); // the next refresh repaints everything
  screen.Window().Refresh();
}

TEST(Screen, ScrollMovesUpAndFailsWithScrollingOff) {
  TestScreen_c screen(80, 25);
  screen.FillRows();
  screen.Window().Move(7, 24);
  screen.Window().Scroll();
  EXPECT_EQ(screen.RowText(0), std::string(80, 'B'));
  EXPECT_EQ(screen.RowText(23), std::string(80, 'Y'));
  EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
  EXPECT_EQ(screen.CursorColumn(), 7);
  EXPECT_EQ(screen.CursorRow(), 24);

  screen.Window().SetScrolling(false);
  EXPECT_EQ(ThrownText([&] { screen.Window().Scroll(); }), "Scroll failed");
}

// Copies that overlap their source read every cell before writing any, and
// leave the cursor where it was.
TEST(Screen, CopyRegionReadsBeforeItWrites) {
  const std::string filled = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  struct Case {
    const char* mWhat;
    CellPosition mFrom;
    CellPosition mTo;
    CellSize mSize;
    // Each row's letter afterwards, and the cells of row 0 that change.
    std::string mRows;
    std::string mRowZero;
  } cases[] = {
      {"up by one row",
       {0, 1},
       {0, 0},
       {80, 24},
       "BCDEFGHIJKLMNOPQRSTUVWXYY",
       std::string(80, 'B')},
      {"right by two cells", {0, 0}, {2, 0}, {4, 1}, filled, "ababcd" + std::string(74, 'A')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mWhat);
    TestScreen_c screen(80, 25);
    screen.FillRows();
    screen.WriteAt(0, 0, "abcdef");
    screen.Window().Move(33, 12);
    screen.Window().CopyRegion(c.mFrom, c.mTo, c.mSize);
    EXPECT_EQ(screen.RowText(0), c.mRowZero);
    for (int row = 1; row < 25; ++row) {
      EXPECT_EQ(screen.RowText(row), std::string(80, c.mRows[static_cast<std::size_t>(row)]))
          << row;
    }
    EXPECT_EQ(screen.CursorColumn(), 33);
    EXPECT_EQ(screen.CursorRow(), 12);
  }
}

TEST(Screen, CopyRegionAddsTheWindowAttributesAndKeepsTheCells) {
  TestScreen_c screen(80, 25);
  screen.WriteAt(3, 0, "xy");
  screen.Window().Move(2, 3);
  screen.Window().DrawCell('z');
  screen.Window().AttrSet(A_REVERSE);
  screen.Window().CopyRegion(CellPosition{0, 3}, CellPosition{0, 4}, CellSize{3, 1});
  EXPECT_EQ(screen.RowText(4).substr(0, 3), "xyz");
  for (int column = 0; column < 3; ++column) {
    EXPECT_TRUE(screen.CellAt(4, column) & A_REVERSE) << column;
    EXPECT_FALSE(screen.CellAt(3, column) & A_REVERSE) << column;
  }
}

// Whole-row copies and blanks must leave exactly the cells that drawing cell
// by cell leaves: Latin-1 and line-drawing cells, C1 bytes shown as two
// cells, attributes of their own and the window's added on top.
TEST(Screen, RowCopiesAndBlanksEqualDrawingCellByCell) {
  TestScreen_c screen(80, 25);
  Window_c& window = screen.Window();
  window.Move(0, 2);
  const chtype drawn[] = {'a',  0xE9 | A_UNDERLINE,     NCURSES_ACS('q'), 0x9B, ' ' | A_REVERSE,
                          0xFF, 'z' | A_BLINK | A_INVIS};
  for (const chtype cell : drawn) {
    window.DrawCell(cell);
  }
  window.AttrSet(A_UNDERLINE);
  window.Move(40, 9);
  window.CopyRegion(CellPosition{0, 2}, CellPosition{0, 4}, CellSize{80, 1});
  window.BlankRow(6, 30);
  EXPECT_EQ(screen.CursorRow(), 9);
  EXPECT_EQ(screen.CursorColumn(), 40);
  // The same, a cell at a time.
  for (int column = 0; column < 80; ++column) {
    window.Move(column, 5);
    window.DrawCell(screen.CellAt(2, column));
  }
  screen.Window().SetScrolling(false);
  window.Move(30, 7);
  for (int column = 30; column < 80; ++column) {
    window.DrawCell(' ');
  }
  for (int column = 0; column < 80; ++column) {
    for (const auto& rows : {std::make_pair(4, 5), std::make_pair(6, 7)}) {
      const WideCell_c whole = screen.WideCellAt(rows.first, column);
      const WideCell_c single = screen.WideCellAt(rows.second, column);
      EXPECT_EQ(whole.mCharacter, single.mCharacter) << rows.first << "," << column;
      EXPECT_EQ(whole.mAttributes, single.mAttributes) << rows.first << "," << column;
    }
  }
  EXPECT_EQ(screen.WideCellAt(4, 1).mCharacter, L'\u00e9');
  EXPECT_EQ(screen.WideCellAt(6, 29).mAttributes, A_NORMAL);
  EXPECT_EQ(screen.WideCellAt(6, 30).mAttributes, A_UNDERLINE);
}

TEST(Screen, CopyRegionOutsideTheWindowFailsBeforeWriting) {
  TestScreen_c screen(80, 25);
  screen.FillRows();
  EXPECT_EQ(ThrownText([&] {
              screen.Window().CopyRegion(CellPosition{0, 24}, CellPosition{0, 0}, CellSize{80, 2});
            }),
            "Move failed");
  EXPECT_EQ(screen.RowText(0), std::string(80, 'A'));
  EXPECT_EQ(ThrownText([&] { screen.Window().BlankRow(25, 0); }), "Move failed");
  EXPECT_EQ(ThrownText([&] { screen.Window().BlankRow(0, 80); }), "Move failed");
}

TEST(Screen, AttrSetKeepsOnlyAttributeBits) {
  TestScreen_c screen(80, 25);
  screen.Window().AttrSet(A_UNDERLINE | 'Q');
  EXPECT_EQ(screen.Attributes(), static_cast<chtype>(A_UNDERLINE));
  EXPECT_EQ(ThrownText([] { Window_c(nullptr).AttrSet(A_REVERSE); }), "AttrSet failed");
}

TEST(Screen, EveryOperationFailsWithoutAWindow) {
  TestScreen_c screen(80, 25);
  const Window_c none(nullptr);
  EXPECT_EQ(ThrownText([&] { none.Move(0, 0); }), "Move failed");
  EXPECT_EQ(ThrownText([&] { none.Clear(); }), "Clear failed");
  EXPECT_EQ(ThrownText([&] { none.Refresh(); }), "Refresh failed");
  EXPECT_EQ(ThrownText([&] { none.Scroll(); }), "Scroll failed");
}

struct DrawCase {
  const char* mName;
  std::vector<chtype> mCells;
  std::vector<std::pair<wchar_t, attr_t>> mExpected; // cells from column 0
};

TEST(Screen, DrawCellShowsEveryByteWithoutSwallowingTheNext) {
  const DrawCase cases[] = {
      {"letter", {'A'}, {{L'A', 0}}},
      {"latin-1 e acute", {0xE9, 'B'}, {{L'\u00e9', 0}, {L'B', 0}}},
      {"latin-1 y diaeresis", {0xFF}, {{L'\u00ff', 0}}},
      {"no-break space", {0xA0, 'x'}, {{L'\u00a0', 0}, {L'x', 0}}},
      {"C1 CSI then x", {0x9B, 'x'}, {{L'~', 0}, {L'[', 0}, {L'x', 0}}},
      {"C1 0x80", {0x80}, {{L'~', 0}, {L'@', 0}}},
      {"ESC", {0x1B, 'y'}, {{L'^', 0}, {L'[', 0}, {L'y', 0}}},
      {"DEL", {0x7F}, {{L'^', 0}, {L'?', 0}}},
      {"blinking latin-1", {0xE9 | A_BLINK}, {{L'\u00e9', A_BLINK}}},
      {"blinking C1", {0x9B | A_BLINK}, {{L'~', A_BLINK}, {L'[', A_BLINK}}},
  };
  for (const DrawCase& c : cases) {
    TestScreen_c screen(80, 25);
    for (chtype cell : c.mCells) {
      screen.Window().DrawCell(cell);
    }
    screen.Window().Refresh();
    EXPECT_EQ(screen.CursorColumn(), static_cast<int>(c.mExpected.size())) << c.mName;
    for (std::size_t i = 0; i < c.mExpected.size(); ++i) {
      const WideCell_c cell = screen.WideCellAt(0, static_cast<int>(i));
      EXPECT_EQ(cell.mCharacter, c.mExpected[i].first) << c.mName << " column " << i;
      EXPECT_EQ(cell.mAttributes & (A_BLINK | A_REVERSE), c.mExpected[i].second) << c.mName;
    }
    // No C1 byte ever reaches the terminal raw, nor as its UTF-8 form.
    screen.Close();
    const std::string output = screen.Terminal().Output();
    EXPECT_EQ(output.find('\x9b'), std::string::npos) << c.mName;
    EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << c.mName;
  }
}

TEST(Screen, LineDrawingCellIsStoredWithItsAttributes) {
  TestScreen_c screen(80, 25);
  screen.Window().DrawCell(ACS_ULCORNER | A_REVERSE);
  const chtype cell = screen.CellAt(0, 0);
  EXPECT_EQ(cell & (A_CHARTEXT | A_ALTCHARSET), ACS_ULCORNER & (A_CHARTEXT | A_ALTCHARSET));
  EXPECT_TRUE(cell & A_REVERSE);
  screen.Window().Refresh();
  screen.Close();
  // The corner goes out as the terminal's line-drawing glyph (or, where curses
  // prefers it, as the Unicode box-drawing character), never as a plain 'l'.
  const std::string output = screen.Terminal().Output();
  const std::size_t shift = output.find("\x1b(0");
  const bool asLineDrawing =
      shift != std::string::npos &&
      output.substr(shift, output.find("\x1b(B", shift) - shift).find('l') != std::string::npos;
  EXPECT_TRUE(asLineDrawing || output.find("\u250c") != std::string::npos) << output;
}

TEST(Screen, ResizeRefusesFewerThanTwoColumnsOrLines) {
  TestScreen_c screen(80, 25);
  EXPECT_EQ(ThrownText([&] { screen.Screen().Resize(1, 25); }), "Terminal resize failed");
  EXPECT_EQ(ThrownText([&] { screen.Screen().Resize(0, 25); }), "Terminal resize failed");
  EXPECT_EQ(ThrownText([&] { screen.Screen().Resize(80, 1); }), "Terminal resize failed");
  EXPECT_EQ(getmaxx(screen.Curses()), 80);
}

// The screen gets the size asked for, reduced to what the terminal has, and
// a terminal that took a request has its own size back after the close.
TEST(Screen, ResizeTakesWhatTheTerminalHasAndTheCloseGivesItBack) {
  struct Case {
    const char* mWhat;
    int mColumns, mLines;
    bool mObeys;
    int mWidth, mHeight;
    int mScreenColumns, mScreenLines;
  } cases[] = {
      {"smaller, the request ignored", 120, 30, false, 100, 25, 100, 25},
      {"larger, the request ignored", 80, 25, false, 132, 25, 80, 25},
      {"larger, the request taken", 80, 25, true, 132, 30, 132, 30},
      {"smaller, the request taken", 100, 30, true, 80, 25, 80, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mWhat);
    TestScreen_c screen(c.mColumns, c.mLines, c.mObeys);
    screen.Screen().Resize(c.mWidth, c.mHeight);
    EXPECT_EQ(getmaxx(screen.Curses()), c.mScreenColumns);
    EXPECT_EQ(getmaxy(screen.Curses()), c.mScreenLines);
    screen.Close();
    // Once the close's output is read, the terminal has taken every request.
    static_cast<void>(screen.Terminal().Output());
    EXPECT_EQ(screen.Terminal().Columns(), c.mColumns);
    EXPECT_EQ(screen.Terminal().Lines(), c.mLines);
  }
}

TEST(Screen, AShorterScreenNarrowsTheRegionAndTheCloseGivesTheWholeBack) {
  TestScreen_c screen(120, 30);
  screen.Screen().Resize(100, 25);
  // The terminal's scrolling region follows the smaller screen.
  EXPECT_NE(screen.Terminal().Output().find("\x1b[1;25r"), std::string::npos);
  screen.Close();
  const std::string output = screen.Terminal().Output();
  EXPECT_NE(output.find("\x1b[8;25;100t"), std::string::npos);
  // The terminal kept its size, so the close has nothing to ask for; it gives
  // the whole scrolling region back, in the form that means the whole screen
  // whatever size the terminal has by then.
  EXPECT_EQ(output.find("\x1b[8;30;120t"), std::string::npos);
  const std::size_t narrowed = output.rfind("\x1b[1;25r");
  const std::size_t numbered = output.rfind("\x1b[1;30r");
  EXPECT_NE(output.find("\x1b[r", narrowed), std::string::npos);
  EXPECT_TRUE(numbered == std::string::npos || numbered < narrowed);
}

TEST(Screen, WithoutAResizeTheCloseAsksTheTerminalForNothing) {
  TestScreen_c screen(80, 25);
  screen.Terminal().SetSize(90, 30); // the user resizes the window meanwhile
  screen.Close();
  EXPECT_EQ(screen.Terminal().Output().find("\x1b[8;"), std::string::npos);
}

TEST(Screen, EveryOpenStartsFresh) {
  {
    TestScreen_c first(80, 25);
    first.WriteAt(2, 2, "old");
    first.Window().AttrSet(A_REVERSE);
  }
  TestScreen_c second(80, 25);
  EXPECT_EQ(second.RowText(2), std::string(80, ' '));
  EXPECT_EQ(second.Attributes(), static_cast<chtype>(A_NORMAL));
}

TEST(Screen, TheCloseGivesBackEchoLineInputAndFlowControl) {
  TestTerminal_c terminal(80, 25);
  termios modes{};
  tcgetattr(terminal.SlaveFd(), &modes);
  modes.c_iflag |= IXON;
  tcsetattr(terminal.SlaveFd(), TCSANOW, &modes);
  ASSERT_TRUE(modes.c_lflag & ECHO);
  ASSERT_TRUE(modes.c_lflag & ICANON);
  {
    Screen_c screen;
    screen.GetWindow().Refresh();
    tcgetattr(terminal.SlaveFd(), &modes);
    EXPECT_FALSE(modes.c_lflag & ECHO);
    EXPECT_FALSE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ISIG); // cbreak keeps Ctrl-C a signal
    // Ctrl-S and Ctrl-Q are keys for the host while the screen is open.
    EXPECT_FALSE(modes.c_iflag & IXON);
    // A suspend and resume keeps them so.
    screen.Suspend();
    tcgetattr(terminal.SlaveFd(), &modes);
    EXPECT_TRUE(modes.c_iflag & IXON);
    screen.Resume();
    tcgetattr(terminal.SlaveFd(), &modes);
    EXPECT_FALSE(modes.c_iflag & IXON);
  }
  tcgetattr(terminal.SlaveFd(), &modes);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_iflag & IXON);
}

// A tab writes blanks to the next multiple of 8 and stops on the last column:
// it never wraps to the next row, nor scrolls on the bottom row. One that
// reaches the last column blanks it too.
TEST(Screen, ATabStopsOnTheLastColumn) {
  const std::pair<int, int> cases[] = {{0, 8},   {3, 8},   {71, 72}, {72, 79},
                                       {75, 79}, {78, 79}, {79, 79}};
  const std::string full(80, 'x');
  for (const int row : {5, 24}) {
    for (const auto& [from, to] : cases) {
      TestScreen_c screen(80, 25);
      screen.WriteAt(0, 0, "top");
      screen.WriteAt(row, 0, full.substr(0, 79));
      // The last column's cell, written without moving past it.
      screen.Window().CopyRegion(CellPosition{0, row}, CellPosition{79, row}, CellSize{1, 1});
      screen.Window().Move(from, row);
      screen.Window().DrawCell('\t');
      EXPECT_EQ(screen.CursorRow(), row) << from;
      EXPECT_EQ(screen.CursorColumn(), to) << from;
      EXPECT_EQ(screen.RowText(0).substr(0, 3), "top") << "scrolled from " << from;
      const int blankTo = to == 79 ? 80 : to;
      EXPECT_EQ(screen.RowText(row),
                full.substr(0, from) + std::string(blankTo - from, ' ') + full.substr(blankTo))
          << from;
    }
  }
}

// A received line feed goes to column 0 of the next row and erases nothing,
// so a line ended with CR LF stays; on the bottom row it scrolls.
TEST(Screen, AReceivedLineFeedKeepsTheRow) {
  TestScreen_c screen(80, 25);
  for (unsigned char byte : std::string("line\r\n")) {
    screen.Window().DrawReceived(byte);
  }
  EXPECT_EQ(screen.RowText(0).substr(0, 5), "line ");
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 0);
  screen.Window().Move(4, 24);
  screen.WriteAt(24, 0, "last");
  screen.Window().DrawReceived('\n');
  EXPECT_EQ(screen.RowText(23).substr(0, 4), "last");
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 0);
}

// What a second stop signal writes, from its handler, to put the terminal
// back: the modes from before the screen, the main screen, the whole
// scrolling region, the cursor and the size from before the request.
TEST(Screen, TheRescueWritesTheWayBack) {
  // A terminal that takes the size request gets its size back; one that
  // ignores it keeps its size, and gets its whole scrolling region back.
  const struct {
    bool mObeys;
    const char* mParts[3];
  } cases[] = {
      {true, {"\x1b[?1049l", "\x1b[?25h", "\x1b[8;25;80t"}},
      {false, {"\x1b[?1049l", "\x1b[?25h", "\x1b[r"}},
  };
  for (const auto& c : cases) {
    TestScreen_c screen(80, 25, c.mObeys);
    screen.Screen().Resize(80, 10);
    ASSERT_EQ(screen.Terminal().Lines(), c.mObeys ? 10 : 25);
    const std::size_t before = screen.Terminal().Output().size();
    RescueTerminal();
    const std::string written = screen.Terminal().Output().substr(before);
    for (const char* part : c.mParts) {
      EXPECT_NE(written.find(part), std::string::npos)
          << testing::PrintToString(part) << " in " << testing::PrintToString(written);
    }
    termios modes{};
    tcgetattr(screen.Terminal().SlaveFd(), &modes);
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    screen.Close();
    // Closed, there is nothing to rescue.
    const std::size_t closed = screen.Terminal().Output().size();
    RescueTerminal();
    EXPECT_EQ(screen.Terminal().Output().size(), closed);
  }
}

} // namespace
