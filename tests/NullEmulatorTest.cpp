// The pass-through emulation takes nothing, so the loop's plain character
// output draws every byte.
#include "EmulatorFixture.h"

namespace {

class NullEmulatorTest : public EmulatorFixture {
protected:
  NullEmulator_c mEmulator;
};

TEST_F(NullEmulatorTest, TakesNothingAndTouchesNothing) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
  }
  for (char byte : all) {
    std::string pending;
    Window_c window = mScreen.Window();
    EXPECT_FALSE(mEmulator.OnReceive(byte, pending, window, mLink));
    EXPECT_TRUE(pending.empty());
    std::string keyPending;
    EXPECT_FALSE(mEmulator.OnKey(static_cast<unsigned char>(byte), keyPending, mLink));
    EXPECT_TRUE(keyPending.empty());
  }
  EXPECT_EQ(mScreen.RowText(0), Rep(' ', 80));
  EXPECT_EQ(Received(0), "");
}

TEST_F(NullEmulatorTest, ControlBytesGetCursesOwnTreatment) {
  EXPECT_EQ(Feed(mEmulator, "\x1b=  \x07"), "FFFFF");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 7), "^[=  ^G");
  EXPECT_EQ(mPending, "");

  Feed(mEmulator, "\r\xe9\n");
  EXPECT_EQ(mScreen.CellAt(0, 0) & A_CHARTEXT, 0xE9u);
  EXPECT_EQ(mScreen.CellAt(0, 0) & (A_ATTRIBUTES & ~A_CHARTEXT), 0u);
  EXPECT_EQ(mScreen.RowText(0).substr(1), Rep(' ', 79)); // the line feed erased the row
  EXPECT_EQ(mScreen.CursorRow(), 1);
  EXPECT_EQ(mScreen.CursorColumn(), 0);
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
