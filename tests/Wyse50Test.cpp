// The Wyse-50 emulation on a real curses screen. Each row of a table is bytes
// in, from a cursor position, giving the result per byte, the pending text,
// the cursor, the rows and the bytes sent to the host afterwards.
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/read.hpp>
#include <set>

#include "EmulatorFixture.h"
#include "SegmentCount.h"
#include "emul/Wyse50Emulator.h"
#include "emul/Wyse50Sequences.h"

namespace {

// Kept as a std::string of its own so that + can join it to a literal. A hex escape also takes
// every hex digit that follows it, so "\x1bE" would be read as one oversized escape instead of ESC
// and E.
const std::string ESC = "\x1b";

// The expected text of one screen row, all 80 columns of it. Only the rows listed in a case are
// compared.
struct RowText {
  int mRow;
  std::string mText;
};

// One table row, with its starting state and what must hold after its bytes are fed. Rows count
// from 0 to 24 and columns from 0 to 79, and the row comes first here, while the window's Move
// takes the column first.
struct Case {
  const char* mName;
  bool mFill; // every row r holds the letter 'A' + r
  int mRow;
  int mColumn;
  std::string mInput;
  std::string mResults; // T taken, F not taken (then drawn as the loop does), X thrown
  // What is left of an unfinished sequence. A sequence that completes or is abandoned leaves it
  // empty; one that fails keeps its bytes, including the one that failed.
  std::string mPending;
  int mRowAfter;
  int mColumnAfter;
  std::vector<RowText> mRows;
  std::string mSent;
  std::string mError; // start of the exception's text
};

// googletest builds a new fixture for each TEST_F, but the cases of a table share one emulator,
// screen and link. A case must therefore not depend on the one before it, which Run sees to.
class Wyse50Test : public EmulatorFixture {
protected:
  // Brings the shared state to the case's starting point, feeds the bytes while standard output is
  // captured, then compares everything the case lists. mError is not reset here, although passing
  // cases follow failing ones in the tables, so Feed has to start with it empty.
  void Run(const Case& c) {
    SCOPED_TRACE(c.mName);
    // A failed sequence, or an ESC still waiting, leaves bytes pending. Without this the next case
    // would start in the middle of a sequence.
    mPending.clear();
    mScreen.Window().AttrSet(A_NORMAL);
    mScreen.Window().Clear();
    if (c.mFill) {
      mScreen.FillRows();
    }
    // Comes after the clear and the fill, so that neither of them decides where the case starts.
    mScreen.Window().Move(c.mColumn, c.mRow);
    testing::internal::CaptureStdout();
    const std::string results = Feed(mEmulator, c.mInput);
    // The capture ends before the first expectation, because googletest reports failures on
    // standard output too and they would be mixed into the text compared below.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(results, c.mResults);
    EXPECT_EQ(mPending, c.mPending);
    EXPECT_EQ(mScreen.CursorRow(), c.mRowAfter);
    EXPECT_EQ(mScreen.CursorColumn(), c.mColumnAfter);
    for (const RowText& row : c.mRows) {
      EXPECT_EQ(mScreen.RowText(row.mRow), row.mText) << "row " << row.mRow;
    }
    // Checked for each case, so an empty mSent also demands that the sequence sends nothing to the
    // host.
    EXPECT_EQ(Received(), c.mSent);
    // Only the start is compared, since an assertion's text goes on with a file and line. An empty
    // expectation matches any text this way, which is why the next check asks for an empty mError
    // separately.
    EXPECT_EQ(mError.substr(0, c.mError.size()), c.mError) << mError;
    if (c.mError.empty()) {
      EXPECT_EQ(mError, "");
    }
    // A failed assertion prints its own line; nothing else prints.
    if (c.mError.rfind("VORTAN_ASSERT", 0) == 0) {
      EXPECT_EQ(printed, mError + "\n");
      // The file name is checked but not the number after the colon, so moving code inside the
      // emulator does not break the tables.
      EXPECT_NE(mError.find("Wyse50Emulator.cpp:"), std::string::npos);
      EXPECT_NE(mError.find("(false failed)"), std::string::npos);
    } else {
      EXPECT_EQ(printed, "");
    }
  }

  Wyse50Emulator_c mEmulator;
};

const std::string kBlank = Rep(' ', 80);
// Matches what mFill puts on a row: row 0 is all 'A' and row 24 all 'Y'. After one scroll row 0
// therefore shows Filled(1), and Filled(24) stands on row 23.
std::string Filled(int row) {
  return Rep(static_cast<char>('A' + row), 80);
}

// Single bytes with no sequence open. F marks a byte left for the loop to draw, so DEL appears as
// "^?" and moves the cursor two columns. US on row 24, column 10 shows the order of its steps: the
// erase leaves ten 'Y' and 70 blanks, and the scroll then carries that row to row 23. The NUL case
// passes a length because a plain literal would end at its first byte.
TEST_F(Wyse50Test, GroundStateAndControlCodes) {
  // clang-format off
  const Case cases[] = {
      {"printable is not taken", false, 0, 0, "A", "F", "", 0, 1, {{0, "A" + Rep(' ', 79)}}, "",
       ""},
      {"high byte is not taken", false, 0, 0, "\xc4", "F", "", 0, 1, {}, "", ""},
      {"DEL is not taken", false, 0, 0, "\x7f", "F", "", 0, 2, {{0, "^?" + Rep(' ', 78)}}, "", ""},
      {"BS is left to curses", false, 0, 5, "\b", "F", "", 0, 4, {}, "", ""},
      {"HT is left to curses", false, 0, 3, "\t", "F", "", 0, 8, {}, "", ""},
      {"NUL SO DC1 FS do nothing", true, 4, 4, std::string("\0\x0e\x11\x1c\x1d\x06", 6), "TTTTTT",
       "", 4, 4, {{4, Filled(4)}}, "", ""},
      {"LF on the bottom row scrolls and keeps the column", true, 24, 7, "\n", "T", "", 24, 7,
       {{0, Filled(1)}, {23, Filled(24)}, {24, kBlank}}, "", ""},
      {"LF on row 3 moves down only", true, 3, 5, "\n", "T", "", 4, 5,
       {{3, Filled(3)}, {4, Filled(4)}}, "", ""},
      {"VT on row 0 stays", false, 0, 9, "\x0b", "T", "", 0, 9, {}, "", ""},
      {"VT moves up", false, 5, 9, "\x0b", "T", "", 4, 9, {}, "", ""},
      {"FF moves right", false, 5, 9, "\x0c", "T", "", 5, 10, {}, "", ""},
      {"FF on the last column fails", false, 5, 79, "\x0c", "X", "", 5, 79, {}, "", "Move failed"},
      {"CR goes to column 0", false, 5, 40, "\r", "T", "", 5, 0, {}, "", ""},
      {"SUB clears and homes", true, 9, 9, "\x1a", "T", "", 0, 0, {{0, kBlank}, {24, kBlank}}, "",
       ""},
      {"RS homes", true, 10, 10, "\x1e", "T", "", 0, 0, {{10, Filled(10)}}, "", ""},
      {"US on the bottom row erases, scrolls, column 0", true, 24, 10, "\x1f", "T", "", 24, 0,
       {{0, Filled(1)}, {23, Rep('Y', 10) + Rep(' ', 70)}, {24, kBlank}}, "", ""},
      {"US mid-screen erases the rest of the row", true, 3, 10, "\x1f", "T", "", 4, 0,
       {{3, Rep('D', 10) + Rep(' ', 70)}, {4, Filled(4)}}, "", ""},
      {"ESC alone waits", false, 0, 0, ESC, "T", ESC, 0, 0, {}, "", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    Run(c);
  }
}

// A bell changes no cell, so it is looked for among the bytes written to the terminal and not on a
// screen row.
TEST_F(Wyse50Test, BellSoundsTheTerminal) {
  EXPECT_EQ(Feed(mEmulator, "\x07"), "T");
  // Output holds everything written to the terminal so far.
  EXPECT_NE(mScreen.Terminal().Output().find('\a'), std::string::npos);
}

// Positions travel as one byte each, value plus 0x20, row first. Row 5, column 10 is reported as
// 0x25 0x2a, and "7o" addresses row 23, column 79. '9' gives row 25 and 'p' column 80, both one
// past the edge, so the move fails. ESC E writes 80 blanks from the cursor: from row 3, column 10
// it covers 70 cells there and 10 on row 4, and on the bottom row the wrap scrolls the screen.
TEST_F(Wyse50Test, SupportedSequences) {
  // clang-format off
  const Case cases[] = {
      {"ESC space identifies", false, 3, 3, ESC + " ", "TT", "", 3, 3, {{3, kBlank}}, "50\r", ""},
      {"ESC ? reports the cursor", false, 5, 10, ESC + "?", "TT", "", 5, 10, {}, "\x25\x2a\r", ""},
      {"ESC ? reports row 24 column 79", false, 24, 79, ESC + "?", "TT", "", 24, 79, {},
       "\x38\x6f\r", ""},
      {"ESC = space space homes", false, 10, 10, ESC + "=  ", "TTTT", "", 0, 0, {}, "", ""},
      {"ESC = 7 o addresses the last cell but one row", false, 0, 0, ESC + "=7o", "TTTT", "", 23,
       79, {}, "", ""},
      {"ESC = takes CR and LF as positions", false, 2, 2, ESC + "=\r\n", "TTTX", ESC + "=\r\n", 2,
       2, {}, "", "Move failed"},
      {"ESC = row 25 is outside", false, 2, 2, ESC + "=9 ", "TTTX", ESC + "=9 ", 2, 2, {}, "",
       "Move failed"},
      {"ESC = column 80 is outside", false, 2, 2, ESC + "= p", "TTTX", ESC + "= p", 2, 2, {}, "",
       "Move failed"},
      {"ESC = high byte is negative", false, 2, 2, ESC + "=\x80 ", "TTTX", ESC + "=\x80 ", 2, 2, {},
       "", "Move failed"},
      {"ESC * clears", true, 5, 5, ESC + "*", "TT", "", 0, 0, {{5, kBlank}}, "", ""},
      {"ESC + clears", true, 5, 5, ESC + "+", "TT", "", 0, 0, {{5, kBlank}}, "", ""},
      {"ESC , clears", true, 5, 5, ESC + ",", "TT", "", 0, 0, {{5, kBlank}}, "", ""},
      {"ESC : clears", true, 5, 5, ESC + ":", "TT", "", 0, 0, {{5, kBlank}}, "", ""},
      {"ESC ; clears", true, 5, 5, ESC + ";", "TT", "", 0, 0, {{5, kBlank}}, "", ""},
      {"ESC R on row 0 deletes it", true, 0, 5, ESC + "R", "TT", "", 0, 5,
       {{0, Filled(1)}, {23, Filled(24)}, {24, kBlank}}, "", ""},
      {"ESC R mid-screen", true, 10, 0, ESC + "R", "TT", "", 10, 0,
       {{9, Filled(9)}, {10, Filled(11)}, {23, Filled(24)}, {24, kBlank}}, "", ""},
      {"ESC R on the bottom row blanks it without scrolling", true, 24, 3, ESC + "R", "TT", "", 24,
       3, {{0, Filled(0)}, {23, Filled(23)}, {24, kBlank}}, "", ""},
      {"ESC T erases to the end of the row", true, 3, 70, ESC + "T", "TT", "", 3, 70,
       {{3, Rep('D', 70) + Rep(' ', 10)}, {4, Filled(4)}}, "", ""},
      {"ESC T on the bottom row does not scroll", true, 24, 0, ESC + "T", "TT", "", 24, 0,
       {{0, Filled(0)}, {23, Filled(23)}, {24, kBlank}}, "", ""},
      {"ESC E blanks a row's width", true, 3, 10, ESC + "E", "TT", "", 4, 10,
       {{3, Rep('D', 10) + Rep(' ', 70)}, {4, Rep(' ', 10) + Rep('E', 70)}}, "", ""},
      {"ESC E on the bottom row scrolls", true, 24, 0, ESC + "E", "TT", "", 24, 0,
       {{0, Filled(1)}, {22, Filled(23)}, {23, kBlank}, {24, kBlank}}, "", ""},
      {"ESC i tabs with blanks", true, 0, 13, ESC + "i", "TT", "", 0, 16,
       {{0, Rep('A', 13) + "   " + Rep('A', 64)}}, "", ""},
      {"ESC G completes with its third byte", false, 0, 0, ESC + "G", "TT", ESC + "G", 0, 0, {}, "",
       ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    Run(c);
  }
}

// The loop refreshes once per batch of received bytes; a refresh of its own
// for every delete line would cost more than the rest of the emulation.
// A reply goes out in one write, so the host reads it whole: with Nagle off
// on the link, every write is a segment of its own.
TEST_F(Wyse50Test, EachReplyGoesOutInOneWrite) {
  const int on = 1;
  setsockopt(mLink.native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const struct {
    const char* mName;
    std::string mRequest;
    std::string mReply;
  } cases[] = {{"identification", ESC + " ", "50\r"}, {"cursor address", ESC + "?", "%*\r"}};
  for (const auto& c : cases) {
    // Column 10, row 5, which the cursor report turns into '*' (0x2a) and '%' (0x25), with the row
    // sent first.
    mScreen.Window().Move(10, 5);
    // Taken before the request, so that the difference below counts this reply's segments alone
    // and not those of the previous case.
    const unsigned before = DataSegmentsIn(mHost.native_handle());
    Feed(mEmulator, c.mRequest);
    std::string reply(c.mReply.size(), '\0');
    // Returns only when the buffer is full, so all three bytes have arrived by the time the
    // segments are counted again. It also leaves the socket empty for the next case.
    boost::asio::read(mHost, boost::asio::buffer(reply));
    EXPECT_EQ(reply, c.mReply) << c.mName;
    EXPECT_EQ(DataSegmentsIn(mHost.native_handle()) - before, 1u) << c.mName;
  }
}

TEST_F(Wyse50Test, DeleteLineLeavesTheRefreshToTheLoop) {
  mScreen.FillRows();
  // Puts the filled rows on the terminal first, so that the output saved below already includes
  // them.
  mScreen.Window().Refresh();
  mScreen.Window().Move(0, 4);
  const std::string before = mScreen.Terminal().Output();
  Feed(mEmulator, ESC + "R");
  // Nothing reached the terminal; the next frame has the change.
  EXPECT_EQ(mScreen.Terminal().Output(), before);
  mScreen.Window().Present();
  EXPECT_TRUE(is_wintouched(mScreen.Curses()));
  // The rows below the deleted one moved up, so row 4 now holds the 'F' that was on row 5.
  EXPECT_EQ(mScreen.RowText(4), std::string(80, 'F'));
}

// Two ways for a sequence to end without effect. An undefined second byte drops the ESC and is
// itself drawn, giving "TF"; after ESC ESC E the screen shows "^[E". A known but unsupported
// sequence is collected up to its last byte and only then throws, so the letter X stands where the
// sequence would have been complete. Until then control codes count as parameters: the CR, LF and
// SUB after "ESC -" do not move the cursor or clear the screen.
TEST_F(Wyse50Test, AbandonedAndFailingSequences) {
  // Run compares only the start of the error, so the file and line that follow can be left out
  // here.
  const std::string kAssert = "VORTAN_ASSERT at ";
  // clang-format off
  const Case cases[] = {
      {"ESC ~ drops the ESC", false, 0, 0, ESC + "~", "TF", "", 0, 1, {{0, "~" + Rep(' ', 79)}}, "",
       ""},
      {"ESC CR: the CR is drawn, not acted on by the emulator", false, 5, 40, ESC + "\r", "TF", "",
       5, 0, {}, "", ""},
      {"ESC ESC does not begin a new sequence", false, 0, 0, ESC + ESC + "E", "TFF", "", 0, 3,
       {{0, "^[E" + Rep(' ', 77)}}, "", ""},
      {"ESC then a high byte", false, 0, 0, ESC + "\xe9", "TF", "", 0, 1, {}, "", ""},
      {"ESC ( fails at once and keeps the text", false, 0, 0, ESC + "(", "TX", ESC + "(", 0, 0, {},
       "", kAssert},
      {"ESC F text CR fails at the CR", false, 0, 0, ESC + "Fabc\r", "TTTTTX", ESC + "Fabc\r", 0, 0,
       {}, "", kAssert},
      {"ESC a fails at the C, not before", false, 0, 0, ESC + "a12R40C", "TTTTTTTX",
       ESC + "a12R40C", 0, 0, {}, "", kAssert},
      {"ESC z fails at US", false, 0, 0, ESC + "z\x1f", "TTX", ESC + "z\x1f", 0, 0, {}, "",
       kAssert},
      {"ESC z fails at CR", false, 0, 0, ESC + "zab\r", "TTTTX", ESC + "zab\r", 0, 0, {}, "",
       kAssert},
      {"ESC z collects NUL bytes", false, 0, 0, ESC + std::string("z\0\0", 3) + "\r", "TTTTX",
       ESC + std::string("z\0\0\r", 4), 0, 0, {}, "", kAssert},
      {"ESC x fails at the third byte", false, 0, 0, ESC + "x0", "TTX", ESC + "x0", 0, 0, {}, "",
       kAssert},
      {"ESC x fails at any third byte", false, 0, 0, ESC + "x\xff", "TTX", ESC + "x\xff", 0, 0, {},
       "", kAssert},
      {"ESC - fails at the fifth byte", false, 0, 0, ESC + "-abc", "TTTTX", ESC + "-abc", 0, 0, {},
       "", kAssert},
      {"control codes inside a sequence are parameters", false, 3, 3, ESC + "-\r\n\x1a", "TTTTX",
       ESC + "-\r\n\x1a", 3, 3, {}, "", kAssert},
  };
  // clang-format on
  for (const Case& c : cases) {
    Run(c);
  }
}

// The second byte after ESC, walked over all 256 values and checked against
// the lists of sequences written out independently of the emulator's table.
TEST_F(Wyse50Test, EverySecondByteHasTheRightKind) {
  // This set, failsAtOnce, longer and supportedAtOnce must divide the values 0x00 to 0xFF among
  // them without overlap. A selector that changes its kind in the emulator's table has to move
  // between these lists as well.
  std::set<int> undefined = {0x24, 0x25, 0x2F, 0x33, 0x3C, 0x3E, 0x5A, 0x5B,
                             0x5E, 0x5F, 0x76, 0x77, 0x7C, 0x7E, 0x7F};
  for (int b = 0x00; b <= 0x1F; ++b) {
    undefined.insert(b);
  }
  for (int b = 0x63; b <= 0x68; ++b) {
    undefined.insert(b);
  }
  for (int b = 0x6D; b <= 0x6F; ++b) {
    undefined.insert(b);
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    undefined.insert(b);
  }
  std::set<int> failsAtOnce = {0x22, 0x23, 0x26, 0x27, 0x28, 0x29, 0x53,
                               0x5C, 0x5D, 0x62, 0x79, 0x7B, 0x7D};
  // Both ends of a range are included. The gaps between ranges belong to other lists: 0x33 is
  // undefined, for example, and 0x44 ('D') takes a further byte.
  for (const auto& [first, last] : std::vector<std::pair<int, int>>{{0x30, 0x32},
                                                                    {0x34, 0x39},
                                                                    {0x40, 0x43},
                                                                    {0x49, 0x51},
                                                                    {0x55, 0x59},
                                                                    {0x6A, 0x6C},
                                                                    {0x70, 0x75}}) {
    for (int b = first; b <= last; ++b) {
      failsAtOnce.insert(b);
    }
  }
  // Sequences that take more bytes: how many bytes after the selector until
  // the sequence is complete, feeding 'x' (or a terminator last).
  const std::map<int, std::string> longer = {
      {'!', "x"},   {'.', "x"},    {'D', "x"},   {'H', "x"},   {0x60, "x"}, {'x', "x"},
      {'-', "xxx"}, {'F', "xx\r"}, {'a', "xxC"}, {'z', "x\r"}, {'=', "  "}, {'G', "0"},
  };
  // The entries of longer that throw on their last byte. The two left out, '=' and 'G', complete
  // normally.
  const std::set<int> unsupportedLonger = {'!', '.', 'D', 'H', 0x60, 'x', '-', 'F', 'a', 'z'};
  const std::set<int> supportedAtOnce = {0x20, 0x2A, 0x2B, 0x2C, 0x3A, 0x3B,
                                         0x3F, 'E',  'R',  'T',  'i'};

  // The counter is an int because an unsigned char could never exceed 0xFF and the loop would not
  // end.
  for (int b = 0; b <= 0xFF; ++b) {
    SCOPED_TRACE(testing::Message() << "second byte 0x" << std::hex << b);
    const std::string second(1, static_cast<char>(b));
    mPending.clear();
    // Earlier bytes draw text, home the cursor or move it, so each round starts again from the
    // same cell.
    mScreen.Window().Move(0, 5);
    testing::internal::CaptureStdout();
    std::string results = Feed(mEmulator, ESC + second);
    const int kinds =
        undefined.count(b) + failsAtOnce.count(b) + longer.count(b) + supportedAtOnce.count(b);
    // Each count is 0 or 1, so a sum of 1 means exactly one list has the byte; 0 would be a gap
    // and 2 an overlap.
    ASSERT_EQ(kinds, 1) << "the test's own lists overlap or miss this byte";
    if (undefined.count(b)) {
      EXPECT_EQ(results, "TF");
      EXPECT_EQ(mPending, "");
      EXPECT_EQ(FindWyse50Selector(static_cast<unsigned char>(b)).mKind, SequenceKind::Undefined);
    } else if (failsAtOnce.count(b)) {
      EXPECT_EQ(results, "TX");
      EXPECT_EQ(mPending, ESC + second);
      EXPECT_EQ(FindWyse50Selector(static_cast<unsigned char>(b)).mKind, SequenceKind::Unsupported);
    } else if (supportedAtOnce.count(b)) {
      EXPECT_EQ(results, "TT");
      EXPECT_EQ(mPending, "");
      EXPECT_EQ(FindWyse50Selector(static_cast<unsigned char>(b)).mKind, SequenceKind::Supported);
    } else {
      EXPECT_EQ(results, "TT");
      EXPECT_EQ(mPending, ESC + second);
      const std::string& rest = longer.at(b);
      results = Feed(mEmulator, rest);
      const bool fails = unsupportedLonger.count(b) > 0;
      // All bytes but the last are taken, and the last one decides. 'F' with "xx\r" gives "TTX",
      // while '=' with two spaces gives "TT".
      EXPECT_EQ(results, Rep('T', static_cast<int>(rest.size()) - 1) + (fails ? "X" : "T"));
      EXPECT_EQ(mPending, fails ? ESC + second + rest : "");
    }
    // The text is dropped because unsupported selectors print their assertion line here, and Run's
    // tables already check that line.
    testing::internal::GetCapturedStdout();
    // ESC space and ESC ? send a reply to the host, and nothing above reads it.
    Drain();
  }
}

// These three selectors collect text until a terminator arrives: CR for 'F' and 'z', 'C' for 'a'.
// The fillers contain none of these, so in a stream of 1,048,576 filler bytes only the bound on
// the collected text can end the sequence.
TEST_F(Wyse50Test, CollectedTextIsBoundedAndFailsLoudly) {
  const std::pair<char, char> selectors[] = {{'F', 'a'}, {'a', 'b'}, {'z', 'a'}};
  for (const auto& [selector, filler] : selectors) {
    SCOPED_TRACE(selector);
    mPending.clear();
    testing::internal::CaptureStdout();
    std::string stream = ESC + std::string(1, selector) + std::string(1 << 20, filler);
    const std::string results = Feed(mEmulator, stream);
    testing::internal::GetCapturedStdout();
    // Every byte up to the bound is taken; the one past it fails.
    EXPECT_EQ(results.size(), 2 + kMaxSequenceText + 1);
    EXPECT_EQ(results.back(), 'X');
    // The first X is also the last result, so no earlier byte failed.
    EXPECT_EQ(results.find('X'), results.size() - 1);
    EXPECT_EQ(mError.rfind("VORTAN_ASSERT at ", 0), 0u);
    EXPECT_LE(mPending.size(), 2 + kMaxSequenceText + 1);
  }
}

// ESC G: attribute codes, written out from the terminal's table.
TEST_F(Wyse50Test, AttributeCodesReplaceTheSet) {
  const chtype I = A_INVIS, B = A_BLINK, R = A_REVERSE, U = A_UNDERLINE;
  // Indexed by the low four bits of the code: 1 is invisible, 2 blink, 4 reverse and 8 underline.
  // Code 0x36 has the low bits 6, so it selects reverse and blink.
  const chtype combinations[16] = {0,     I,         B,         B | I,        R,     R | I,
                                   R | B, R | B | I, U,         U | I,        U | B, U | B | I,
                                   U | R, U | R | I, U | R | B, U | R | B | I};
  std::vector<std::pair<int, chtype>> codes = {{0x20, 0}};
  for (int low = 0; low < 16; ++low) {
    codes.push_back({0x30 + low, combinations[low]});
    // The codes from 0x70 repeat those from 0x30, so both ranges share one table. With 0x20, which
    // clears the set, that makes 33 codes.
    codes.push_back({0x70 + low, combinations[low]});
  }
  for (const auto& [code, expected] : codes) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
    // Start from a different set each time, so a code that adds instead of
    // replacing shows.
    mScreen.Window().AttrSet(A_REVERSE | A_UNDERLINE | A_BLINK | A_INVIS);
    mScreen.Window().Move(0, 0);
    EXPECT_EQ(Feed(mEmulator, ESC + "G" + std::string(1, static_cast<char>(code))), "TTT");
    EXPECT_EQ(mPending, "");
    EXPECT_EQ(mScreen.Attributes(), expected);
    EXPECT_EQ(mScreen.CursorColumn(), 0); // nothing drawn
  }
}

TEST_F(Wyse50Test, AttributesReachTheText) {
  // '4' selects reverse, '8' underline and '0' nothing. The second cell must show underline
  // without reverse, which proves that a code replaces the set for the text drawn after it.
  Feed(mEmulator, ESC + "G4x" + ESC + "G8y" + ESC + "G0z");
  EXPECT_EQ(mScreen.RowText(0).substr(0, 3), "xyz");
  EXPECT_EQ(mScreen.CellAt(0, 0) & (A_REVERSE | A_UNDERLINE), static_cast<chtype>(A_REVERSE));
  EXPECT_EQ(mScreen.CellAt(0, 1) & (A_REVERSE | A_UNDERLINE), static_cast<chtype>(A_UNDERLINE));
  EXPECT_EQ(mScreen.CellAt(0, 2) & (A_REVERSE | A_UNDERLINE), 0u);
}

TEST_F(Wyse50Test, AttributesSurviveClearsAndColourErasedBlanks) {
  // The CR brings the cursor back to column 0, so ESC T erases the whole row, and both end cells
  // are checked for the reverse attribute.
  Feed(mEmulator, ESC + "G4" + "abc" + "\r" + ESC + "T");
  EXPECT_EQ(mScreen.RowText(0), kBlank);
  EXPECT_TRUE(mScreen.CellAt(0, 0) & A_REVERSE); // the erase's blanks carry the set
  EXPECT_TRUE(mScreen.CellAt(0, 79) & A_REVERSE);

  Feed(mEmulator, "\x1a");
  EXPECT_FALSE(mScreen.CellAt(0, 0) & A_REVERSE); // cleared with the background
  // The clear blanked the cells without reverse but left the attribute set alone, so the next
  // letter, drawn at the home position, is reverse again.
  Feed(mEmulator, "q");
  EXPECT_TRUE(mScreen.CellAt(0, 0) & A_REVERSE);
  Feed(mEmulator, ESC + "*" + "w");
  EXPECT_TRUE(mScreen.CellAt(0, 0) & A_REVERSE);
}

TEST_F(Wyse50Test, LineDrawingCells) {
  // Local to the test because curses defines the ACS_ names as lookups in a table it fills when
  // the screen is initialised. The order follows the third bytes 'A' to 'K'.
  const chtype cells[] = {ACS_ULCORNER, ACS_URCORNER, ACS_LLCORNER, ACS_LRCORNER,
                          ACS_TTEE,     ACS_RTEE,     ACS_LTEE,     ACS_BTEE,
                          ACS_HLINE,    ACS_VLINE,    ACS_PLUS};
  mScreen.Window().Move(5, 2);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(Feed(mEmulator, ESC + "G" + std::string(1, static_cast<char>('A' + i))), "TTT");
    const chtype cell = mScreen.CellAt(2, 5 + i);
    // Only the character and its alternate-set flag are compared, so other attributes on the cell
    // do not matter here.
    EXPECT_EQ(cell & (A_CHARTEXT | A_ALTCHARSET), cells[i] & (A_CHARTEXT | A_ALTCHARSET)) << i;
    EXPECT_EQ(mScreen.CursorColumn(), 6 + i);
  }
  // Drawing line cells must not leave the alternate character set or anything else switched on for
  // later text.
  EXPECT_EQ(mScreen.Attributes(), static_cast<chtype>(A_NORMAL));

  Feed(mEmulator, ESC + "G4" + ESC + "GK");
  // Eleven cells from column 5 end at column 15, so this one lands on column 16. 'K' is the plus
  // sign, and it must carry the reverse set by "G4".
  EXPECT_EQ(mScreen.CellAt(2, 16) & (A_CHARTEXT | A_ALTCHARSET | A_REVERSE),
            (ACS_PLUS & (A_CHARTEXT | A_ALTCHARSET)) | A_REVERSE);
}

TEST_F(Wyse50Test, OtherThirdBytesAreDrawnBlinking) {
  Feed(mEmulator, ESC + "G@" + ESC + "G\xe9" + ESC + "G\x01");
  // '@' comes just before 'A', the first line-drawing code, so it is drawn as itself. The three
  // characters take four cells, as 0x01 appears as "^A" in columns 2 and 3.
  EXPECT_EQ(mScreen.CellAt(0, 0), static_cast<chtype>('@' | A_BLINK));
  // Read as a wide cell because the character is outside ASCII and has to be compared as U+00E9
  // rather than as a byte in a chtype.
  const WideCell_c wide = mScreen.WideCellAt(0, 1);
  EXPECT_EQ(wide.mCharacter, L'\u00e9');
  EXPECT_EQ(wide.mAttributes, static_cast<attr_t>(A_BLINK));
  EXPECT_EQ(mScreen.RowText(0).substr(2, 2), "^A");
  // The blink belongs to the drawn cells alone and is not added to the attribute set.
  EXPECT_EQ(mScreen.Attributes(), static_cast<chtype>(A_NORMAL));

  // A tab's blanks blink too, over the attribute set, also the tab that
  // stops on the last column.
  Feed(mEmulator, ESC + "=\"%" + ESC + "G4" + ESC + "G\t" + "q");
  // The position bytes '"' and '%' are 0x22 and 0x25, so the tab starts on row 2, column 5 and
  // blanks columns 5 to 7, up to the stop at 8.
  for (int column = 5; column < 8; ++column) {
    EXPECT_EQ(mScreen.CellAt(2, column), static_cast<chtype>(' ' | A_BLINK | A_REVERSE)) << column;
  }
  // The letter after the tab has the reverse set earlier but no blink.
  EXPECT_EQ(mScreen.CellAt(2, 8), static_cast<chtype>('q' | A_REVERSE));
  // The next stop after column 76 would be 80, beyond the row, so the tab fills the four cells up
  // to column 79.
  mScreen.Window().Move(76, 4);
  Feed(mEmulator, ESC + "G\t" + ESC + "G0");
  for (int column = 76; column < 80; ++column) {
    EXPECT_EQ(mScreen.CellAt(4, column), static_cast<chtype>(' ' | A_BLINK | A_REVERSE)) << column;
  }

  mScreen.Window().Move(10, 3);
  // CR as the third byte still acts as a carriage return: the cursor goes to column 0 of the same
  // row and the sequence is complete.
  EXPECT_EQ(Feed(mEmulator, ESC + "G\r"), "TTT");
  EXPECT_EQ(mScreen.CursorColumn(), 0);
  EXPECT_EQ(mScreen.CursorRow(), 3);
  EXPECT_EQ(mPending, "");
}

} // namespace
