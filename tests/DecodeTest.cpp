// The log decoder names what a host sent with the emulation's own parser, and
// agrees with the emulator on where every sequence ends.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "EmulatorFixture.h"
#include "emul/Wyse50Emulator.h"
#include "host/Decode.h"
#include "host/SequencePage.h"
#include "support/Exceptions.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Decode, NamesTextControlsAndSequences) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ab\r\n", {"text \"ab\"", "CR (0x0D)", "LF (0x0A)"}},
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

TEST(Decode, TheSequencePageInDocsMatchesTheTables) {
  const std::string page = ReadFile(std::string(RAVEL_SOURCE_DIR) + "/docs/sequences.md");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page, Wyse50SequencePage())
      << "regenerate it: build/ravelhost table > docs/sequences.md";
}

// The page names each row by its own fields, so a reordered enum or table
// cannot mislabel it.
TEST(Decode, ThePageNamesEachRowWithItsOwnEffect) {
  const std::string page = Wyse50SequencePage();
  EXPECT_NE(page.find("| 0x0A | LF | down one row, same column; scrolls on the bottom row |"),
            std::string::npos);
  EXPECT_NE(page.find("| 0x1F | US | erase to the end of the row"), std::string::npos);
  EXPECT_NE(page.find("| 0x3D | supported | 4 | cursor address |"), std::string::npos);
  EXPECT_NE(page.find("| 0x46 | unsupported | up to 0x0D | ESC x text CR |"), std::string::npos);
  EXPECT_NE(page.find("| 0x34 | attributes: reverse |"), std::string::npos);
  EXPECT_NE(page.find("| 0x4B | line drawing: crossing lines |"), std::string::npos);
}

// Feeds streams to the emulator on a real screen and to the decoder, and
// checks that both end the same sequences at the same bytes and would end the
// connection at the same byte.
class Agreement : public EmulatorFixture {
protected:
  void Check(const std::string& stream) {
    SCOPED_TRACE(testing::PrintToString(stream));
    mPending.clear();
    mScreen.Window().Clear();
    std::set<std::size_t> emulatorEnds;
    std::size_t stoppedAt = stream.size();
    bool asserted = false;
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < stream.size(); ++i) {
      const bool inSequence = !mPending.empty();
      try {
        mEmulator.OnReceive(stream[i], mPending, mScreen.Window(), mLink);
      } catch (const Assert_x&) {
        stoppedAt = i;
        asserted = true;
        break;
      } catch (const std::exception&) {
        stoppedAt = i; // a failed move: the screen decides, not the parser
        break;
      }
      if (inSequence && mPending.empty()) {
        emulatorEnds.insert(i);
      }
      if ((i & 0x3F) == 0) {
        Drain();
      }
    }
    testing::internal::GetCapturedStdout();
    Drain();

    std::set<std::size_t> decoderEnds;
    for (const Wyse50Event_c& event : DecodeWyse50Events(stream)) {
      if (event.mLast >= stoppedAt) {
        if (event.mLast == stoppedAt) {
          const bool ends =
              event.mKind == StepKind::Unsupported || event.mKind == StepKind::Overlong;
          EXPECT_EQ(ends, asserted) << event.mText << " at " << event.mLast;
          EXPECT_NE(event.mKind, StepKind::Text) << event.mText;
        }
        break;
      }
      if (event.mKind == StepKind::Sequence || event.mKind == StepKind::Undefined) {
        decoderEnds.insert(event.mLast);
      }
      EXPECT_NE(event.mKind, StepKind::Unsupported) << "the emulator went past " << event.mText;
    }
    EXPECT_EQ(emulatorEnds, decoderEnds);
  }

  Wyse50Emulator_c mEmulator;
};

TEST_F(Agreement, OnTheFuzzCorpus) {
  const std::string folder = std::string(RAVEL_SOURCE_DIR) + "/fuzz/corpus/emulator";
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  int files = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') {
      Check(ReadFile(folder + "/" + entry->d_name));
      ++files;
    }
  }
  closedir(dir);
  EXPECT_GT(files, 0);
}

TEST_F(Agreement, OnRandomStreams) {
  // Random bytes meet an unsupported sequence within a few hundred bytes;
  // streams weighted towards ESC and the supported selectors get further.
  const std::string likely = "\x1b\x1b\x1b =?ERTiG*+:\r\n\x1f\x1a\x1e\x0b\x0c\x0d\x08\x09 AZ";
  std::mt19937 random(50);
  for (int n = 0; n < 3000; ++n) {
    std::string stream;
    const std::size_t length = 1 + random() % 200;
    for (std::size_t i = 0; i < length; ++i) {
      stream +=
          random() % 3 == 0 ? static_cast<char>(random() % 256) : likely[random() % likely.size()];
    }
    Check(stream);
  }
}

} // namespace
