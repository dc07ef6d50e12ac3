// The log decoder names what a host sent with the emulation's own parser, with
// no screen and no network.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/Decode.h"
#include "host/SequencePage.h"

namespace {

// Binary mode keeps the bytes as stored, so pages can be compared exactly. A file that cannot be
// opened yields an empty string, which the tests have to catch before comparing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Decode, NamesTextControlsAndSequences) {
  // Each pair is a log and its events in order. An address byte stands for its value less 0x20,
  // row first: % and * (0x25, 0x2A) give row 5, column 10, and 8 and o give 24 and 79, the last
  // cell of 80x25. The byte 0x80 counts as signed, so -128 - 32 gives column -160. Literals are
  // split after \x1b where a hex digit such as F follows, since it would otherwise join the
  // escape.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ab\r\n",
       {"text \"ab\"", "CR (0x0D): column 0",
        "LF (0x0A): down one row, same column; scrolls on the bottom row"}},
      {"\x1a", {"SUB (0x1A): clear the window, cursor home"}},
      // A row of one cell is one line with its count; text ends the run.
      {"\x1bGI\x1bGI\x1bGIx\x1bGI",
       {"line drawing horizontal line (x3)", "text \"x\"", "line drawing horizontal line"}},
      {"\x1b=%*X", {"cursor address row 5 column 10", "text \"X\""}},
      {"\x1b=\x1f\x80", {"cursor address row -1 column -160 (outside 80x25: ends the connection)"}},
      {"\x1b=8o", {"cursor address row 24 column 79"}},
      {"\x1b=9o", {"cursor address row 25 column 79 (outside 80x25: ends the connection)"}},
      {"\x1bG4\x1bGA\x1bG@",
       {"attribute reverse", "line drawing upper left corner", "blinking character 0x40"}},
      {"\x1b ", {"read terminal identification"}},
      {"\x1b~x", {"undefined ESC 0x7E: the ESC is dropped, the byte drawn", "text \"~x\""}},
      {"\x1b(", {"unsupported ESC ( (ends the connection)"}},
      {"\x1b&", {"unsupported ESC & (ends the connection)"}},
      {"\x1b!\x05", {"unsupported ESC ! 0x05 (ends the connection)"}},
      {"\x1b"
       "Fab\rz",
       {"unsupported ESC F text [2 bytes] 0x0D (ends the connection)", "text \"z\""}},
      {"\x1b"
       "F" +
           std::string(kMaxSequenceText + 1, 'x'),
       {"ESC F text longer than 1024 bytes (ends the connection)"}},
      {"\x1b=", {"ESC = unfinished at the end of the log: "}},
      {"\x1b", {"ESC at the end of the log (sequence unfinished)"}},
      {"\xe9\x9b\"", {"text \"\\xE9\\x9B\\\"\""}},
  };
  for (const auto& [bytes, events] : cases) {
    EXPECT_EQ(DecodeWyse50(bytes), events);
  }
}

// The decoder keeps no more than a line's worth, however long the log: a
// long run of text comes in lines, and a log fed in pieces (a sequence cut in
// two among them) reads as the whole.
TEST(Decode, ALogInPiecesReadsAsTheWholeAndLongRunsComeInLines) {
  // Two full runs and ten bytes over, so three events are expected, the last with the ten left
  // over.
  const std::string text(2 * Wyse50Decoder_c::kRunLength + 10, 'a');
  const std::vector<std::string> events = DecodeWyse50(text);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], "text \"" + std::string(10, 'a') + "\"");
  // The log holds two equal cells to be counted, an address, a control and an unfinished ending,
  // so some cuts fall inside a sequence or between the equal cells.
  const std::string log = "ab\x1b=%*X\x1bGI\x1bGI\r\x1b(\x1b=";
  const std::vector<std::string> whole = DecodeWyse50(log);
  // Cuts at 0 and at the log's size are included, so an empty piece on either side must change
  // nothing.
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    std::vector<std::string> pieces;
    Wyse50Decoder_c decoder([&pieces](const std::string& event) { pieces.push_back(event); });
    decoder.Feed(log.data(), cut);
    decoder.Feed(log.data() + cut, log.size() - cut);
    // Finish reports what only the end of the log settles, here the ESC = left without its
    // address.
    decoder.Finish();
    EXPECT_EQ(pieces, whole) << cut;
  }
}

TEST(Decode, TheWholeScreenDecodesItsOwnSequences) {
  // The byte z is 0x7A, so the row is 0x7A - 0x20 = 90, and # gives column 3: with kWyse50Screen a
  // row beyond 25 is reported without ending the connection.
  const std::string log = "\x1b)\x1bqab\x1b=z#\x1b`0\x1bGt";
  EXPECT_EQ(DecodeWyse50(log, kWyse50Screen),
            (std::vector<std::string>{"write-protect on", "insert mode on", "text \"ab\"",
                                      "cursor address row 90 column 3", "screen feature",
                                      "attribute reverse"}));
  const std::vector<std::string> byDefault = DecodeWyse50(log);
  EXPECT_EQ(byDefault[0], "unsupported ESC ) (ends the connection)");
}

TEST(Decode, TheDesksPrintJobsStatusLineLabelsAndKeysAreNamed) {
  // A transparent job's bytes are the printer's, not sequences; a job the
  // log ends in is said to be unfinished.
  const std::string log = "\x18"
                          "a\x1b=  \x14\x1b"
                          "FReady\r\x1bz0Help\r\x1bzPMore\r\x1bz\x7f"
                          "\x1bz@LIST\rRUN\x7f\x1bz`\x7f\x1b"
                          "A10\x1b"
                          "A11\x1b"
                          "d#tail";
  // Labels and the status message end at CR, while a key's text ends at 0x7F and may hold a CR, as
  // LIST\x0DRUN does; an empty key text gives the key its own code back. The first job's five
  // bytes are a, ESC, = and two blanks, with no address read from them.
  EXPECT_EQ(
      DecodeWyse50(log, kWyse50Screen),
      (std::vector<std::string>{
          "CAN (0x18): transparent print: what follows goes to the printer, not the "
          "screen, up to DC4",
          "print job, 5 bytes: \"a\\x1B=  \"", "DC4 (0x14): the print job ends",
          "status line message \"Ready\"", "label 1 \"Help\"", "shifted label 1 \"More\"",
          "shifted labels off", "programmed key F1 sends \"LIST\\x0DRUN\"",
          "Shift-F1 sends its own code again", "label line shown", "label line hidden",
          "transparent print", "print job unfinished at the end of the log, 4 bytes: \"tail\""}));
}

TEST(Decode, TheSequencePageInDocsMatchesTheTables) {
  const std::string page = ReadFile(std::string(RAVEL_SOURCE_DIR) + "/docs/sequences.md");
  // An unreadable file stops here instead of showing up as a page that differs.
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page, Wyse50SequencePage())
      << "regenerate it: build/ravelhost table > docs/sequences.md";
}

TEST(Decode, TheWholeScreenPageInDocsMatchesItsTables) {
  const std::string page = ReadFile(std::string(RAVEL_SOURCE_DIR) + "/docs/wyse50-screen.md");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page, Wyse50ScreenPage())
      << "regenerate it: RAVELTERM_SCREEN=wy50 build/ravelhost table > docs/wyse50-screen.md";
}

TEST(Decode, TheKeyboardTableInTheManualMatchesTheKeyboard) {
  const std::string manual = ReadFile(std::string(RAVEL_SOURCE_DIR) + "/man/ravelterm.1");
  const std::string begin = ".\\\" The keyboard's table begins here";
  const std::string end = ".\\\" The keyboard's table ends here";
  const std::size_t from = manual.find(begin);
  const std::size_t to = manual.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The compared part starts on the line after the first marker and runs up to the second, so its
  // last newline counts.
  const std::size_t start = manual.find('\n', from) + 1;
  EXPECT_EQ(manual.substr(start, to - start), Wyse50KeyboardManual())
      << "the lines between the markers in man/ravelterm.1 are Wyse50KeyboardManual()'s";
}

// The page names each row by its own fields, so a reordered enum or table
// cannot mislabel it.
TEST(Decode, ThePageNamesEachRowWithItsOwnEffect) {
  // The string for 0x1F stops before the row's end, so the rest of that effect is not checked.
  // 0x3D and 0x46 also check the length column: 4 bytes for an address, or up to the closing 0x0D.
  const std::string page = Wyse50SequencePage();
  EXPECT_NE(page.find("| 0x0A | LF | down one row, same column; scrolls on the bottom row |"),
            std::string::npos);
  EXPECT_NE(page.find("| 0x1F | US | erase to the end of the row"), std::string::npos);
  EXPECT_NE(page.find("| 0x3D | supported | 4 | cursor address |"), std::string::npos);
  EXPECT_NE(page.find("| 0x46 | unsupported | up to 0x0D | ESC x text CR |"), std::string::npos);
  EXPECT_NE(page.find("| 0x34 | attributes: reverse |"), std::string::npos);
  EXPECT_NE(page.find("| 0x4B | line drawing: crossing lines |"), std::string::npos);
}

} // namespace
