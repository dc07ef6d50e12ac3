// The support library: exception texts, the decimal field, the assertion
// macro, the argument reader, the number conversion and the signal pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sstream>

#include "support/Assert.h"
#include "support/CommandLine.h"
#include "support/Exceptions.h"
#include "support/LogFile.h"
#include "support/SignalPipe.h"

namespace {

// Throws a copy of the static type, which is why this is a template, and catches it as the base:
// the text has to survive both the copy and the virtual what().
template <typename Exception> std::string TextThroughBase(const Exception& e) {
  try {
    throw e;
  } catch (const std::exception& caught) {
    return caught.what();
  }
}

volatile std::sig_atomic_t gUsr1Seen = 0;
void OnUsr1(int) {
  gUsr1Seen = 1;
}

TEST(SignalPipe, CarriesItsSignalsAndPutsTheHandlersBackAtItsEnd) {
  struct sigaction own {};
  // SIGUSR1 first gets a handler of the test's own, so that putting back the earlier handler can
  // be told from resetting to the default; SIGUSR2, left alone, covers the default.
  own.sa_handler = OnUsr1;
  sigemptyset(&own.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &own, &before), 0);
  int number = -1;
  {
    SignalPipe_c signals({SIGUSR1, SIGUSR2});
    number = signals.Fd();
    // raise returns only after the handler has run, so both signals are in before Take. Their
    // order is the reverse of the constructor's list, so the result shows order of arrival.
    raise(SIGUSR2);
    raise(SIGUSR1);
    EXPECT_EQ(signals.Take(), (std::vector<int>{SIGUSR2, SIGUSR1}));
    EXPECT_EQ(gUsr1Seen, 0);
  }
  EXPECT_EQ(SignalPipeFd(), -1);
  // The next file gets the pipe's numbers; a late signal goes to the handler
  // that was there before and writes nothing into it.
  int other[2];
  // pipe2 takes the lowest free descriptors, so getting the old number back shows that the signal
  // pipe closed its own. O_NONBLOCK lets the read of the empty pipe return -1 instead of waiting
  // forever.
  ASSERT_EQ(pipe2(other, O_NONBLOCK), 0);
  raise(SIGUSR1);
  EXPECT_EQ(gUsr1Seen, 1);
  char byte = 0;
  EXPECT_EQ(read(other[0], &byte, 1), -1);
  EXPECT_EQ(other[0], number) << "the next pipe was to take the freed numbers";
  close(other[0]);
  close(other[1]);
  struct sigaction now {};
  sigaction(SIGUSR2, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGUSR1, &before, nullptr);
}

TEST(Exceptions, EachCarriesItsTextThroughStdExceptionAndCopies) {
  EXPECT_EQ(TextThroughBase(Generic_x("Move failed")), "Move failed");
  EXPECT_EQ(TextThroughBase(Assert_x("boom")), "boom");
  EXPECT_EQ(TextThroughBase(InvalidConversion_x(Uint32Target_c{}, "abc")),
            "Cannot convert abc to type uint32_t");
  EXPECT_EQ(TextThroughBase(InvalidConversion_x(Uint32Target_c{}, "")),
            "Cannot convert  to type uint32_t");
  EXPECT_EQ(TextThroughBase(CommandLine_c::NoMoreArgs_x()), "Too few arguments");

  const Generic_x original("text");
  const Generic_x copy(original); // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_STREQ(copy.what(), "text");
  ASSERT_NE(Generic_x("").what(), nullptr);
  EXPECT_STREQ(Generic_x("").what(), "");
}

struct DecCase {
  std::int64_t mValue;
  bool mIsSigned;
  std::int32_t mWidth;
  const char* mExpected;
};

TEST(DecPrinter, WritesDecimalWhateverTheTargetStreamSays) {
  // As unsigned, -5 is 2^64 - 5 = 18446744073709551611. A width pads on the left with blanks and
  // never cuts (12345 at width 3 stays whole), and a negative one pads nothing.
  const DecCase cases[] = {
      {86, true, 0, "86"},    {-5, true, 0, "-5"},   {-5, false, 0, "18446744073709551611"},
      {42, true, 5, "   42"}, {-5, true, 4, "  -5"}, {12345, true, 3, "12345"},
      {7, true, -3, "7"},     {0, true, 0, "0"},
  };
  for (const DecCase& c : cases) {
    std::ostringstream plain;
    plain << DecPrinter(c.mValue, c.mIsSigned, c.mWidth);
    EXPECT_EQ(plain.str(), c.mExpected) << c.mValue << " width " << c.mWidth;

    // Base, sign display and fill of the target never reach the digits.
    std::ostringstream hex;
    hex << std::hex << std::showpos << std::showbase << std::setfill('0')
        << DecPrinter(c.mValue, c.mIsSigned, c.mWidth);
    EXPECT_EQ(hex.str(), c.mExpected) << c.mValue;
  }
}

TEST(DecPrinter, APendingWidthOnTheTargetAppliesToTheWholeText) {
  std::ostringstream out;
  // setw counts for one insertion only: -42 is padded to six with three blanks after it, and the
  // bar follows unpadded. A printer that inserted its text in pieces would pad only the first.
  out << std::setw(6) << std::left << DecPrinter(-42, true, 0) << "|";
  EXPECT_EQ(out.str(), "-42   |");
}

TEST(DecPrinter, AFailedStreamGetsNothingAndKeepsItsState) {
  std::ostringstream out;
  out << "x";
  out.setstate(std::ios::failbit);
  std::ostream& result = out << DecPrinter(255, true, 0);
  EXPECT_EQ(&result, &out);
  EXPECT_EQ(out.rdstate(), std::ios::failbit);
  out.clear();
  EXPECT_EQ(out.str(), "x");
}

TEST(Assertion, AFailingAssertionPrintsOneLineAndThrowsTheSameText) {
  testing::internal::CaptureStdout();
  std::string thrown;
  int line = 0;
  try {
    // The assertion has to stay on the very next line, since this is the number its text is
    // expected to carry.
    line = __LINE__ + 1;
    VORTAN_ASSERT(false);
  } catch (const Assert_x& e) {
    thrown = e.what();
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string expected =
      "VORTAN_ASSERT at SupportTest.cpp:" + std::to_string(line) + "(false failed)";
  EXPECT_EQ(thrown, expected);
  EXPECT_EQ(printed, expected + "\n");
}

TEST(Assertion, ACompoundConditionIsQuotedAsWritten) {
  testing::internal::CaptureStdout();
  const int a = 1;
  EXPECT_THROW(VORTAN_ASSERT(a == 2 && a != 0), Assert_x);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("(a == 2 && a != 0 failed)\n"), std::string::npos) << printed;
}

TEST(Assertion, AHoldingAssertionIsSilentAndEvaluatesOnce) {
  testing::internal::CaptureStdout();
  int evaluations = 0;
  EXPECT_NO_THROW(VORTAN_ASSERT(++evaluations == 1));
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CommandLine, HandsOutArgumentsInOrderThenThrows) {
  const char* argv[] = {"prog", "a", "", "b"};
  CommandLine_c commandLine(4, argv);
  std::vector<std::string> seen;
  while (commandLine.HasMoreArgs()) {
    seen.push_back(commandLine.NextArg());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_THROW(commandLine.NextArg(), CommandLine_c::NoMoreArgs_x);
  EXPECT_FALSE(commandLine.HasMoreArgs());

  EXPECT_FALSE(CommandLine_c(1, argv).HasMoreArgs());
  EXPECT_FALSE(CommandLine_c(0, argv).HasMoreArgs());
}

TEST(Conversion, AcceptsWhatTheTableSays) {
  // All 64 bits set lies above every uint32_t, so the marker can't be mistaken for an expected
  // value.
  const std::uint64_t kRejected = ~0ull;
  // A leading 0 means octal, so 0120 is 64 + 16 = 80 and 08 has a digit that does not fit. A minus
  // negates modulo 2^64 before the 32-bit bound is checked: -18446744073709551615 becomes 1 and
  // passes, while -1 becomes 18446744073709551615 and fails. The last text holds a null byte after
  // the 8 and must not pass as 8; its literal is in two pieces because \00 would be read as a
  // single octal escape.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"80", 80},
      {"0x50", 80},
      {"0X50", 80},
      {"0120", 80},
      {"010", 8},
      {"08", kRejected},
      {" 80", 80},
      {"\t\n80", 80},
      {"+80", 80},
      {"80 ", kRejected},
      {"", kRejected},
      {"abc", kRejected},
      {"0x", kRejected},
      {"-0", 0},
      {"-1", kRejected},
      {"4294967295", 4294967295ull},
      {"0xFFFFFFFF", 4294967295ull},
      {"4294967296", kRejected},
      {"99999999999999999999", kRejected},
      {"18446744073709551615", kRejected},
      {"-18446744073709551615", 1},
      // The 32-bit bound in every base the parser reads.
      {"037777777777", 4294967295ull},
      {"040000000000", kRejected},
      {"0x100000000", kRejected},
      {"-4294967295", kRejected},
      {"-18446744069414584321", 4294967295ull},
      {"-18446744069414584320", kRejected},
      {"18446744073709551616", kRejected},
      {std::string("8\0"
                   "0",
                   3),
       kRejected},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<std::uint32_t> value = TryConvertToUint32(text);
    if (expected == kRejected) {
      EXPECT_FALSE(value.has_value()) << "'" << text << "' gave " << value.value_or(0);
      try {
        ConvertToUint32(text);
        ADD_FAILURE() << "'" << text << "' converted";
      } catch (const InvalidConversion_x& e) {
        EXPECT_STREQ(e.what(), ("Cannot convert " + text + " to type uint32_t").c_str());
      }
    } else {
      ASSERT_TRUE(value.has_value()) << "'" << text << "'";
      EXPECT_EQ(*value, expected) << "'" << text << "'";
      EXPECT_EQ(ConvertToUint32(text), expected);
    }
  }
}

} // namespace

// A write that fails (here the file size limit, as a full disk would) loses
// the bytes it held; bytes put after it, once writes work again, must not
// follow them, or the log would have a hole and replay as a corrupt stream.
TEST(LogFile, AfterAFailedWriteTheFileStaysAnExactPrefix) {
  char name[] = "/tmp/ravelterm-log-test-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Writing past the size limit raises SIGXFSZ, whose default action ends the process; ignored,
  // the write fails with EFBIG instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  std::string stream;
  // The alphabet does not divide a block: 8192 % 26 is 2, so byte 8192 is 'c' and byte 16384 is
  // 'e'. Bytes written after a gap therefore can't pass for the missing ones.
  for (int i = 0; i < 4 * 8192; ++i) {
    stream.push_back(static_cast<char>('a' + i % 26));
  }
  bool closed = true;
  {
    LogFile_c log(nullptr);
    ASSERT_TRUE(log.Open(name));
    rlimit small = before;
    // Only the soft limit drops; an unprivileged process could not raise the hard one again.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 2 * 8192; ++i) {
      log.Put(stream[static_cast<std::size_t>(i)]);
    }
    // Flushes while the limit still holds, so that the failure happens before writing becomes
    // possible again and the remaining bytes are put.
    log.Flush();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    for (std::size_t i = 2 * 8192; i < stream.size(); ++i) {
      log.Put(stream[i]);
    }
    closed = log.Close();
  }
  std::signal(SIGXFSZ, previous);
  std::ifstream file(name, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  unlink(name);
  EXPECT_FALSE(closed);
  EXPECT_EQ(written.size(), 8192u);
  EXPECT_EQ(written, stream.substr(0, written.size()));
}

namespace {

// A FIFO in a folder of the test's own, with a reader end the test holds.
class LogFifo_c {
public:
  LogFifo_c() {
    char folder[] = "/tmp/ravelterm-log-fifo-XXXXXX";
    mFolder = mkdtemp(folder);
    mName = mFolder + "/fifo";
    EXPECT_EQ(mkfifo(mName.c_str(), 0600), 0);
  }
  ~LogFifo_c() {
    if (mReader >= 0) {
      close(mReader);
    }
    unlink(mName.c_str());
    rmdir(mFolder.c_str());
  }
  LogFifo_c(const LogFifo_c&) = delete;
  LogFifo_c& operator=(const LogFifo_c&) = delete;

  void OpenReader() {
    // Opened non-blocking, the read end does not wait for a writer. The guard lets a stop check
    // call this repeatedly without losing the first descriptor.
    if (mReader < 0) {
      mReader = open(mName.c_str(), O_RDONLY | O_NONBLOCK);
    }
  }
  // Takes everything waiting in the FIFO.
  void Take() {
    char piece[4096];
    // Ends on 0, when no writer is left, as well as on -1, when the FIFO is merely empty and a
    // blocking read would wait.
    for (ssize_t n; (n = read(mReader, piece, sizeof piece)) > 0;) {
      mTaken.append(piece, static_cast<std::size_t>(n));
    }
  }

  std::string mFolder;
  std::string mName;
  int mReader = -1;
  std::string mTaken;
};

// The stop checks are plain functions without arguments, so they reach the current test's FIFO and
// counter through these globals. A test sets both before its log first waits.
LogFifo_c* gFifo = nullptr;
int gChecks = 0;

// Stop checks, asked while the log waits: each counts, acts and says go on,
// except the last.
bool OpenTheReader() {
  ++gChecks;
  gFifo->OpenReader();
  return false;
}
bool TakeWhatWaits() {
  ++gChecks;
  gFifo->Take();
  return false;
}
bool StopAtOnce() {
  ++gChecks;
  return true;
}

// More than a FIFO holds (64 KiB on Linux).
std::string Stream() {
  std::string stream;
  for (int i = 0; i < 200000; ++i) {
    stream.push_back(static_cast<char>('a' + i % 26));
  }
  return stream;
}

} // namespace

// A FIFO that no one reads yet is waited for, asking the stop check, which
// can end the wait.
TEST(LogFile, AnOpenWaitsForTheFifosReaderUntilAStop) {
  for (bool (*check)() : {OpenTheReader, StopAtOnce}) {
    LogFifo_c fifo;
    gFifo = &fifo;
    gChecks = 0;
    LogFile_c log(check);
    // Opening needs a reader: the first check either provides one, so the open succeeds, or stops
    // the wait, so it fails. One check is enough in both cases.
    EXPECT_EQ(log.Open(fifo.mName), check == OpenTheReader);
    EXPECT_EQ(gChecks, 1);
  }
}

// A full FIFO is waited for: bytes flow as the reader takes them, and a stop
// gives the rest up, so Close reports the log incomplete.
TEST(LogFile, AFullFifoIsWaitedForUntilAStop) {
  const std::string stream = Stream();
  for (bool (*check)() : {TakeWhatWaits, StopAtOnce}) {
    LogFifo_c fifo;
    gFifo = &fifo;
    // The reader is there before Open, so the checks are spent on the full FIFO and not on a
    // missing reader.
    fifo.OpenReader();
    gChecks = 0;
    bool complete = false;
    {
      LogFile_c log(check);
      ASSERT_TRUE(log.Open(fifo.mName));
      for (char byte : stream) {
        log.Put(byte);
      }
      complete = log.Close();
      EXPECT_EQ(log.Close(), complete) << "closed again, it says the same";
    }
    // Collects what the FIFO still held when the log closed; without it even a complete log could
    // look short.
    fifo.Take();
    EXPECT_GT(gChecks, 0);
    if (check == TakeWhatWaits) {
      EXPECT_TRUE(complete);
      EXPECT_EQ(fifo.mTaken, stream);
    } else {
      // A stopped log may lose its tail but nothing in the middle: what arrived is an exact
      // prefix.
      EXPECT_FALSE(complete);
      EXPECT_LT(fifo.mTaken.size(), stream.size());
      EXPECT_EQ(fifo.mTaken, stream.substr(0, fifo.mTaken.size()));
    }
  }
}
