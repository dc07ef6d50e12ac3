// The pass-through emulation takes nothing, so the loop's plain character
// output draws every byte.
#include "EmulatorFixture.h"

namespace {

class NullEmulatorTest : public EmulatorFixture {
protected:
  NullEmulator_c mEmulator;
};

TEST_F(NullEmulatorTest, ControlBytesGetCursesOwnTreatment) {
  EXPECT_EQ(Feed(mEmulator, "\x1b=  \x07"), "FFFFF");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 7), "^[=  ^G");
  EXPECT_EQ(mPending, "");

  // A line feed moves to the next row's start and leaves the row as it is
  // (curses' own would erase the rest of it).
  Feed(mEmulator, "\r\xe9\n");
  EXPECT_EQ(mScreen.CellAt(0, 0) & A_CHARTEXT, 0xE9u);
  EXPECT_EQ(mScreen.CellAt(0, 0) & (A_ATTRIBUTES & ~A_CHARTEXT), 0u);
  EXPECT_EQ(mScreen.RowText(0).substr(1), "[=  ^G" + Rep(' ', 73));
  EXPECT_EQ(mScreen.CursorRow(), 1);
  EXPECT_EQ(mScreen.CursorColumn(), 0);
  EXPECT_EQ(Received(), "");
}

TEST_F(NullEmulatorTest, APrintableByteOnTheLastCellScrolls) {
  mScreen.FillRows();
  mScreen.Window().Move(79, 24);
  Feed(mEmulator, "z");
  EXPECT_EQ(mScreen.RowText(23), Rep('Y', 79) + "z");
  EXPECT_EQ(mScreen.RowText(24), Rep(' ', 80));
  EXPECT_EQ(mScreen.CursorRow(), 24);
  EXPECT_EQ(mScreen.CursorColumn(), 0);
}

} // namespace
