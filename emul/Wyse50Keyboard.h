// The Wyse-50 keyboard, as data: what each key of the user's terminal sends
// to a Wyse-50 application, in one table that the reader, the host's
// description (ravelhost terminfo) and the manual page all take, and the
// reader that recognises the keys in the bytes the user's terminal sends,
// in every form terminals use. Plain data and text: nothing here draws or
// sends.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class Key {
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  BackTab,
  Backspace,
  KeypadEnter,
  Function,
};

// Modifier bits, as xterm numbers them: its modifier parameter is 1 + these.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;
// A row for a key with any modifiers at all.
constexpr unsigned kAnyModifiers = 0x100;

// One key of the user's keyboard, whatever bytes its terminal sent for it.
struct KeyPress_c {
  Key mKey;
  unsigned mNumber = 0; // Function: F1 is 1
  unsigned mModifiers = 0;
};

struct Wyse50KeyRow_c {
  Key mKey;
  unsigned mModifiers; // exactly these, or kAnyModifiers
  // Function keys F(first) to F(last), whose codes count up from mSends's
  // second byte; 0 for the other keys.
  unsigned mFirst;
  unsigned mLast;
  const char* mSends; // to the host; for function keys, F(first)'s
  // The capability of the host's description that names these bytes (for
  // function keys, that of F(first), counting up), or nullptr where another
  // row names the same bytes.
  const char* mCapability;
  const char* mName;  // the user's key: "Shift-Home", "F1-F12"
  const char* mShown; // what the host gets, as a reader writes it
};

extern const Wyse50KeyRow_c kWyse50Keys[];
extern const std::size_t kWyse50KeyCount;

// What the reader does beside the table, for the page: the keys that go out
// as they are typed, Esc, and the keys the Wyse-50 does not have.
struct Wyse50KeyNote_c {
  const char* mName;
  const char* mShown;
};
extern const Wyse50KeyNote_c kWyse50KeyNotes[];
extern const std::size_t kWyse50KeyNoteCount;

// What the host gets for a key; nothing where the Wyse-50 has no such key.
// A terminal's own F13 to F24 are Shift-F1 to Shift-F12.
std::optional<std::string> Wyse50KeyBytes(const KeyPress_c& key);

// The capabilities of the host's description with the Wyse-50 keys, in
// terminfo's notation ("kcuu1" -> "^K", "kf1" -> "^A@\r"), from the table.
std::map<std::string, std::string> Wyse50KeyCapabilities();

// The user's terminal's key strings, by the capability that names them in its
// description (kcuu1, kf13, kLFT5 ...).
using TerminalKeyStrings = std::map<std::string, std::string>;
// Every capability the reader takes from the user's terminal's description.
std::vector<std::string> TerminalKeyNames();

struct KeyboardOutput_c {
  std::string mSend;  // for the host, in one send
  bool mBeep = false; // a key the Wyse-50 does not have was typed
};

// The two settings ravelterm and ravelhost read from the environment, both
// for Wyse-50 applications, turned on once for them: the Wyse-50 keyboard,
constexpr const char* kKeyboardVariable = "RAVELTERM_KEYBOARD";
// Whether the variable asks for the Wyse-50 keyboard (unset or empty: no);
// nothing for a value it does not take, with why in refusal.
std::optional<bool> Wyse50KeyboardWanted(std::string& refusal);
// The other: the whole Wyse-50 screen, for a Wyse-50 application, read and
// refused in the same way and the same place.
constexpr const char* kScreenVariable = "RAVELTERM_SCREEN";
std::optional<bool> Wyse50ScreenWanted(std::string& refusal);
// What the whole Wyse-50 screen answers ENQ with: RAVELTERM_ANSWERBACK as it
// stands (any bytes; empty or unset: nothing).
constexpr const char* kAnswerbackVariable = "RAVELTERM_ANSWERBACK";
std::string Wyse50Answerback();
// The user's printer command for the whole Wyse-50 screen's print jobs:
// RAVELTERM_PRINTER (empty or unset: jobs are counted, not printed).
constexpr const char* kPrinterVariable = "RAVELTERM_PRINTER";
std::string Wyse50Printer();

// How long a lone ESC waits for the rest of a key before it is Esc.
constexpr int kLoneEscapeMs = 50;

struct KeyRead_c;

// What a key string of the reader's map stands for: a key, or bytes that go
// out as they are (the keypad's digits in application mode).
struct KeyString_c {
  std::optional<KeyPress_c> mKey;
  std::string mTyped;
};

// Where a terminal puts its function keys: rxvt's Shift-Fn sends its
// F(n + 10), where xterm's sends its own modifier form.
enum class KeyLayout { Xterm, Rxvt };
// The layout of the terminal type TERM names: rxvt's for rxvt and
// rxvt-unicode, xterm's for every other.
KeyLayout KeyLayoutOf(const std::string& term);

class Wyse50Keyboard_c {
public:
  explicit Wyse50Keyboard_c(const TerminalKeyStrings& terminal,
                            KeyLayout layout = KeyLayout::Xterm);

  // Takes the bytes that arrived after pending (the unfinished start of a
  // key) and gives every whole key in them as the host gets it; what may
  // still be the start of a key stays in pending. With timeUp no byte came
  // within kLoneEscapeMs of the last one: pending is read as it stands, so a
  // lone ESC is Esc and an unfinished sequence is an unknown key. A key
  // whose Wyse-50 code programmed holds sends what it holds instead.
  KeyboardOutput_c Feed(std::string& pending, const std::string& arrived, bool timeUp,
                        const std::map<std::string, std::string>& programmed = {}) const;

private:
  KeyRead_c ReadOne(const std::string& bytes, bool timeUp) const;

  // Every string that begins with ESC and names a key: the terminal's own
  // first, then every form terminals send.
  std::map<std::string, KeyString_c> mKeys;
};
