// The screen's own cells against a real curses window: each case's
// operations go to the window (its grid, handed to curses as a frame) and,
// as curses' own calls, to a second curses window of the same size; every
// cell, its attributes and the cursor must then be the same in both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestTerminal.h"

namespace {

// The operations a case can ask for. Reference and Apply each switch over them without a default,
// so a new one needs a branch in both.
enum class Op {
  Move,
  Cell,
  Received,
  Text,
  Attr,
  Scroll,
  ScrollBy,
  Clear,
  Blank,
  Delete,
  Copy,
  Blanks,
  ScrollingOff
};

// One operation with the arguments it may need; the rest keep their defaults. Only Move and Blank
// read mColumn, and only Move, Blank, Delete and Copy read mRow.
struct Step_s {
  Op mOp;
  chtype mValue = 0; // the cell, the attributes, or a count
  int mColumn = 0;
  int mRow = 0;
  std::string mText = {};
};

// curses' own calls for one step, on the reference window: character output
// (waddch, wadd_wch for Latin-1, C1 codes as '~' and a character), the tab as
// this terminal has it (blanks to the next stop, stopping on the last
// column), the window's scroll, clear, delete and copy.
void Reference(WINDOW* window, const Step_s& step) {
  const int rows = getmaxy(window);
  const int columns = getmaxx(window);
  int row = getcury(window);
  int column = getcurx(window);
  // The window's attributes, for the calls below that write cells as given: waddchnstr and its
  // wide form do not merge them in, whereas waddch does.
  const chtype added = static_cast<chtype>(getattrs(window)) & A_ATTRIBUTES;
  switch (step.mOp) {
  case Op::Move:
    wmove(window, step.mRow, step.mColumn);
    return;
  case Op::Cell: {
    const chtype code = step.mValue & A_CHARTEXT;
    const chtype attributes = step.mValue & A_ATTRIBUTES;
    if (code == '\t' && (attributes & A_ALTCHARSET) == 0) {
      const int last = columns - 1;
      // From column 3 the next stop is 8; from column 33 of 40 it would be 40, which is held to
      // 39, the last column.
      const int stop = std::min((column / 8 + 1) * 8, last);
      if (stop == last) {
        // Blanks up to and including the last column, 7 of them from column 33. They are written
        // as a string because waddch on the last column would wrap the cursor, or scroll on the
        // bottom row.
        const std::vector<chtype> blanks(static_cast<std::size_t>(last - column + 1),
                                         ' ' | added | attributes);
        waddchnstr(window, blanks.data(), static_cast<int>(blanks.size()));
        wmove(window, row, last);
      } else {
        for (; column < stop; ++column) {
          waddch(window, ' ' | attributes);
        }
      }
    } else if (code < 0x80 || (attributes & A_ALTCHARSET) != 0) {
      waddch(window, step.mValue);
    } else if (code < 0xA0) {
      // For 0x9B this draws ~ and then 0x9B - 0x40 = 0x5B, the character [.
      waddch(window, '~' | attributes);
      waddch(window, (code - 0x40) | attributes);
    } else {
      // A Latin-1 code is also its Unicode number, so 0xE9 can be passed on unchanged as a wide
      // character.
      const wchar_t text[2] = {static_cast<wchar_t>(code), L'\0'};
      cchar_t wide;
      setcchar(&wide, text, attributes, 0, nullptr);
      wadd_wch(window, &wide);
    }
    return;
  }
  case Op::Received:
    // Nothing is erased, unlike waddch of a newline, which clears to the row's end. On the bottom
    // row scroll() returns OK only while scrolling is allowed; otherwise the cursor keeps its
    // column too.
    if (row + 1 < rows) {
      wmove(window, row + 1, 0);
    } else if (scroll(window) == OK) {
      wmove(window, row, 0);
    }
    return;
  case Op::Text:
  case Op::Blanks:
    // One waddch for each character lets curses wrap and scroll by itself. The cast to unsigned
    // char keeps a byte above 0x7F from being sign-extended into the attribute bits.
    for (std::size_t i = 0; i < (step.mOp == Op::Text ? step.mText.size() : step.mValue); ++i) {
      waddch(window, step.mOp == Op::Text ? static_cast<unsigned char>(step.mText[i]) : ' ');
    }
    return;
  case Op::Attr:
    wattrset(window, static_cast<int>(step.mValue));
    return;
  case Op::Scroll:
    scroll(window);
    return;
  case Op::ScrollBy:
    wscrl(window, static_cast<int>(step.mValue));
    return;
  case Op::Clear:
    wclear(window);
    return;
  case Op::Blank: {
    const std::vector<chtype> blanks(static_cast<std::size_t>(columns - step.mColumn), ' ' | added);
    mvwaddchnstr(window, step.mRow, step.mColumn, blanks.data(), static_cast<int>(blanks.size()));
    break;
  }
  case Op::Delete:
    // wdeleteln moves the rows as they are, which fits only while no attributes are set. With some
    // set, the rows below are moved up cell by cell with these added, and the freed bottom row is
    // filled with blanks carrying them.
    if (added == 0) {
      wmove(window, step.mRow, 0);
      wdeleteln(window);
      break;
    }
    // Going downwards, each row is read before it is overwritten. When the bottom row itself is
    // deleted the loop does nothing and only the blanking below remains.
    for (int moved = step.mRow; moved + 1 < rows; ++moved) {
      for (int x = 0; x < columns; ++x) {
        cchar_t cell;
        mvwin_wch(window, moved + 1, x, &cell);
        wchar_t text[CCHARW_MAX + 1] = {};
        attr_t attributes = 0;
        short pair = 0;
        getcchar(&cell, text, &attributes, &pair, nullptr);
        setcchar(&cell, text, attributes | added, pair, nullptr);
        mvwadd_wchnstr(window, moved, x, &cell, 1);
      }
    }
    {
      const std::vector<chtype> blanks(static_cast<std::size_t>(columns), ' ' | added);
      mvwaddchnstr(window, rows - 1, 0, blanks.data(), columns);
    }
    break;
  case Op::Copy: {
    // Row mRow's first mValue cells onto the row below, with the attributes.
    std::vector<cchar_t> cells(step.mValue);
    for (int x = 0; x < static_cast<int>(step.mValue); ++x) {
      mvwin_wch(window, step.mRow, x, &cells[static_cast<std::size_t>(x)]);
      wchar_t text[CCHARW_MAX + 1] = {};
      attr_t attributes = 0;
      short pair = 0;
      getcchar(&cells[static_cast<std::size_t>(x)], text, &attributes, &pair, nullptr);
      setcchar(&cells[static_cast<std::size_t>(x)], text, attributes | added, pair, nullptr);
    }
    mvwadd_wchnstr(window, step.mRow + 1, 0, cells.data(), static_cast<int>(step.mValue));
    break;
  }
  case Op::ScrollingOff:
    scrollok(window, FALSE);
    return;
  }
  // Blank, Delete and Copy end here, where the cursor goes back to where the step found it, as the
  // window's own versions are expected to leave it. The other operations have returned with the
  // cursor curses gave them.
  wmove(window, row, column);
}

// The same step on the window under test. Received is given a line feed here, the one received
// byte that Reference models.
void Apply(const Window_c& window, const Step_s& step) {
  switch (step.mOp) {
  case Op::Move:
    window.Move(step.mColumn, step.mRow);
    return;
  case Op::Cell:
    window.DrawCell(step.mValue);
    return;
  case Op::Received:
    window.DrawReceived('\n');
    return;
  case Op::Text:
    window.DrawText(reinterpret_cast<const unsigned char*>(step.mText.data()),
                    static_cast<std::int32_t>(step.mText.size()));
    return;
  case Op::Blanks:
    window.DrawBlanks(static_cast<std::int32_t>(step.mValue));
    return;
  case Op::Attr:
    window.AttrSet(step.mValue);
    return;
  case Op::Scroll:
    window.Scroll();
    return;
  case Op::ScrollBy:
    window.ScrollBy(static_cast<std::int32_t>(step.mValue));
    return;
  case Op::Clear:
    window.Clear();
    return;
  case Op::Blank:
    window.BlankRow(step.mRow, step.mColumn);
    return;
  case Op::Delete:
    window.DeleteRow(step.mRow);
    return;
  case Op::Copy:
    window.CopyRegion(CellPosition{0, step.mRow}, CellPosition{0, step.mRow + 1},
                      CellSize{static_cast<std::int32_t>(step.mValue), 1});
    return;
  case Op::ScrollingOff:
    window.SetScrolling(false);
    return;
  }
}

Step_s MoveTo(int column, int row) {
  return Step_s{Op::Move, 0, column, row};
}
Step_s Cell(chtype cell) {
  return Step_s{Op::Cell, cell};
}
Step_s Text(const std::string& text) {
  return Step_s{Op::Text, 0, 0, 0, text};
}
// For example, Of(Op::Blank, 0, 10, 2) blanks row 2 from column 10 on, and Of(Op::Copy, 40, 0, 0)
// copies 40 cells of row 0 to row 1.
Step_s Of(Op op, chtype value = 0, int column = 0, int row = 0) {
  return Step_s{op, value, column, row};
}

// Rows 0 to 5 with a letter each, the last cells included, and some
// attributes: something for every operation to move or keep.
std::vector<Step_s> Filled() {
  std::vector<Step_s> steps;
  for (int row = 0; row < 6; ++row) {
    steps.push_back(MoveTo(0, row));
    steps.push_back(Of(Op::Attr, row % 2 ? A_UNDERLINE : A_NORMAL));
    // The 39 letters on 40 columns end with the cursor on column 39, without a wrap.
    steps.push_back(Text(std::string(39, static_cast<char>('a' + row))));
  }
  steps.push_back(Of(Op::Attr, A_NORMAL));
  return steps;
}

TEST(Grid, EveryOperationLeavesTheCellsCursesWould) {
  const chtype kAcs = NCURSES_ACS('q');
  // The steps run after Filled() on a screen of 40 by 10, so (39, 9) is the bottom right cell,
  // where wrapping turns into scrolling. From (38, 2), x and y take the last two cells of row 2
  // and z starts row 3. The scroll by 40 goes well past the 10 rows.
  const struct {
    const char* mName;
    std::vector<Step_s> mSteps;
  } cases[] = {
      {"text wraps after the last column", {MoveTo(38, 2), Cell('x'), Cell('y'), Cell('z')}},
      {"the bottom row scrolls", {MoveTo(39, 9), Cell('x'), Cell('y')}},
      {"scrolling off: the cursor stays on the last column",
       {Of(Op::ScrollingOff), MoveTo(39, 9), Cell('x'), Cell('y')}},
      {"a newline erases to the row's end", {MoveTo(5, 1), Cell('\n'), Cell('n')}},
      {"a newline on the bottom row scrolls", {MoveTo(5, 9), Cell('\n')}},
      {"a newline with scrolling off", {Of(Op::ScrollingOff), MoveTo(5, 9), Cell('\n')}},
      {"CR, BS and BS at column 0", {MoveTo(5, 3), Cell('\r'), Cell('\b'), Cell('q')}},
      {"control codes as ^X", {MoveTo(37, 2), Cell(0x01), Cell(0x7F), Cell(0x1B)}},
      {"C1 codes as ~ and a character", {MoveTo(2, 2), Cell(0x9B), Cell(0x80 | A_REVERSE)}},
      {"Latin-1 characters", {MoveTo(38, 4), Cell(0xE9 | A_UNDERLINE), Cell(0xFF), Cell(0xA0)}},
      {"line drawing and attributes",
       {Of(Op::Attr, A_REVERSE), MoveTo(1, 1), Cell(kAcs), Cell(kAcs | A_BLINK), Cell('k')}},
      {"a tab to the next stop and at the row's end",
       {MoveTo(3, 1), Cell('\t'), Cell('t'), MoveTo(33, 2), Cell('\t' | A_BLINK), Cell('\t')}},
      {"a tab on the last column of the bottom row", {MoveTo(39, 9), Cell('\t'), Cell('\t')}},
      {"a received line feed keeps the row", {MoveTo(7, 3), Of(Op::Received), Cell('r')}},
      {"a received line feed on the bottom row", {MoveTo(7, 9), Of(Op::Received)}},
      {"blanks drawn wrap", {MoveTo(30, 9), Of(Op::Attr, A_REVERSE), Of(Op::Blanks, 15)}},
      {"scrolls blank with the background",
       {Of(Op::Attr, A_REVERSE), Of(Op::Scroll), Of(Op::ScrollBy, 3), Of(Op::ScrollBy, 40)}},
      {"a clear blanks and homes", {Of(Op::Attr, A_BLINK), MoveTo(9, 9), Of(Op::Clear)}},
      {"a row blanked from a column",
       {MoveTo(4, 4), Of(Op::Blank, 0, 10, 2), Of(Op::Attr, A_REVERSE), Of(Op::Blank, 0, 39, 3)}},
      {"a row deleted without attributes", {MoveTo(3, 3), Of(Op::Delete, 0, 0, 2)}},
      {"a row deleted with attributes",
       {Of(Op::Attr, A_BLINK), MoveTo(3, 3), Of(Op::Delete, 0, 0, 1), Of(Op::Delete, 0, 0, 9)}},
      {"a copy with the attributes added",
       {MoveTo(0, 0), Cell(0xE9), Cell(kAcs), Of(Op::Attr, A_REVERSE), Of(Op::Copy, 40, 0, 0)}},
  };
  for (const auto& c : cases) {
    TestScreen_c screen(40, 10);
    WINDOW* reference = newwin(10, 40, 0, 0);
    ASSERT_NE(reference, nullptr);
    // A new curses window does not scroll until told to; the cases count on scrolling unless they
    // use ScrollingOff.
    scrollok(reference, TRUE);
    std::vector<Step_s> steps = Filled();
    steps.insert(steps.end(), c.mSteps.begin(), c.mSteps.end());
    for (const Step_s& step : steps) {
      Apply(screen.Window(), step);
      Reference(reference, step);
    }
    // The steps worked on the window's grid; Present hands it to curses as a frame, so it has to
    // come before the cells are read back.
    screen.Window().Present();
    EXPECT_EQ(screen.CursorRow(), getcury(reference)) << c.mName;
    EXPECT_EQ(screen.CursorColumn(), getcurx(reference)) << c.mName;
    for (int row = 0; row < 10; ++row) {
      for (int column = 0; column < 40; ++column) {
        const WideCell_c ours = screen.WideCellAt(row, column);
        cchar_t theirs;
        mvwin_wch(reference, row, column, &theirs);
        wchar_t text[CCHARW_MAX + 1] = {};
        attr_t attributes = 0;
        short pair = 0;
        getcchar(&theirs, text, &attributes, &pair, nullptr);
        EXPECT_EQ(ours.mCharacter, text[0]) << c.mName << " at " << row << "," << column;
        EXPECT_EQ(ours.mAttributes, attributes) << c.mName << " at " << row << "," << column;
      }
    }
    // The attributes set for later drawing have to match as well, not only those in the cells.
    EXPECT_EQ(screen.Attributes(), static_cast<chtype>(getattrs(reference))) << c.mName;
    delwin(reference);
  }
}

} // namespace
