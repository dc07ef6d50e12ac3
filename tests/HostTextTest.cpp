// ravelhost's text functions: the description read and written by
// capability, its size and its keys, and the decimal reader.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/Decimal.h"
#include "host/TerminalKeys.h"
#include "host/Terminfo.h"
#include "host/TerminfoEntry.h"

namespace {

// In sep and caret a comma belongs to the value: it is escaped with a backslash or is the
// character after ^, and only the next comma ends the capability.
const char* const kSmall = "# a comment\n"
                           "small|a small terminal,\n"
                           "\tam, cols#80, lines#25,\n"
                           "\tcup=\\E=%p1%c, sep=a\\,b, caret=^,, kcuu1=\\EOA,\n";

TEST(HostText, AnEntryIsReadAndWrittenByCapability) {
  TerminfoEntry_c entry(kSmall);
  EXPECT_EQ(entry.Text(), kSmall);
  EXPECT_EQ(entry.Value("sep"), "a\\,b"); // an escaped comma stays in the value
  EXPECT_EQ(entry.Value("caret"), "^,");
  EXPECT_EQ(entry.Value("cols"), "80");
  EXPECT_TRUE(entry.Has("am"));
  // Set changes a value in place, Remove closes the gap in its line, Add puts a line of its own at
  // the end and Comment goes below the comment already there.
  entry.Set("kcuu1", "^K");
  entry.Remove("sep");
  entry.Add("kf1", "^A@\\r");
  entry.Comment("# Keys: changed.");
  EXPECT_EQ(entry.Text(), "# a comment\n"
                          "# Keys: changed.\n"
                          "small|a small terminal,\n"
                          "\tam, cols#80, lines#25,\n"
                          "\tcup=\\E=%p1%c, caret=^,, kcuu1=^K,\n"
                          "\tkf1=^A@\\r,\n");
  // What is not there cannot be changed: a change of the source is noticed.
  EXPECT_THROW(entry.Set("kend", "x"), std::logic_error);
  EXPECT_THROW(entry.Remove("kend"), std::logic_error);
  EXPECT_THROW(entry.Value("kend"), std::logic_error);
  // Refused because am is already in the entry.
  EXPECT_THROW(entry.Add("am", ""), std::logic_error);
  EXPECT_THROW(TerminfoEntry_c("# only a comment\n"), std::logic_error);
  // Refused because the last capability, cols#80, has no closing comma.
  EXPECT_THROW(TerminfoEntry_c("x|y,\n\tam, cols#80\n"), std::logic_error);
}

TEST(HostText, TheShippedEntryReadsBackAsItIs) {
  // Nothing was changed, so the text has to come back byte for byte, comments and line breaks
  // included.
  EXPECT_EQ(TerminfoEntry_c(TerminfoSource()).Text(), TerminfoSource());
}

TEST(HostText, TheSizeIsWrittenIntoColsLinesAndTheAddressBounds) {
  // The cup string caps each coordinate and sends it plus 32: with 25 rows, a row above 24 goes
  // out as 24 + 32 = 56, and with 80 columns the cap is 79, sent as 111. At 96 by 96 the highest
  // byte is 95 + 32 = 127, the last that fits in seven bits.
  const struct {
    int columns;
    int rows;
    const char* cup;
  } cases[] = {
      {80, 25, "\\E=%?%p1%{24}%>%t%{56}%e%p1%{32}%+%;%c%?%p2%{79}%>%t%{111}%e%p2%{32}%+%;%c"},
      {90, 30, "\\E=%?%p1%{29}%>%t%{61}%e%p1%{32}%+%;%c%?%p2%{89}%>%t%{121}%e%p2%{32}%+%;%c"},
      {96, 96, "\\E=%?%p1%{95}%>%t%{127}%e%p1%{32}%+%;%c%?%p2%{95}%>%t%{127}%e%p2%{32}%+%;%c"},
  };
  for (const auto& c : cases) {
    TerminfoEntry_c entry(TerminfoSource());
    UseSize(entry, c.columns, c.rows);
    EXPECT_EQ(entry.Value("cols"), std::to_string(c.columns));
    EXPECT_EQ(entry.Value("lines"), std::to_string(c.rows));
    EXPECT_EQ(entry.Value("cup"), c.cup);
  }
  // A cup of another shape is not silently left as it is.
  TerminfoEntry_c other(kSmall);
  EXPECT_THROW(UseSize(other, 90, 30), std::logic_error);
}

TEST(HostText, TheWyse50KeysReplaceEveryKey) {
  TerminfoEntry_c entry(TerminfoSource());
  UseWyse50Keys(entry);
  // Function keys are ^A, a character and CR, and the character counts on within a group of
  // twelve: kf1 has @ (0x40), so kf12 has 0x40 + 11 = 0x4B, which is K.
  const struct {
    const char* name;
    const char* value;
  } keys[] = {{"kcuu1", "^K"},    {"kcud1", "\\n"},  {"kbs", "^H"},      {"khome", "^^"},
              {"kHOM", "\\E{"},   {"kel", "\\ET"},   {"knp", "\\EK"},    {"kdch1", "\\EW"},
              {"kcbt", "\\EI"},   {"kf1", "^A@\\r"}, {"kf12", "^AK\\r"}, {"kf13", "^A`\\r"},
              {"kf25", "^AL\\r"}, {"kf37", "^Al\\r"}};
  for (const auto& key : keys) {
    EXPECT_EQ(entry.Value(key.name), key.value) << key.name;
  }
  EXPECT_FALSE(entry.Has("kend")); // End sends the Wyse-50's clear-line key
  EXPECT_NE(entry.Text().find("RAVELTERM_KEYBOARD=wy50"), std::string::npos);
}

TEST(HostText, TheWholeScreenAddsWhatItCarriesOut) {
  // The comma closes each string, so a longer value does not match; the tab before hs ties it to
  // the start of a line, not to the tail of another name.
  const char* const added[] = {"civis=\\E`0,", "smir=\\Eq,", "ich1=\\EQ,", "il1=\\EE,",
                               "smacs=\\EH^B,", "acsc=a;j5k3l2m1n8q:t4u9v=w0x6,",
                               // the desk: status line, labels, keys, printer
                               "\ths,", "wsl#45,", "tsl=\\EF,", "pln=\\Ez%p1%'/'%+%c%p2%s\\r,",
                               "pfx=\\Ez%p1%'?'%+%c%p2%s\\177,", "nlab#8,", "smln=\\EA10,",
                               "mc5=^X,", "mc4=^T,", "mc5i,"};
  // HostEntry heeds the variable on each call, so one test can cover the whole screen, a refused
  // name and the default. Unsetting it gives the default entry and also keeps the setting from
  // later tests.
  setenv("RAVELTERM_SCREEN", "wy50", 1);
  const std::string whole = HostEntry("dumb", 80, 24);
  setenv("RAVELTERM_SCREEN", "vt100", 1);
  EXPECT_THROW(HostEntry("dumb", 80, 24), std::runtime_error);
  unsetenv("RAVELTERM_SCREEN");
  const std::string plain = HostEntry("dumb", 80, 24);
  for (const char* capability : added) {
    EXPECT_NE(whole.find(capability), std::string::npos) << capability;
    EXPECT_EQ(plain.find(capability), std::string::npos) << capability;
  }
  EXPECT_NE(whole.find("RAVELTERM_SCREEN=wy50"), std::string::npos);
  EXPECT_EQ(whole.find("smul="), std::string::npos);
  EXPECT_NE(plain.find("smul=\\EG8,"), std::string::npos);
}

TEST(HostText, DecimalNumbers) {
  // An empty value means refused: signs, blanks, hex and the empty text are, while leading zeros
  // pass. 65536 is one above its limit, and 18446744073709551617 is 2^64 + 1, which would wrap
  // round to 1 in 64 bits and pass as a small number.
  const struct {
    const char* text;
    std::uint32_t largest;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0", 10, 0},
      {"007", 10, 7},
      {"65535", 65535, 65535},
      {"65536", 65535, {}},
      {"", 10, {}},
      {"+1", 10, {}},
      {"-1", 10, {}},
      {"0x7f", 200, {}},
      {" 1", 10, {}},
      {"1 ", 10, {}},
      {"4294967295", 0xFFFFFFFF, 0xFFFFFFFF},
      {"18446744073709551617", 0xFFFFFFFF, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalOf(c.text, c.largest), c.value) << c.text;
  }
}

// A terminal name becomes a file of the description's folder and a comment
// of the entry: a slash, a blank or a newline would reach beyond either.
TEST(HostText, PlainTerminalNames) {
  // In the last case, the text after the newline would add a kf1 of its own to the entry.
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"xterm-256color", true},
      {"rxvt-unicode", true},
      {"screen.xterm-new", true},
      {"wy50+", true},
      {"", false},
      {"../ravelterm", false},
      {"a b", false},
      {"x\nkf1=\\E", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainTerminalName(c.name), c.plain) << c.name;
  }
}

} // namespace
