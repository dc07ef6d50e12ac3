// The Wyse-50 parser step alone, with no screen: bytes in, what each byte
// completes out, one case a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emul/Wyse50Sequences.h"
#include "support/Hex.h"

namespace {

// Parser results are turned into short texts, so a test can compare a byte string with a readable
// list of steps. Steps feeds StepWyse50 one byte at a time, along with the pending text that
// carries an unfinished sequence from call to call, and names each result through Described. The
// caller has to empty that text after a completed sequence. Further tests cover the length limit,
// the text left over and the selector table.
std::string Described(const Wyse50Step_c& step) {
  switch (step.mKind) {
  case StepKind::Text:
    return "text";
  case StepKind::Control:
    return std::string("control ") + step.mControl->mName;
  case StepKind::Pending:
    return "pending";
  case StepKind::Sequence: {
    std::string text = std::string("sequence ") + step.mSelector->mName;
    // Row before column, as in the bytes: after ESC =, '%' (37) and '*' (42) less 32 give "5,10".
    if (step.mSelector->mAction == SequenceAction::CursorAddress) {
      text += " " + std::to_string(step.mRow) + "," + std::to_string(step.mColumn);
    } else if (step.mSelector->mAction == SequenceAction::Attribute) {
      text += " " + HexByte(step.mParameter);
    }
    return text;
  }
  case StepKind::Unsupported:
    return "unsupported";
  case StepKind::Overlong:
    return "overlong";
  case StepKind::Undefined:
    return "undefined";
  }
  // Reached only by a kind outside the cases above; no row expects this text, so it shows up as a
  // failure.
  return "?";
}

// Steps every byte as the emulator does (a completed sequence is emptied once
// acted on) and stops where the connection would end.
std::vector<std::string> Steps(const std::string& bytes, std::string* left = nullptr) {
  std::vector<std::string> steps;
  std::string pending;
  // Unsigned, so a byte such as 0xE9 arrives as 233 even where char is signed.
  for (unsigned char byte : bytes) {
    const Wyse50Step_c step = StepWyse50(pending, byte);
    // Recorded before the checks below, so the step that ends the connection is the last in the
    // list.
    steps.push_back(Described(step));
    // Only a completed sequence is emptied here. After an undefined selector the parser has
    // dropped the ESC itself, which is why the x in "ESC ~ x" comes out as text.
    if (step.mKind == StepKind::Sequence) {
      pending.clear();
    }
    if (step.mKind == StepKind::Unsupported || step.mKind == StepKind::Overlong) {
      break;
    }
  }
  if (left != nullptr) {
    *left = pending;
  }
  return steps;
}

TEST(Parser, EachByteSaysWhatItCompletes) {
  using V = std::vector<std::string>;
  // Some literals are split after \x1b because a hex escape swallows every hex digit that follows:
  // \x1bFab would be one escape. In the row with 0x1F and 0x80 the position bytes count as signed,
  // 31 - 32 = -1 and -128 - 32 = -160, and the parser passes them on without a range check.
  const std::pair<std::string, V> cases[] = {
      {"a\xe9\x9b", {"text", "text", "text"}},
      {"\r\n\x1f\x1a", {"control CR", "control LF", "control US", "control SUB"}},
      {"\x1b=%*x", {"control ESC", "pending", "pending", "sequence cursor address 5,10", "text"}},
      {"\x1b=\x1f\x80", {"control ESC", "pending", "pending", "sequence cursor address -1,-160"}},
      {"\x1bG4\x1bGA",
       {"control ESC", "pending", "sequence attribute or line drawing 0x34", "control ESC",
        "pending", "sequence attribute or line drawing 0x41"}},
      {"\x1b \x1b?",
       {"control ESC", "sequence read terminal identification", "control ESC",
        "sequence read cursor address"}},
      {"\x1bR\x1bT\x1bi\x1b"
       "E",
       {"control ESC", "sequence delete line", "control ESC", "sequence erase to end of row",
        "control ESC", "sequence tab", "control ESC", "sequence row of blanks"}},
      // An undefined selector drops the ESC; the byte is the caller's to draw.
      {"\x1b~x", {"control ESC", "undefined", "text"}},
      {"\x1b\n", {"control ESC", "undefined"}},
      {"\x1b\x1b", {"control ESC", "undefined"}},
      // Unsupported sequences end the connection on their last byte.
      {"\x1b(x", {"control ESC", "unsupported"}},
      {"\x1b!\x05x", {"control ESC", "pending", "unsupported"}},
      {"\x1b"
       "Fab\rx",
       {"control ESC", "pending", "pending", "pending", "unsupported"}},
      {"\x1bzab\x1fx", {"control ESC", "pending", "pending", "pending", "unsupported"}},
  };
  for (const auto& [bytes, steps] : cases) {
    EXPECT_EQ(Steps(bytes), steps) << testing::PrintToString(bytes);
  }
}

TEST(Parser, TerminatedTextIsBounded) {
  std::string bytes = "\x1b"
                      "F" +
                      std::string(kMaxSequenceText, 'x');
  std::string left;
  const std::vector<std::string> within = Steps(bytes, &left);
  EXPECT_EQ(within.back(), "pending");
  // ESC and the selector F come on top of the text, hence the 2; the limit counts the text alone.
  EXPECT_EQ(left.size(), kMaxSequenceText + 2);
  bytes += 'x';
  // Steps starts with empty pending text, so the whole longer string is replayed.
  EXPECT_EQ(Steps(bytes).back(), "overlong");
}

TEST(Parser, AnUnfinishedSequenceIsKeptAsPendingText) {
  std::string left;
  EXPECT_EQ(Steps("\x1b=%", &left),
            (std::vector<std::string>{"control ESC", "pending", "pending"}));
  EXPECT_EQ(left, "\x1b=%");
}

TEST(Parser, EverySelectorRowHasItsWords) {
  for (std::size_t i = 0; i < kWyse50SelectorCount; ++i) {
    const Wyse50Selector_c& row = kWyse50Selectors[i];
    // Described builds a string from the name of a completed sequence, so a supported row without
    // one would break it.
    EXPECT_EQ(row.mName != nullptr, row.mKind == SequenceKind::Supported) << i;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(Wyse50SequenceShape(row).rfind("ESC x", 0), 0u) << i;
  }
  EXPECT_EQ(Wyse50SequenceShape(FindWyse50Selector('z')), "ESC x text CR or US");
  EXPECT_EQ(Wyse50SequenceShape(FindWyse50Selector('-')), "ESC x n n n");
}

} // namespace
