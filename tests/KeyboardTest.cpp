// The Wyse-50 keyboard's reader: bytes as terminals send them, in pieces as
// they arrive, in and the bytes for the host out; and its table against
// ncurses' own wy50 description.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emul/Wyse50Keyboard.h"

namespace {

struct Case_c {
  const char* mName;
  std::vector<std::string> mPieces; // each arrives in a read of its own
  bool mTimeUp;                     // then nothing follows within 50 ms
  std::string mSent;
  bool mBeep;
};

// What the host gets for the pieces, and whether a beep was asked for; every
// piece is fed as it would arrive, and nothing may be left pending.
KeyboardOutput_c Typed(const Wyse50Keyboard_c& keyboard, const Case_c& c, std::string& pending) {
  KeyboardOutput_c all;
  for (const std::string& piece : c.mPieces) {
    const KeyboardOutput_c out = keyboard.Feed(pending, piece, false);
    all.mSend += out.mSend;
    all.mBeep = all.mBeep || out.mBeep;
  }
  if (c.mTimeUp) {
    const KeyboardOutput_c out = keyboard.Feed(pending, "", true);
    all.mSend += out.mSend;
    all.mBeep = all.mBeep || out.mBeep;
  }
  return all;
}

const std::string kEsc = "\x1b";

// Each case typed on its own: what the host gets and the beep.
template <std::size_t N>
void ExpectTyped(const Wyse50Keyboard_c& keyboard, const Case_c (&cases)[N]) {
  for (const Case_c& c : cases) {
    std::string pending;
    const KeyboardOutput_c out = Typed(keyboard, c, pending);
    EXPECT_EQ(out.mSend, c.mSent) << c.mName;
    EXPECT_EQ(out.mBeep, c.mBeep) << c.mName;
    EXPECT_EQ(pending, std::string(c.mName) == "Esc alone waits" ? kEsc : std::string()) << c.mName;
  }
}

TEST(Keyboard, EveryFormOfEveryKey) {
  const Case_c cases[] = {
      // Cursor keys: normal and application form, modifiers, other terminals.
      {"Up", {"\x1b[A"}, false, "\x0b", false},
      {"Up, application cursor", {"\x1bOA"}, false, "\x0b", false},
      {"Ctrl-Up", {"\x1b[1;5A"}, false, "\x0b", false},
      {"Shift-Up, rxvt", {"\x1b[a"}, false, "\x0b", false},
      {"Ctrl-Up, rxvt", {"\x1bOa"}, false, "\x0b", false},
      {"Down", {"\x1b[B"}, false, "\n", false},
      {"Right", {"\x1bOC"}, false, "\x0c", false},
      {"Left, Alt", {"\x1b[1;3D"}, false, "\b", false},
      // Editing keys.
      {"Home, xterm", {"\x1b[H"}, false, "\x1e", false},
      {"Home, application", {"\x1bOH"}, false, "\x1e", false},
      {"Home, VT220", {"\x1b[1~"}, false, "\x1e", false},
      {"Home, rxvt", {"\x1b[7~"}, false, "\x1e", false},
      {"Shift-Home", {"\x1b[1;2H"}, false, "\x1b{", false},
      {"Ctrl-Home: no such key", {"\x1b[1;5H"}, false, "", true},
      {"End", {"\x1b[4~"}, false, "\x1bT", false},
      {"End, rxvt", {"\x1b[8~"}, false, "\x1bT", false},
      {"Shift-End", {"\x1b[1;2F"}, false, "\x1bY", false},
      {"Page Up", {"\x1b[5~"}, false, "\x1bJ", false},
      {"Page Down", {"\x1b[6~"}, false, "\x1bK", false},
      {"Insert", {"\x1b[2~"}, false, "\x1bQ", false},
      {"Shift-Insert",
       {"\x1b[2;2~"},
       false,
       "\x1b"
       "E",
       false},
      {"Shift-Insert, rxvt",
       {"\x1b[2$"},
       false,
       "\x1b"
       "E",
       false},
      {"Delete", {"\x1b[3~"}, false, "\x1bW", false},
      {"Shift-Delete", {"\x1b[3;2~"}, false, "\x1bR", false},
      {"Ctrl-Delete", {"\x1b[3;5~"}, false, "\x1bR", false},
      {"Ctrl-Delete, rxvt", {"\x1b[3^"}, false, "\x1bR", false},
      {"Backspace 0x7F", {"\x7f"}, false, "\b", false},
      {"Backspace 0x08", {"\b"}, false, "\b", false},
      {"Tab", {"\t"}, false, "\t", false},
      {"Shift-Tab", {"\x1b[Z"}, false, "\x1bI", false},
      {"Enter", {"\r"}, false, "\r", false},
      {"Ctrl-J", {"\n"}, false, "\n", false},
      {"keypad Enter", {"\x1bOM"}, false, "\r", false},
      // Function keys, in each terminal's form.
      {"F1, xterm", {"\x1bOP"}, false, "\x01@\r", false},
      {"F1, rxvt", {"\x1b[11~"}, false, "\x01@\r", false},
      {"F1, Linux console", {"\x1b[[A"}, false, "\x01@\r", false},
      {"F5, Linux console",
       {"\x1b[[E"},
       false,
       "\x01"
       "D\r",
       false},
      {"F12", {"\x1b[24~"}, false, "\x01K\r", false},
      {"Shift-F1", {"\x1b[1;2P"}, false, "\x01`\r", false},
      {"Shift-F1, SS3 with modifier", {"\x1bO2P"}, false, "\x01`\r", false},
      {"Shift-F12", {"\x1b[24;2~"}, false, "\x01k\r", false},
      {"F13 of the terminal's own", {"\x1b[25~"}, false, "\x01`\r", false},
      {"Ctrl-F1", {"\x1b[1;5P"}, false, "\x01L\r", false},
      {"Ctrl-F4", {"\x1b[1;5S"}, false, "\x01O\r", false},
      {"Ctrl-F1, rxvt", {"\x1b[11^"}, false, "\x01L\r", false},
      {"Ctrl-Shift-F1", {"\x1b[1;6P"}, false, "\x01l\r", false},
      {"Ctrl-F5: no such key", {"\x1b[15;5~"}, false, "", true},
      {"Ctrl-F12: no such key", {"\x1b[24;5~"}, false, "", true},
      {"an unknown number", {"\x1b[99~"}, false, "", true},
      // The keypad in application mode.
      {"keypad 0", {"\x1bOp"}, false, "0", false},
      {"keypad 9", {"\x1bOy"}, false, "9", false},
      {"keypad +", {"\x1bOk"}, false, "+", false},
      {"keypad =", {"\x1bOX"}, false, "=", false},
      // Esc, Alt and pieces.
      {"Esc alone waits", {"\x1b"}, false, "", false},
      {"Esc alone, once the time is up", {"\x1b"}, true, "\x1b", false},
      {"Alt-x", {"\x1bx"}, false, "\x1bx", false},
      {"Alt-[ once the time is up", {"\x1b["}, true, "\x1b[", false},
      // ESC before a key is Alt (rxvt's, and xterm's with metaSendsEscape).
      {"Alt-Up, rxvt", {"\x1b\x1b[A"}, false, "\x0b", false},
      {"Alt-Up in two reads", {"\x1b\x1b", "[A"}, false, "\x0b", false},
      {"Alt-F1, rxvt: no such key", {"\x1b\x1b[11~"}, false, "", true},
      {"Alt-F1, xterm: no such key", {"\x1b[1;3P"}, false, "", true},
      {"Esc, then Esc", {"\x1b\x1b"}, true, "\x1b\x1b", false},
      {"Esc, then a letter", {"\x1b\x1bx"}, false, "\x1b\x1bx", false},
      {"a key in two reads", {"\x1b", "[A"}, false, "\x0b", false},
      {"a modified key in three reads", {"\x1b[", "1;", "5A"}, false, "\x0b", false},
      {"an unfinished key once the time is up", {"\x1b[1;"}, true, "", true},
      {"keys and text in one read",
       {"a\x1b[Ab\x1bOPc"},
       false,
       "a\x0b"
       "b\x01@\rc",
       false},
      {"an endless parameter", {"\x1b[" + std::string(20, '1')}, false, std::string(6, '1'), true},
      {"plain bytes", {"q\x03\x1f\xe9"}, false, "q\x03\x1f\xe9", false},
  };
  ExpectTyped(Wyse50Keyboard_c({}), cases);
}

TEST(Keyboard, RxvtsFunctionKeysAreReadWhereTheyAreOnItsKeyboard) {
  // rxvt-unicode's description names its Shift-F3 to Shift-F10 kf13 to kf20.
  const Wyse50Keyboard_c keyboard({{"kf13", "\x1b[25~"}, {"kf20", "\x1b[34~"}, {"kf1", "\x1b[11~"}},
                                  KeyLayout::Rxvt);
  const Case_c cases[] = {
      {"F1", {"\x1b[11~"}, false, "\x01@\r", false},
      {"F11", {"\x1b[23~"}, false, "\x01J\r", false},
      {"Shift-F3",
       {"\x1b[25~"},
       false,
       "\x01"
       "b\r",
       false},
      {"Shift-F10", {"\x1b[34~"}, false, "\x01i\r", false},
      {"Shift-F11", {"\x1b[23$"}, false, "\x01j\r", false},
      {"Shift-F12", {"\x1b[24$"}, false, "\x01k\r", false},
      {"Ctrl-F1", {"\x1b[11^"}, false, "\x01L\r", false},
      {"Ctrl-Shift-F1", {"\x1b[23^"}, false, "\x01l\r", false},
      {"Ctrl-Shift-F3", {"\x1b[25^"}, false, "\x01n\r", false},
      {"Ctrl-Shift-F4", {"\x1b[26^"}, false, "\x01o\r", false},
      {"Ctrl-Shift-F5: no such key", {"\x1b[28^"}, false, "", true},
  };
  ExpectTyped(keyboard, cases);
  EXPECT_EQ(KeyLayoutOf("rxvt-unicode-256color"), KeyLayout::Rxvt);
  EXPECT_EQ(KeyLayoutOf("xterm"), KeyLayout::Xterm);
  EXPECT_EQ(KeyLayoutOf("screen"), KeyLayout::Xterm);
}

TEST(Keyboard, TheTerminalsOwnStringsComeFirst) {
  // A terminal whose F6 is ESC Z Z, and whose F1 is ESC [ 1 1 ~, a longer
  // key than ESC [ 1 ~ (Home) begins like.
  const Wyse50Keyboard_c keyboard(
      {{"kf6", "\x1bZZ"}, {"kf1", "\x1b[11~"}, {"kLFT5", "\x1b[q"}, {"kcuu1", "\x0b"}});
  const Case_c cases[] = {
      {"F6",
       {"\x1bZ", "Z"},
       false,
       "\x01"
       "E\r",
       false},
      {"ESC Z alone is Alt-Z once the time is up", {"\x1bZ"}, true, "\x1bZ", false},
      {"F1", {"\x1b[1", "1~"}, false, "\x01@\r", false},
      {"Home", {"\x1b[1~"}, false, "\x1e", false},
      {"Ctrl-Left", {"\x1b[q"}, false, "\b", false},
      {"a string without ESC stays a byte", {"\x0b"}, false, "\x0b", false},
  };
  ExpectTyped(keyboard, cases);
}

// ncurses' wy50 description, one capability a line; empty without infocmp.
std::string SystemWyse50() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("infocmp -1 -x wy50 2>/dev/null", "r"), pclose);
  std::string text;
  char piece[4096];
  for (std::size_t n; pipe && (n = fread(piece, 1, sizeof piece, pipe.get())) > 0;) {
    text.append(piece, n);
  }
  return text;
}

TEST(Keyboard, TheCodesAreThoseOfTheWyse50Description) {
  const std::string wy50 = SystemWyse50();
  if (wy50.empty()) {
    GTEST_SKIP() << "needs infocmp and ncurses' wy50 description (ncurses-base)";
  }
  const std::map<std::string, std::string> ours = Wyse50KeyCapabilities();
  // The host's entry names Shift-F1 kf13 and Ctrl-F1 kf25 (as curses counts
  // them); wy50 names the same bytes kF1 and kf13.
  std::map<std::string, std::string> asWy50 = ours;
  for (unsigned n = 1; n <= 12; ++n) {
    asWy50["kF" + std::to_string(n)] = ours.at("kf" + std::to_string(12 + n));
    asWy50.erase("kf" + std::to_string(12 + n));
  }
  for (unsigned n = 1; n <= 4; ++n) {
    asWy50["kf" + std::to_string(12 + n)] = ours.at("kf" + std::to_string(24 + n));
    asWy50["kF" + std::to_string(12 + n)] = ours.at("kf" + std::to_string(36 + n));
    asWy50.erase("kf" + std::to_string(24 + n));
    asWy50.erase("kf" + std::to_string(36 + n));
  }
  for (const auto& [name, value] : asWy50) {
    EXPECT_NE(wy50.find("\t" + name + "=" + value + ",\n"), std::string::npos)
        << name << "=" << value;
  }
  EXPECT_EQ(ours.at("kcuu1"), "^K");
  EXPECT_EQ(ours.at("kbs"), "^H");
  EXPECT_EQ(ours.at("kf1"), "^A@\\r");
}

} // namespace
