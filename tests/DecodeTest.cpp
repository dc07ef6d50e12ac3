// The log decoder names what a host sent, from the emulator's own tables.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/Decode.h"

namespace {

TEST(Decode, NamesTextControlsAndSequences) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ab\r\n", {"text \"ab\"", "CR (0x0D)", "LF (0x0A)"}},
      {"\x1b=%*X", {"cursor address row 5 column 10", "text \"X\""}},
      {"\x1bG4\x1bGA\x1bG@",
       {"attribute reverse", "line drawing upper left corner", "blinking character 0x40"}},
      {"\x1b ", {"read terminal identification"}},
      {"\x1b~x", {"undefined ESC 0x7E: the ESC is dropped, the byte drawn", "text \"~x\""}},
      {"\x1b(", {"unsupported ESC & ' ( ) (ends the connection)"}},
      {"\x1b"
       "Fab\rz",
       {"unsupported ESC F text CR [3 bytes] (ends the connection)", "text \"z\""}},
      {"\x1b=", {"cursor address unfinished at the end of the log: "}},
      {"\x1b", {"ESC at the end of the log (sequence unfinished)"}},
      {"\xe9\x9b\"", {"text \"\\xE9\\x9B\\\"\""}},
  };
  for (const auto& [bytes, events] : cases) {
    EXPECT_EQ(DecodeWyse50(bytes), events);
  }
}

TEST(Decode, TheSequencePageInDocsMatchesTheTables) {
  std::ifstream in(std::string(RAVEL_SOURCE_DIR) + "/docs/sequences.md");
  ASSERT_TRUE(in.is_open());
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(page, Wyse50SequencePage())
      << "regenerate it: build/ravelhost table > docs/sequences.md";
}

} // namespace
