#include "emul/Wyse50Keyboard.h"

#include <cctype>
#include <cstdlib>

namespace {

const char kEsc = '\x1b';

// What a function-key row sends for its key F(number): the codes count up
// from F(first)'s second byte.
std::string FunctionKeySends(const Wyse50KeyRow_c& row, unsigned number) {
  std::string bytes = row.mSends;
  bytes[1] = static_cast<char>(bytes[1] + (number - row.mFirst));
  return bytes;
}

// The key a capability of the user's terminal's description names.
struct CapabilityKey_c {
  const char* mName;
  Key mKey;
};

const CapabilityKey_c kPlainCapabilities[] = {
    {"kcuu1", Key::Up},      {"kcud1", Key::Down},   {"kcuf1", Key::Right},
    {"kcub1", Key::Left},    {"khome", Key::Home},   {"kend", Key::End},
    {"kpp", Key::PageUp},    {"knp", Key::PageDown}, {"kich1", Key::Insert},
    {"kdch1", Key::Delete},  {"kcbt", Key::BackTab}, {"kent", Key::KeypadEnter},
    {"kbs", Key::Backspace},
};

// ncurses' names for the modified keys: kUP is Shift-Up, kUP3 Alt-Up, kUP5
// Ctrl-Up; the digit is xterm's modifier parameter.
const CapabilityKey_c kModifiedCapabilities[] = {
    {"kUP", Key::Up},     {"kDN", Key::Down},   {"kRIT", Key::Right},  {"kLFT", Key::Left},
    {"kHOM", Key::Home},  {"kEND", Key::End},   {"kPRV", Key::PageUp}, {"kNXT", Key::PageDown},
    {"kIC", Key::Insert}, {"kDC", Key::Delete},
};

// kf1 to kf63: F1-F12, then the same with Shift, Ctrl, Ctrl-Shift, Alt and
// Alt-Shift, as ncurses counts them.
constexpr unsigned kFunctionCapabilities = 63;
const unsigned kFunctionGroups[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};

std::map<std::string, KeyPress_c> KeysByCapability() {
  std::map<std::string, KeyPress_c> keys;
  for (const CapabilityKey_c& plain : kPlainCapabilities) {
    keys[plain.mName] = KeyPress_c{plain.mKey};
  }
  keys["kri"] = KeyPress_c{Key::Up, 0, kShift};
  keys["kind"] = KeyPress_c{Key::Down, 0, kShift};
  for (const CapabilityKey_c& modified : kModifiedCapabilities) {
    keys[modified.mName] = KeyPress_c{modified.mKey, 0, kShift};
    for (unsigned m = 2; m <= 8; ++m) {
      keys[modified.mName + std::to_string(m)] = KeyPress_c{modified.mKey, 0, m - 1};
    }
  }
  for (unsigned n = 1; n <= kFunctionCapabilities; ++n) {
    keys["kf" + std::to_string(n)] =
        KeyPress_c{Key::Function, (n - 1) % 12 + 1, kFunctionGroups[(n - 1) / 12]};
  }
  return keys;
}

// The keys that ESC [ n ~ numbers (the VT220's, xterm's and rxvt's):
// 1 and 7 Home, 4 and 8 End, 11 to 34 the function keys with gaps.
std::optional<KeyPress_c> TildeKey(unsigned n) {
  switch (n) {
  case 1:
  case 7:
    return KeyPress_c{Key::Home};
  case 2:
    return KeyPress_c{Key::Insert};
  case 3:
    return KeyPress_c{Key::Delete};
  case 4:
  case 8:
    return KeyPress_c{Key::End};
  case 5:
    return KeyPress_c{Key::PageUp};
  case 6:
    return KeyPress_c{Key::PageDown};
  }
  static const unsigned kFunctionCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                            23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (unsigned i = 0; i < sizeof kFunctionCodes / sizeof kFunctionCodes[0]; ++i) {
    if (kFunctionCodes[i] == n) {
      return KeyPress_c{Key::Function, i + 1};
    }
  }
  return std::nullopt;
}

// The cursor keys' final letters, in CSI and SS3 forms alike.
std::optional<Key> CursorKey(char final) {
  switch (final) {
  case 'A':
    return Key::Up;
  case 'B':
    return Key::Down;
  case 'C':
    return Key::Right;
  case 'D':
    return Key::Left;
  case 'H':
    return Key::Home;
  case 'F':
    return Key::End;
  }
  return std::nullopt;
}

// The keypad in application mode (ESC O p is 0): the digit or operator.
std::optional<char> KeypadCharacter(char final) {
  static const std::string kFinals = "jklmnopqrstuvwxyX";
  static const std::string kCharacters = "*+,-./0123456789=";
  const std::size_t at = kFinals.find(final);
  return at == std::string::npos ? std::nullopt : std::optional<char>(kCharacters[at]);
}

// The numbers of a parameter text "1;5": empty ones count as 1.
std::vector<unsigned> Parameters(const std::string& text) {
  std::vector<unsigned> numbers;
  std::size_t from = 0;
  for (;;) {
    const std::size_t semicolon = text.find(';', from);
    const std::string item =
        text.substr(from, semicolon == std::string::npos ? semicolon : semicolon - from);
    numbers.push_back(item.empty() || item.size() > 4 ? 1u
                                                      : static_cast<unsigned>(std::stoul(item)));
    if (semicolon == std::string::npos) {
      return numbers;
    }
    from = semicolon + 1;
  }
}

// xterm's modifier parameter (1 + the modifier bits) as the bits.
unsigned ModifierBits(const std::vector<unsigned>& parameters, std::size_t at) {
  return at < parameters.size() && parameters[at] >= 1 ? parameters[at] - 1 : 0;
}

} // namespace

// The table. Function-key rows count up from their first key's code.
const Wyse50KeyRow_c kWyse50Keys[] = {
    {Key::Up, kAnyModifiers, 0, 0, "\x0b", "kcuu1", "Up (any modifier)", "^K"},
    {Key::Down, kAnyModifiers, 0, 0, "\n", "kcud1", "Down (any modifier)", "^J (LF)"},
    {Key::Left, kAnyModifiers, 0, 0, "\b", "kcub1", "Left (any modifier)", "^H"},
    {Key::Right, kAnyModifiers, 0, 0, "\x0c", "kcuf1", "Right (any modifier)", "^L"},
    {Key::Home, 0, 0, 0, "\x1e", "khome", "Home", "^^"},
    {Key::Home, kShift, 0, 0, "\x1b{", "kHOM", "Shift-Home", "ESC {"},
    {Key::End, 0, 0, 0, "\x1bT", "kel", "End", "ESC T (clear line)"},
    {Key::End, kShift, 0, 0, "\x1bY", "ked", "Shift-End", "ESC Y (clear page)"},
    {Key::PageUp, 0, 0, 0, "\x1bJ", "kpp", "Page Up", "ESC J"},
    {Key::PageDown, 0, 0, 0, "\x1bK", "knp", "Page Down", "ESC K"},
    {Key::Insert, 0, 0, 0, "\x1bQ", "kich1", "Insert", "ESC Q"},
    {Key::Insert, kShift, 0, 0,
     "\x1b"
     "E",
     "kil1", "Shift-Insert", "ESC E"},
    {Key::Delete, 0, 0, 0, "\x1bW", "kdch1", "Delete", "ESC W"},
    {Key::Delete, kShift, 0, 0, "\x1bR", "kdl1", "Shift-Delete", "ESC R"},
    {Key::Delete, kCtrl, 0, 0, "\x1bR", nullptr, "Ctrl-Delete", "ESC R"},
    {Key::BackTab, 0, 0, 0, "\x1bI", "kcbt", "Shift-Tab", "ESC I"},
    {Key::Backspace, 0, 0, 0, "\b", "kbs", "Backspace (0x7F or 0x08)", "^H"},
    {Key::KeypadEnter, 0, 0, 0, "\r", nullptr, "keypad Enter", "CR"},
    {Key::Function, 0, 1, 12, "\x01@\r", "kf1", "F1-F12", "^A @ CR ... ^A K CR"},
    {Key::Function, kShift, 1, 12, "\x01`\r", "kf13", "Shift-F1-F12 (and F13-F24)",
     "^A ` CR ... ^A k CR"},
    {Key::Function, kCtrl, 1, 4, "\x01L\r", "kf25", "Ctrl-F1-F4 (F13-F16)", "^A L CR ... ^A O CR"},
    {Key::Function, kCtrl | kShift, 1, 4, "\x01l\r", "kf37", "Ctrl-Shift-F1-F4",
     "^A l CR ... ^A o CR"},
};
const std::size_t kWyse50KeyCount = sizeof kWyse50Keys / sizeof kWyse50Keys[0];

const Wyse50KeyNote_c kWyse50KeyNotes[] = {
    {"Tab", "TAB"},
    {"Enter", "CR"},
    {"Ctrl-J", "LF (the terminal's CR-to-LF translation is off meanwhile)"},
    {"keypad digits and operators in application mode (ESC O p ...)", "the digit or operator"},
    {"Esc alone", "ESC, once no further byte follows within 50 ms"},
    {"Esc and a printable key typed together (Alt-x)", "ESC x, as typed"},
    {"any other key sequence (Ctrl-F12, F25 ...)", "nothing; a beep"},
    {"every other byte", "the byte (Ctrl-C, Ctrl-\\ and Ctrl-Z keep their meaning)"},
};
const std::size_t kWyse50KeyNoteCount = sizeof kWyse50KeyNotes / sizeof kWyse50KeyNotes[0];

std::optional<std::string> Wyse50KeyBytes(const KeyPress_c& given) {
  KeyPress_c key = given;
  if (key.mKey == Key::Function && key.mNumber > 12 && key.mNumber <= 24 && key.mModifiers == 0) {
    key.mNumber -= 12;
    key.mModifiers = kShift;
  }
  for (std::size_t i = 0; i < kWyse50KeyCount; ++i) {
    const Wyse50KeyRow_c& row = kWyse50Keys[i];
    if (row.mKey != key.mKey ||
        (row.mModifiers != kAnyModifiers && row.mModifiers != key.mModifiers)) {
      continue;
    }
    if (row.mFirst == 0) {
      return std::string(row.mSends);
    }
    if (key.mNumber >= row.mFirst && key.mNumber <= row.mLast) {
      return FunctionKeySends(row, key.mNumber);
    }
  }
  return std::nullopt;
}

std::map<std::string, std::string> Wyse50KeyCapabilities() {
  // terminfo's notation: \E, \r, \n, ^X for the other control bytes.
  const auto notation = [](const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
      text += c == 0x1B                           ? std::string("\\E")
              : c == '\r'                         ? std::string("\\r")
              : c == '\n'                         ? std::string("\\n")
              : c < 0x20                          ? std::string{'^', static_cast<char>(c + 0x40)}
              : c == '^' || c == '\\' || c == ',' ? std::string{'\\', static_cast<char>(c)}
                                                  : std::string(1, static_cast<char>(c));
    }
    return text;
  };
  std::map<std::string, std::string> capabilities;
  for (std::size_t i = 0; i < kWyse50KeyCount; ++i) {
    const Wyse50KeyRow_c& row = kWyse50Keys[i];
    if (row.mCapability == nullptr) {
      continue;
    }
    if (row.mFirst == 0) {
      capabilities[row.mCapability] = notation(row.mSends);
      continue;
    }
    const unsigned base = static_cast<unsigned>(std::atoi(row.mCapability + 2));
    for (unsigned n = row.mFirst; n <= row.mLast; ++n) {
      capabilities["kf" + std::to_string(base + n - row.mFirst)] =
          notation(FunctionKeySends(row, n));
    }
  }
  return capabilities;
}

std::vector<std::string> TerminalKeyNames() {
  std::vector<std::string> names;
  for (const auto& entry : KeysByCapability()) {
    names.push_back(entry.first);
  }
  return names;
}

// What the reader makes of the bytes at the start of what is pending.
struct KeyRead_c {
  bool mWhole = false;     // false: the bytes may be the start of a longer key
  std::size_t mLength = 0; // bytes taken
  std::optional<KeyPress_c> mKey;
  std::string mAsTyped; // without mKey: these bytes go out as they are
  bool mUnknown = false;
};

namespace {

KeyRead_c Waiting() {
  return KeyRead_c{};
}

KeyRead_c Pressed(std::size_t length, KeyPress_c key) {
  return KeyRead_c{true, length, key, "", false};
}

KeyRead_c AsTyped(const std::string& bytes, std::size_t length) {
  return KeyRead_c{true, length, std::nullopt, bytes.substr(0, length), false};
}

KeyRead_c Unknown(std::size_t length) {
  return KeyRead_c{true, length, std::nullopt, "", true};
}

// What a letter final names after ESC [ and after ESC O alike: the cursor
// keys, Home, End, F1-F4, and rxvt's arrows with Shift (after ESC [) or
// Ctrl (after ESC O) in lower case.
std::optional<KeyPress_c> LetterKey(char introducer, char final, unsigned modifiers) {
  if (const std::optional<Key> cursor = CursorKey(final)) {
    return KeyPress_c{*cursor, 0, modifiers};
  }
  if (final >= 'P' && final <= 'S') {
    return KeyPress_c{Key::Function, static_cast<unsigned>(final - 'P' + 1), modifiers};
  }
  if (final >= 'a' && final <= 'd') {
    return KeyPress_c{*CursorKey(static_cast<char>(final - 'a' + 'A')), 0,
                      introducer == '[' ? kShift : kCtrl};
  }
  return std::nullopt;
}

// ESC [ n ~, with xterm's modifier parameter, or rxvt's $ (Shift), ^ (Ctrl)
// or @ (Ctrl-Shift) in place of the tilde.
std::optional<KeyPress_c> NumberedKey(char final, const std::vector<unsigned>& numbers,
                                      unsigned modifiers) {
  static const std::string kFinals = "~$^@";
  static const unsigned kRxvtModifiers[] = {0, kShift, kCtrl, kCtrl | kShift};
  const std::size_t form = kFinals.find(final);
  std::optional<KeyPress_c> key = TildeKey(numbers[0]);
  if (form == std::string::npos || !key) {
    return std::nullopt;
  }
  key->mModifiers = form == 0 ? modifiers : kRxvtModifiers[form];
  return key;
}

// A whole ESC [ or ESC O sequence: parameters, then the final byte.
KeyRead_c ReadSequence(const std::string& bytes, bool timeUp) {
  const char introducer = bytes[1];
  // ESC [ [ x on the Linux console; modifier digits may stand before an SS3
  // final (ESC O 5 P).
  const bool console = introducer == '[' && bytes[2] == '[';
  const std::size_t first = console ? 3 : 2;
  std::size_t at = first;
  while (at < bytes.size() && at < 16 &&
         (std::isdigit(static_cast<unsigned char>(bytes[at])) ||
          (introducer == '[' && bytes[at] == ';'))) {
    ++at;
  }
  if (at >= 16 || (at == bytes.size() && timeUp)) {
    return Unknown(at);
  }
  if (at == bytes.size()) {
    return Waiting();
  }
  const char final = bytes[at];
  const std::size_t length = at + 1;
  if (static_cast<unsigned char>(final) < 0x20) {
    return Unknown(at); // a control byte: the sequence ends before it
  }
  if (console) {
    return final >= 'A' && final <= 'E'
               ? Pressed(length, KeyPress_c{Key::Function, static_cast<unsigned>(final - 'A' + 1)})
               : Unknown(length);
  }
  const std::vector<unsigned> numbers = Parameters(bytes.substr(first, at - first));
  const unsigned modifiers = ModifierBits(numbers, introducer == 'O' ? 0 : 1);
  if (const std::optional<KeyPress_c> key = LetterKey(introducer, final, modifiers)) {
    return Pressed(length, *key);
  }
  if (introducer == 'O') {
    if (final == 'M') {
      return Pressed(length, KeyPress_c{Key::KeypadEnter});
    }
    // The keypad in application mode: its digit or operator, as typed.
    const std::optional<char> character = KeypadCharacter(final);
    return character ? KeyRead_c{true, length, std::nullopt, std::string(1, *character), false}
                     : Unknown(length);
  }
  if (final == 'Z') {
    return Pressed(length, KeyPress_c{Key::BackTab, 0, modifiers});
  }
  const std::optional<KeyPress_c> numbered = NumberedKey(final, numbers, modifiers);
  return numbered ? Pressed(length, *numbered) : Unknown(length);
}

} // namespace

Wyse50Keyboard_c::Wyse50Keyboard_c(const TerminalKeyStrings& terminal) {
  const std::map<std::string, KeyPress_c> byCapability = KeysByCapability();
  for (const auto& [name, bytes] : terminal) {
    const auto key = byCapability.find(name);
    if (key != byCapability.end() && bytes.size() >= 2 && bytes[0] == kEsc) {
      mTerminal.emplace(bytes, key->second);
    }
  }
}

KeyRead_c Wyse50Keyboard_c::ReadOne(const std::string& bytes, bool timeUp) const {
  const char first = bytes[0];
  if (first == '\x7f' || first == '\b') {
    return Pressed(1, KeyPress_c{Key::Backspace});
  }
  if (first != kEsc) {
    return AsTyped(bytes, 1);
  }
  // The terminal's own strings first, the longest that matches; while the
  // bytes may still become a longer one, they wait.
  const auto after = mTerminal.upper_bound(bytes);
  if (!timeUp && after != mTerminal.end() && after->first.compare(0, bytes.size(), bytes) == 0) {
    return Waiting();
  }
  for (std::size_t length = std::min<std::size_t>(bytes.size(), 16); length >= 2; --length) {
    const auto found = mTerminal.find(bytes.substr(0, length));
    if (found != mTerminal.end()) {
      return Pressed(length, found->second);
    }
  }
  if (bytes.size() == 1) {
    return timeUp ? AsTyped(bytes, 1) : Waiting(); // Esc alone, once nothing followed
  }
  const char second = bytes[1];
  if (second == kEsc) {
    return AsTyped(bytes, 1); // Esc, and another key after it
  }
  if (second != '[' && second != 'O') {
    return AsTyped(bytes, 2); // Alt-x: ESC and the key, as typed
  }
  if (bytes.size() == 2) {
    return timeUp ? AsTyped(bytes, 2) : Waiting(); // Alt-[ or Alt-O
  }
  return ReadSequence(bytes, timeUp);
}

std::optional<bool> Wyse50KeyboardWanted(std::string& refusal) {
  const char* value = std::getenv(kKeyboardVariable);
  if (value == nullptr || *value == '\0') {
    return false;
  }
  if (std::string(value) == "wy50") {
    return true;
  }
  refusal = std::string(kKeyboardVariable) + "=" + value +
            " is not a keyboard: it takes wy50 (the Wyse-50 keyboard), or nothing for the keys as "
            "typed";
  return std::nullopt;
}

KeyboardOutput_c Wyse50Keyboard_c::Feed(std::string& pending, const std::string& arrived,
                                        bool timeUp) const {
  pending += arrived;
  KeyboardOutput_c out;
  while (!pending.empty()) {
    const KeyRead_c read = ReadOne(pending, timeUp);
    if (!read.mWhole) {
      break;
    }
    if (read.mKey) {
      const std::optional<std::string> bytes = Wyse50KeyBytes(*read.mKey);
      if (bytes) {
        out.mSend += *bytes;
      } else {
        out.mBeep = true;
      }
    } else if (read.mUnknown) {
      out.mBeep = true;
    } else {
      out.mSend += read.mAsTyped;
    }
    pending.erase(0, read.mLength);
  }
  return out;
}
