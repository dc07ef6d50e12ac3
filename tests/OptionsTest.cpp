// The command line: every row is a command line and either the settings it
// yields or the error text the user sees.
#include <gtest/gtest.h>

#include <sstream>

#include "app/Options.h"
#include "app/RunTerminal.h"

namespace {

// Command lines go in as literal argument lists, and the settings or error texts that come out are
// compared with literal expectations. Each table row becomes an argv for ReadCommandLine; an
// accepted row is checked field by field against what Make built, a rejected one by its exact
// message. The other tests compare PrintUsage with kUsageLines line by line, and run RunMain on a
// rejected command line to see its status and output. Error texts must match to the letter,
// spelling included.
struct OptionCase {
  std::vector<std::string> mArgs; // after the program name
  const char* mError;             // nullptr: accepted
  // Compared only when mError is null; rejected rows leave it as {}.
  Settings_c mExpected;
};

// The defaults are what a bare host and port must yield, so a row names only what its options
// change. They are positional: a row for -k has to spell out log, mode and size before it can set
// keep.
Settings_c Make(std::string host, std::string port, std::string log = "",
                EmulationMode mode = EmulationMode::Wy50, std::uint32_t width = 80,
                std::uint32_t height = 25, bool sizeGiven = false, bool keep = false) {
  Settings_c s;
  s.mHostName = std::move(host);
  s.mPort = std::move(port);
  s.mPortGiven = true;
  s.mLogFileName = std::move(log);
  s.mEmulationMode = mode;
  s.mWindowWidth = width;
  s.mWindowHeight = height;
  s.mWindowSizeGiven = sizeGiven;
  s.mKeepTrying = keep;
  return s;
}

constexpr EmulationMode kWy50 = EmulationMode::Wy50;
constexpr EmulationMode kNone = EmulationMode::None;

TEST(Options, CommandLines) {
  // Empty arguments between the positional ones are skipped, and a repeated option keeps its last
  // value: -w 100 -w 132 gives 132. An option takes the next word as its value, so in "-l host 23"
  // the log name is "host", 23 becomes the host and the port is missing. Numbers may be
  // hexadecimal (0x30 is 48), while -1 is refused instead of wrapping round.
  const OptionCase cases[] = {
      {{}, "Host name must be specified", {}},
      {{"host"}, "Port must be specified", {}},
      {{"host", "23"}, nullptr, Make("host", "23")},
      {{"host", "23", "extra"}, "Unkown command line parameter", {}},
      {{"host", "23", "-x"}, "Unkown option", {}},
      {{"host", "23", "-"}, "Unkown option", {}},
      {{"host", "23", "-kk"}, "Unkown option", {}},
      {{"host", "23", "-K"}, "Unkown option", {}},
      {{"host", "23", "-e", "WY50"}, "Unkown emulation mode", {}},
      {{"host", "23", "-e", ""}, "Unkown emulation mode", {}},
      {{"host", "23", "-w"}, "Too few arguments", {}},
      {{"host", "23", "-l"}, "Too few arguments", {}},
      {{"host", "23", "-w", "abc"}, "Cannot convert abc to type uint32_t", {}},
      {{"host", "23", "-h", "-1"}, "Cannot convert -1 to type uint32_t", {}},
      {{"-k", "-l", "log.txt", "host", "23", "-e", "none"},
       nullptr,
       Make("host", "23", "log.txt", kNone, 80, 25, false, true)},
      {{"host", "-k", "23"}, nullptr, Make("host", "23", "", kWy50, 80, 25, false, true)},
      {{"host", "23", "-e", "none", "-e", "wy50"}, nullptr, Make("host", "23")},
      {{"host", "", "23"}, nullptr, Make("host", "23")},
      {{"", "host", "", "23", ""}, nullptr, Make("host", "23")},
      {{"host", "23", "-l", ""}, nullptr, Make("host", "23")},
      {{"host", "23", "-l", "-k"}, nullptr, Make("host", "23", "-k")},
      {{"host", "23", "-w", "100"}, nullptr, Make("host", "23", "", kWy50, 100, 25, true)},
      {{"host", "23", "-h", "0x30"}, nullptr, Make("host", "23", "", kWy50, 80, 48, true)},
      {{"host", "23", "-w", "100", "-w", "132"},
       nullptr,
       Make("host", "23", "", kWy50, 132, 25, true)},
      {{"host", "23", "-w", "1"}, nullptr, Make("host", "23", "", kWy50, 1, 25, true)},
      {{"host", "telnet", "-k", "-k"},
       nullptr,
       Make("host", "telnet", "", kWy50, 80, 25, false, true)},
      // An option value is taken whatever it holds, even an option word.
      {{"host", "23", "-e", "-k"}, "Unkown emulation mode", {}},
      {{"-l", "host", "23"}, "Port must be specified", {}},
  };
  for (const OptionCase& c : cases) {
    // The pointers refer to strings owned by the row, which outlives the call. No null pointer
    // ends the list, so argc, which counts the program name too, is the only bound.
    std::vector<const char*> argv{"ravelterm"};
    std::string joined;
    for (const std::string& arg : c.mArgs) {
      argv.push_back(arg.c_str());
      // The quotes make an empty argument visible in a failure message.
      joined += "'" + arg + "' ";
    }
    if (c.mError != nullptr) {
      try {
        ReadCommandLine(static_cast<int>(argv.size()), argv.data());
        // Records the failure without leaving the loop, so the later rows still run.
        ADD_FAILURE() << joined << "was accepted";
      } catch (const std::exception& e) {
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(e.what(), c.mError) << joined;
      }
      continue;
    }
    Settings_c s;
    // Fatal, because after an exception s would hold only defaults and each comparison below would
    // mislead.
    ASSERT_NO_THROW(s = ReadCommandLine(static_cast<int>(argv.size()), argv.data())) << joined;
    const Settings_c& x = c.mExpected;
    EXPECT_EQ(s.mHostName, x.mHostName) << joined;
    EXPECT_EQ(s.mPort, x.mPort) << joined;
    EXPECT_TRUE(s.mPortGiven) << joined;
    EXPECT_EQ(s.mLogFileName, x.mLogFileName) << joined;
    EXPECT_EQ(s.mEmulationMode, x.mEmulationMode) << joined;
    EXPECT_EQ(s.mWindowWidth, x.mWindowWidth) << joined;
    EXPECT_EQ(s.mWindowHeight, x.mWindowHeight) << joined;
    // Either -w or -h alone sets this, with the other dimension left at its default: -w 100 gives
    // 100 by 25.
    EXPECT_EQ(s.mWindowSizeGiven, x.mWindowSizeGiven) << joined;
    EXPECT_EQ(s.mKeepTrying, x.mKeepTrying) << joined;
  }
}

// One element per printed line, without its newline. The 15 entries are also counted in the size
// check of the RunMain test.
const char* const kUsageLines[] = {
    "Usage: ./bin/ravelterm <host> <port> [options]",
    "",
    "\tOptions:",
    "\t-k",
    "\t\tkeep trying to connect if port is closed or become unavailable",
    "\t-l <log file name>",
    "\t\tspecifies the log file name",
    "\t-e <emulation mode>",
    "\t\tspecifies emulation mode",
    "\t\twy50: Wyse-50 emulation mode (default)",
    "\t\tnone: no emulation mode",
    "\t-w <window width>",
    "\t\tspecifies the width of the window in characters",
    "\t-h <window height>",
    "\t\tspecifies the height of the window in characters",
};

// A final newline adds no element: "a\nb\n" and "a\nb" both give two lines. That is why the usage
// test checks the last character separately.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(Options, UsageTextLineForLine) {
  std::vector<std::string> expected(std::begin(kUsageLines), std::end(kUsageLines));

  std::ostringstream plain;
  EXPECT_EQ(PrintUsage(plain, "./bin/ravelterm", nullptr), 1);
  EXPECT_EQ(Lines(plain.str()), expected);
  EXPECT_EQ(plain.str().back(), '\n');

  std::ostringstream withMessage;
  EXPECT_EQ(PrintUsage(withMessage, "./bin/ravelterm", "Unkown option"), 1);
  // The message goes in front of the unchanged usage. This alters expected, so the comparison
  // without a message has to come first.
  expected.insert(expected.begin(), "Error: Unkown option");
  EXPECT_EQ(Lines(withMessage.str()), expected);
}

TEST(Options, RejectedCommandLineEndsWithStatusOneAndTheUsage) {
  const char* argv[] = {"/usr/local/bin/rt", "host", "23", "-e", "WY50"};
  testing::internal::CaptureStdout();
  const int status = RunMain(5, argv);
  // Ends the capture before any expectation runs, so failure messages reach the real output.
  const std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(status, 1);
  // One error line and 15 usage lines. Fatal, since the lines below index into the vector.
  ASSERT_EQ(printed.size(), 16u);
  EXPECT_EQ(printed[0], "Error: Unkown emulation mode");
  EXPECT_EQ(printed[1], "Usage: /usr/local/bin/rt <host> <port> [options]");
}

} // namespace
