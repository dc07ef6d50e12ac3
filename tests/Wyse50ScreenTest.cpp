// The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50) on a real curses
// screen: each row of the table is bytes in, from a cursor position, and
// the cursor, the rows and the bytes sent to the host afterwards; then the
// attributes, protection and graphics, and the rule that nothing ends the
// connection.
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "EmulatorFixture.h"
#include "emul/Wyse50Emulator.h"
#include "emul/Wyse50Sequences.h"

namespace {

const std::string ESC = "\x1b";

struct RowStart_s {
  int mRow;
  std::string mStart; // the row's first characters
};

struct ScreenCase_s {
  const char* mName;
  bool mFill; // every row r holds the letter 'A' + r
  int mRow;
  int mColumn;
  std::string mInput;
  int mRowAfter;
  int mColumnAfter;
  std::vector<RowStart_s> mRows;
  std::string mSent;
};

class Wyse50ScreenTest : public EmulatorFixture {
protected:
  void Run(const ScreenCase_s& c) {
    SCOPED_TRACE(c.mName);
    mEmulator.OnConnect();
    mPending.clear();
    mScreen.Window().SetScrolling(true);
    mScreen.Window().SetWriteState(0);
    mScreen.Window().AttrSet(A_NORMAL);
    mScreen.Window().Clear();
    if (c.mFill) {
      mScreen.FillRows();
    }
    mScreen.Window().Move(c.mColumn, c.mRow);
    const std::string results = Feed(mEmulator, c.mInput);
    EXPECT_EQ(results.find('X'), std::string::npos) << mError;
    EXPECT_EQ(mPending, "");
    EXPECT_EQ(mScreen.CursorRow(), c.mRowAfter);
    EXPECT_EQ(mScreen.CursorColumn(), c.mColumnAfter);
    for (const RowStart_s& row : c.mRows) {
      EXPECT_EQ(mScreen.RowText(row.mRow).substr(0, row.mStart.size()), row.mStart)
          << "row " << row.mRow;
    }
    EXPECT_EQ(Received(), c.mSent);
  }

  Wyse50Emulator_c mEmulator{true};
};

TEST_F(Wyse50ScreenTest, EachSequenceActsAsAWyse50) {
  const ScreenCase_s cases[] = {
      // Addressing and reports.
      {"ESC = outside the window goes to the nearest cell",
       false,
       0,
       0,
       ESC + "=\x7f\x7f",
       24,
       79,
       {},
       ""},
      {"ESC - n r c", false, 0, 0, ESC + "-0%*", 5, 10, {}, ""},
      {"ESC a rr R ccc C, from 1", false, 0, 0, ESC + "a12R045C", 11, 44, {}, ""},
      {"ESC a beyond the window", false, 0, 0, ESC + "a99R200C", 24, 79, {}, ""},
      {"ESC a that is no address is dropped", false, 3, 3, ESC + "aRxC", 3, 3, {}, ""},
      {"ESC / reports segment, row and column", false, 5, 10, ESC + "/", 5, 10, {}, "0%*\r"},
      {"ESC b reports by numbers", false, 11, 44, ESC + "b", 11, 44, {}, "12R045C"},
      {"ESC ? as the default", false, 5, 10, ESC + "?", 5, 10, {}, "%*\r"},
      {"ENQ without an answerback: nothing", false, 0, 0, "\x05", 0, 0, {}, ""},
      {"ESC M reports the character at the cursor", true, 2, 7, ESC + "M", 2, 7, {}, "C"},
      {"ESC 4 sends the row's unprotected text up to the cursor",
       false,
       0,
       0,
       "ab" + ESC + ")PR" + ESC + "(cd  " + ESC + "4",
       0,
       8,
       {},
       "ab  cd\r"},
      {"ESC 6 sends all of the row",
       false,
       0,
       0,
       "ab" + ESC + ")PR" + ESC + "(cd  x\x08" + ESC + "6",
       0,
       8,
       {},
       "abPRcd\r"},
      {"ESC 5 sends the page's unprotected text, rows apart by US",
       false,
       0,
       0,
       "top\r\n" + ESC + ")X" + ESC + "(y" + ESC + "5",
       1,
       2,
       {},
       "top\x1f y\r"},
      {"ESC 7 sends all of the page",
       false,
       0,
       0,
       "top\r\n\nz" + ESC + "7",
       2,
       1,
       {},
       "top\x1f\x1fz\r"},
      {"ESC x 1 r splits, ESC x 0 joins: the page cleared each time",
       true,
       5,
       5,
       ESC + "x1(" + "a" + ESC + "x0",
       0,
       0,
       {{0, "   "}, {8, "   "}},
       ""},
      {"ESC S and ESC s: no message on the page",
       false,
       0,
       0,
       "ab" + ESC + "S" + ESC + "s",
       0,
       2,
       {},
       "\r\r"},
      // Editing.
      {"ESC Q inserts a blank at the cursor", true, 1, 2, ESC + "Q", 1, 2, {{1, "BB BBB"}}, ""},
      {"ESC W deletes the character at the cursor",
       false,
       0,
       0,
       "abcd\r\x0c" + ESC + "W",
       0,
       1,
       {{0, "acd "}},
       ""},
      {"insert mode moves the row right",
       false,
       0,
       0,
       "abc\r" + ESC + "qXY" + ESC + "rZ",
       0,
       3,
       {{0, "XYZbc "}},
       ""},
      {"ESC E inserts a line",
       true,
       3,
       5,
       ESC + "E",
       3,
       0,
       {{2, "CCC"}, {3, "   "}, {4, "DDD"}, {24, "XXX"}},
       ""},
      {"ESC R deletes one", true, 3, 5, ESC + "R", 3, 5, {{3, "EEE"}, {24, "   "}}, ""},
      {"ESC j goes up", false, 4, 6, ESC + "j", 3, 6, {}, ""},
      {"ESC j on row 0 moves the rows down",
       true,
       0,
       6,
       ESC + "j",
       0,
       6,
       {{0, "   "}, {1, "AAA"}},
       ""},
      {"ESC Y erases to the end of the page",
       true,
       3,
       5,
       ESC + "Y",
       3,
       5,
       {{2, "CCC"}, {3, "DDDDD   "}, {4, "   "}, {24, "   "}},
       ""},
      {"ESC T and ESC t erase to the end of the row",
       true,
       3,
       5,
       ESC + "T" + ESC + "t",
       3,
       5,
       {{3, "DDDDD   "}, {4, "EEE"}},
       ""},
      // Tabs.
      {"HT goes to the next stop and writes nothing",
       true,
       1,
       2,
       "\t",
       1,
       8,
       {{1, "BBBBBBBBB"}},
       ""},
      {"stops set and cleared",
       false,
       0,
       0,
       ESC + "0\r\x0c\x0c\x0c" + ESC + "1\r\t" + ESC + "2\r\t",
       0,
       79,
       {},
       ""},
      {"ESC I goes back to the previous stop",
       false,
       0,
       20,
       ESC + "I" + ESC + "I" + ESC + "I",
       0,
       0,
       {},
       ""},
      {"ESC i as HT", false, 0, 3, ESC + "i", 0, 8, {}, ""},
      {"BS from column 0 to the previous row's end, from home to the bottom",
       false,
       1,
       0,
       "\b\b\b",
       0,
       77,
       {},
       ""},
      {"BS from home", false, 0, 0, "\b", 24, 79, {}, ""},
      {"VT from row 0 to the bottom row: ll is home and up",
       false,
       0,
       5,
       "\x1e\x0b\x0b",
       23,
       0,
       {},
       ""},
      {"FF stops on the last column", false, 0, 78, "\x0c\x0c", 0, 79, {}, ""},
      // What a window cannot show is taken, and the text after it drawn.
      {"the keyboard, the modes, the printer",
       false,
       0,
       0,
       ESC + "\"" + ESC + "#" + ESC + "B" + ESC + "C" + ESC + "Dh" + ESC + "<" + ESC + ">" + ESC +
           "N" + ESC + "O" + ESC + "k" + ESC + "l" + ESC + "@" + ESC + "P" + ESC + "L" + ESC + "p" +
           ESC + "x0" + ESC + "x1\x2c" + ESC + "A10" + "ok",
       0,
       2,
       {{0, "ok "}},
       ""},
      {"the status line, labels and keys",
       false,
       0,
       0,
       ESC + "Fmessage\r" + ESC + "z0label\r" + ESC + "z@F1\rdef\x7f" + ESC + "z\x7f" + ESC +
           "Z1x\r" + "ok",
       0,
       2,
       {{0, "ok "}},
       ""},
      {"a transparent print is not drawn",
       false,
       0,
       0,
       "a\x18printed" + ESC + "=  \x14" + "b" + ESC + "d#more\x14" + "c",
       0,
       3,
       {{0, "abc "}},
       ""},
      {"an undefined second byte: the ESC is dropped, the byte drawn",
       false,
       0,
       0,
       ESC + "$x",
       0,
       2,
       {{0, "$x "}},
       ""},
  };
  for (const ScreenCase_s& c : cases) {
    Run(c);
  }
}

TEST_F(Wyse50ScreenTest, WriteProtectShowsAndKeepsProtection) {
  // Protected text keeps the protect attribute it was written with, also
  // once an attribute cell restyles the page around it.
  Feed(mEmulator, "a" + ESC + ")" + "pq" + ESC + "(" + "b" + ESC + "`6" + ESC + ")" + "r" + ESC +
                      "`A" + "s" + ESC + "(" + "t");
  const struct {
    int mColumn;
    chtype mAttributes;
    bool mProtected;
  } cells[] = {{0, A_NORMAL, false}, {1, A_DIM, true},    {2, A_DIM, true},    {3, A_NORMAL, false},
               {4, A_REVERSE, true}, {5, A_NORMAL, true}, {6, A_NORMAL, false}};
  for (const bool restyled : {false, true}) {
    if (restyled) {
      Feed(mEmulator, ESC + "=+ " + ESC + "G8");
    }
    for (const auto& cell : cells) {
      const Cell_c stored = mScreen.Window().CellAt(cell.mColumn, 0);
      EXPECT_EQ(stored.mCell & A_ATTRIBUTES, cell.mAttributes) << cell.mColumn << restyled;
      EXPECT_EQ((stored.mState & kProtectedCell) != 0, cell.mProtected) << cell.mColumn;
    }
  }
  EXPECT_EQ(mScreen.RowText(0).substr(0, 8), "apqbrst ");
}

TEST_F(Wyse50ScreenTest, AnAttributeCellStylesWhatFollowsItUpToTheNext) {
  const auto attributes = [this](int column, int row) {
    return mScreen.Window().CellAt(column, row).mCell & A_ATTRIBUTES;
  };
  // Text, then an attribute cell before it: the text after the cell takes it.
  Feed(mEmulator, "abcdef" + ESC + "=  " + "x" + ESC + "G4");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 7), "x cdef ");
  EXPECT_EQ(mScreen.CursorColumn(), 2);
  EXPECT_EQ(attributes(0, 0), static_cast<chtype>(A_NORMAL));
  EXPECT_EQ(attributes(1, 0), static_cast<chtype>(A_NORMAL)); // the cell itself, blank
  EXPECT_EQ(attributes(2, 0), static_cast<chtype>(A_REVERSE));
  // Across rows, up to the next attribute cell; text written after it too.
  EXPECT_EQ(attributes(10, 5), static_cast<chtype>(A_REVERSE));
  Feed(mEmulator, ESC + "=\"*" + ESC + "G8" + "und");
  EXPECT_EQ(attributes(10, 1), static_cast<chtype>(A_REVERSE));
  EXPECT_EQ(attributes(11, 2), static_cast<chtype>(A_UNDERLINE));
  EXPECT_EQ(attributes(79, 24), static_cast<chtype>(A_UNDERLINE));
  // A character written over an attribute cell removes it.
  Feed(mEmulator, ESC + "=\"*" + "Z");
  EXPECT_EQ(attributes(11, 2), static_cast<chtype>(A_REVERSE));
  EXPECT_EQ(mScreen.RowText(2).substr(10, 4), "Zund");
  // A deleted row takes its attribute cell with it; a clear takes them all.
  Feed(mEmulator, ESC + "=  " + ESC + "R");
  EXPECT_EQ(attributes(11, 1), static_cast<chtype>(A_NORMAL));
  Feed(mEmulator, ESC + "=! " + ESC + "G2" + "\x1a" + "plain");
  EXPECT_EQ(attributes(2, 0), static_cast<chtype>(A_NORMAL));
  EXPECT_EQ(mScreen.RowText(0).substr(0, 6), "plain ");
}

TEST_F(Wyse50ScreenTest, ProtectModeSkipsAndSparesProtectedCells) {
  const auto isProtected = [this](int column, int row) {
    return (mScreen.Window().CellAt(column, row).mState & kProtectedCell) != 0;
  };
  // A form: protected labels, then protect mode; writes skip the labels.
  Feed(mEmulator, "\x0c\x0c" + ESC + ")" + "ab" + ESC + "(" + ESC + "&" + "\x1e" + "xyzw");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 7), "xyabzw ");
  // The clears and erases spare them; the screen does not scroll.
  Feed(mEmulator, "\x1a");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 5), "  ab ");
  EXPECT_EQ(mScreen.CursorColumn(), 0);
  Feed(mEmulator, "123456" + ESC + "=  " + ESC + "T");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 7), "  ab   ");
  Feed(mEmulator, ESC + "=8 " + "bottom\n");
  EXPECT_EQ(mScreen.CursorRow(), 24);
  EXPECT_EQ(mScreen.RowText(24).substr(0, 6), "bottom");
  // ESC ! restyles the unprotected cells, ESC . blanks those of a code.
  Feed(mEmulator, "\x1e" + std::string("cc") + ESC + "!4" + ESC + ".c");
  EXPECT_EQ(mScreen.Window().CellAt(6, 0).mCell & A_ATTRIBUTES, static_cast<chtype>(A_REVERSE));
  EXPECT_EQ(mScreen.Window().CellAt(2, 0).mCell & A_ATTRIBUTES, static_cast<chtype>(A_DIM));
  EXPECT_EQ(mScreen.RowText(0).substr(0, 4), "  ab");
  // Protect mode off: the screen scrolls again, and the clears take all.
  Feed(mEmulator, ESC + "'" + ESC + "=8 " + "\n");
  EXPECT_EQ(mScreen.RowText(23).substr(0, 6), "bottom");
  Feed(mEmulator, "\x1a");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 4), "    ");
  EXPECT_FALSE(isProtected(2, 0));
  // ESC , leaves every cell a protected blank; ESC * every cell blank.
  Feed(mEmulator, ESC + "&" + ESC + ",");
  EXPECT_TRUE(isProtected(0, 0));
  EXPECT_TRUE(isProtected(79, 24));
  Feed(mEmulator, "q\n");
  EXPECT_EQ(mScreen.CursorRow(), 1); // protect mode is off again
  Feed(mEmulator, ESC + "*");
  EXPECT_FALSE(isProtected(0, 0));
}

TEST_F(Wyse50ScreenTest, EnqIsAnsweredWithTheAnswerbackInOneWrite) {
  Wyse50Emulator_c answering(true, "ACME-7\r");
  EXPECT_EQ(Feed(answering, "\x05x\x05"), "TFT");
  EXPECT_EQ(Received(), "ACME-7\rACME-7\r");
  Wyse50Emulator_c byDefault;
  EXPECT_EQ(Feed(byDefault, "\x05"), "T");
  EXPECT_EQ(Received(), "");
}

// What the printer commands wrote, a file per job, once there are count
// files whose sizes add up to size (the commands run on their own, each
// job's as soon as it is complete; bounded).
std::multiset<std::string> Printed(const std::string& folder, std::size_t count, std::size_t size) {
  std::multiset<std::string> jobs;
  for (int attempt = 0; attempt < 500; ++attempt) {
    jobs.clear();
    std::size_t total = 0;
    if (DIR* listing = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
          std::ifstream in(folder + "/" + entry->d_name, std::ios::binary);
          jobs.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
          total += jobs.rbegin()->size();
        }
      }
      closedir(listing);
    }
    if (jobs.size() == count && total == size) {
      break;
    }
    usleep(10000);
  }
  return jobs;
}

TEST_F(Wyse50ScreenTest, PrintJobsGoToThePrinterCommandAndNeverTheScreen) {
  char folder[] = "/tmp/ravelterm-print-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  Wyse50Emulator_c printing(true, "", "cat > \"$(mktemp -p '" + std::string(folder) + "')\"");
  // A transparent print, a copy print (drawn too), and the page.
  Feed(printing, "a\x18secret" + ESC + "=  \x14" + "b\x12" + "copy\x14" + ESC + "P");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 8), "abcopy  ");
  const std::multiset<std::string> jobs = {"secret" + ESC + "=  ", "copy",
                                           "abcopy\n" + std::string(24, '\n')};
  printing.OnDisconnect();
  EXPECT_EQ(Printed(folder, 3, 10 + 4 + 31), jobs);
  EXPECT_EQ(printing.ClosingLines(), std::vector<std::string>{});
  // A command that fails says so; without one, the jobs are counted.
  Wyse50Emulator_c failing(true, "", "exit 3");
  Feed(failing, "\x18x\x14");
  failing.OnDisconnect();
  std::vector<std::string> said;
  for (int attempt = 0; attempt < 500 && said.empty(); ++attempt) {
    said = failing.ClosingLines();
    usleep(10000);
  }
  EXPECT_EQ(said, std::vector<std::string>{
                      "ravelterm: print job 1: the printer command (exit 3) ended with status 3"});
  Wyse50Emulator_c unset(true);
  Feed(unset, "\x18"
              "abc\x14" +
                  ESC + "dxde\x14");
  EXPECT_EQ(unset.ClosingLines(),
            std::vector<std::string>{"ravelterm: 2 print jobs (5 bytes) not printed: set "
                                     "RAVELTERM_PRINTER to a printer command (for example lp) "
                                     "to print them"});
  std::filesystem::remove_all(folder);
}

TEST_F(Wyse50ScreenTest, TheStatusLineAndTheLabelsShowBelowThePage) {
  mScreen.Window().SetOwnRows(Wyse50Screen_c::kOwnRows);
  EXPECT_EQ(mScreen.Window().Place().mRows, 24);
  // The message's first 45 characters, in reverse; the page scrolls and
  // clears above it.
  const std::string message = "ready: " + Rep('.', 40);
  Feed(mEmulator, ESC + "F" + message + "\r" + ESC + "=7 last\n" + ESC + "Fnow " + message + "\r");
  EXPECT_EQ(mScreen.RowText(22).substr(0, 5), "last ");
  EXPECT_EQ(mScreen.RowText(24), ("now " + message).substr(0, 45) + Rep(' ', 35));
  EXPECT_NE(mScreen.CellAt(24, 79) & A_REVERSE, 0u);
  Feed(mEmulator, "\x1a" + ESC + "*");
  EXPECT_EQ(mScreen.RowText(24).substr(0, 4), "now ");
  // Labels 0 and 7 (8 characters each), shown while the label line is on;
  // the shifted ones once one is set, up to ESC z DEL.
  const std::string labels = "Help     " + Rep(' ', 6 * 9) + "Exit now ";
  Feed(mEmulator, ESC + "z0Help\r" + ESC + "z7Exit now please\r" + ESC + "A10");
  EXPECT_EQ(mScreen.RowText(24).substr(0, 72), labels);
  Feed(mEmulator, ESC + "zPShifted\r");
  EXPECT_EQ(mScreen.RowText(24).substr(0, 9), "Shifted  ");
  Feed(mEmulator, ESC + "z\x7f");
  EXPECT_EQ(mScreen.RowText(24).substr(0, 72), labels);
  Feed(mEmulator, ESC + "A11");
  EXPECT_EQ(mScreen.RowText(24).substr(0, 4), "now ");
  EXPECT_EQ(mScreen.CursorRow(), 0);
  // A new connection starts with none of it.
  mEmulator.OnConnect();
  Feed(mEmulator, ESC + "A10");
  EXPECT_EQ(mScreen.RowText(24), Rep(' ', 80));
}

TEST_F(Wyse50ScreenTest, AProgrammedFunctionKeySendsWhatTheHostProgrammed) {
  Wyse50Emulator_c emulator(Wyse50Keyboard_c({{"kf1", "\x1bOP"}, {"kf2", "\x1bOQ"}}), true);
  std::string keys;
  const auto type = [&](const std::string& typed) {
    for (char key : typed) {
      emulator.OnKey(static_cast<unsigned char>(key), keys, mLink);
    }
  };
  // F1 sends its definition (CR and all), Shift-F1's (ESC z `) is apart; an
  // empty definition gives F1 its own code back; the next connection starts
  // with the keys' own codes.
  Feed(emulator, ESC + "z@LIST\rRUN\x7f" + ESC + "z`shifted\x7f");
  type("\x1bOP\x1bOQ\x1b[1;2P");
  EXPECT_EQ(Received(), "LIST\rRUN\x01"
                        "A\rshifted");
  Feed(emulator, ESC + "z@\x7f");
  type("\x1bOP");
  Feed(emulator, ESC + "Z@again\x7f");
  type("\x1bOP");
  emulator.OnConnect();
  type("\x1bOP");
  EXPECT_EQ(Received(), "\x01@\ragain\x01@\r");
  // Without the whole screen, ESC z ends nothing of the keys.
  Wyse50Emulator_c plain(Wyse50Keyboard_c(TerminalKeyStrings{{"kf1", "\x1bOP"}}));
  for (char key : std::string("\x1bOP")) {
    plain.OnKey(static_cast<unsigned char>(key), keys, mLink);
  }
  EXPECT_EQ(Received(), "\x01@\r");
}

TEST_F(Wyse50ScreenTest, MonitorModeShowsEveryByteUpToItsEnd) {
  // Control codes and sequences are shown, not acted on; ESC u or ESC X
  // ends it (and is shown too); ESC X outside it does nothing.
  Feed(mEmulator, ESC + "Ua\r\x1a" + ESC + "=!!b" + ESC + "uc");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 17), "a^M^Z^[=!!b^[uc  ");
  Feed(mEmulator, "\r" + ESC + "Ud" + ESC + "Xe\r");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 7), "d^[Xe^[");
  EXPECT_EQ(mScreen.CursorColumn(), 0);
  Feed(mEmulator, ESC + "X" + "f");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 2), "f^");
}

TEST_F(Wyse50ScreenTest, TheScreenOffShowsBlanksAndKeepsTheCells) {
  Feed(mEmulator, "kept" + ESC + "`8" + "more");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 9), "         ");
  EXPECT_EQ(mScreen.Window().CellAt(0, 0).mCell & A_CHARTEXT, static_cast<chtype>('k'));
  Feed(mEmulator, ESC + "`9");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 9), "keptmore ");
}

TEST(Wyse50ScreenWidth, TheHostsColumnsAreAskedOfTheTerminalAndThePageFollows) {
  // A terminal that takes the size asked for gets 132 columns and 80 again;
  // one that ignores the request keeps its 80, and so does the page.
  for (const bool obeys : {true, false}) {
    SCOPED_TRACE(obeys);
    TestScreen_c screen(80, 25, obeys);
    LoopbackLink_c loopback;
    Wyse50Emulator_c emulator(true);
    std::string pending;
    const auto feed = [&](const std::string& bytes) {
      for (char byte : bytes) {
        if (!emulator.OnReceive(byte, pending, screen.Window(), loopback.mLink)) {
          screen.Window().DrawReceived(static_cast<unsigned char>(byte));
        }
      }
    };
    feed("kept" + ESC + "`;" + ESC + "a01R132C");
    EXPECT_EQ(screen.Window().Place().mColumns, obeys ? 132 : 80);
    EXPECT_EQ(screen.Window().Place().mColumn, obeys ? 131 : 79);
    EXPECT_EQ(screen.RowText(0).substr(0, 4), "    ");
    feed(ESC + "`:");
    EXPECT_EQ(screen.Window().Place().mColumns, 80);
  }
}

TEST_F(Wyse50ScreenTest, GraphicsDrawTheGlyphsTheEntryNames) {
  // acsc: l (upper left) is 2, q (horizontal) is :, k (upper right) is 3.
  Feed(mEmulator, ESC + "H\x02" + "2::3" + ESC + "H\x03" + "2" + ESC + "H6");
  const chtype expected[] = {
      NCURSES_ACS('l'), NCURSES_ACS('q'), NCURSES_ACS('q'), NCURSES_ACS('k'), '2',
      NCURSES_ACS('x')};
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(mScreen.CellAt(0, column) & (A_CHARTEXT | A_ALTCHARSET),
              expected[column] & (A_CHARTEXT | A_ALTCHARSET))
        << column;
  }
}

TEST_F(Wyse50ScreenTest, NothingEndsTheConnectionAndEachConnectionStartsAfresh) {
  for (const Wyse50Tables_c* tables : {&kWyse50Screen}) {
    for (std::size_t i = 0; i < tables->mSelectorCount; ++i) {
      EXPECT_NE(tables->mSelectors[i].mKind, SequenceKind::Unsupported)
          << static_cast<int>(tables->mSelectors[i].mFirst);
    }
  }
  // Every selector with parameters, and a text that never ends.
  for (int selector = 0x20; selector < 0x100; ++selector) {
    const std::string results = Feed(mEmulator, ESC + std::string(1, static_cast<char>(selector)) +
                                                    "0" + "\x02" + "\r" + "0C\x7f\x14");
    EXPECT_EQ(results.find('X'), std::string::npos) << selector << ": " << mError;
    mPending.clear();
  }
  EXPECT_EQ(Feed(mEmulator, ESC + "F" + std::string(2000, 'x')).find('X'), std::string::npos);
  EXPECT_EQ(mPending.size() < kMaxSequenceText + 3, true);
  // Modes of one connection are not the next's.
  mPending.clear();
  Feed(mEmulator, ESC + "q" + ESC + "H\x02");
  mEmulator.OnConnect();
  mScreen.Window().Clear();
  Feed(mEmulator, "ab\r2");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 3), "2b ");
}

} // namespace
