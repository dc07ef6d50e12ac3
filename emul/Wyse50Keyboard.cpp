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

// The key a capability's number kf(n) names where the terminal is. xterm
// and most: kf13 on are F1-F12 with Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift,
// as ncurses counts them. rxvt: Shift-Fn sends F(n + 10) (Shift-F1 and F2 are
// its F11 and F12), so kf13 to kf20 are Shift-F3 to Shift-F10.
KeyPress_c FunctionCapabilityKey(unsigned n, KeyLayout layout) {
  if (layout == KeyLayout::Rxvt && n >= 13 && n <= 20) {
    return KeyPress_c{Key::Function, n - 10, kShift};
  }
  return KeyPress_c{Key::Function, (n - 1) % 12 + 1, kFunctionGroups[(n - 1) / 12]};
}

std::map<std::string, KeyPress_c> KeysByCapability(KeyLayout layout = KeyLayout::Xterm) {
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
    keys["kf" + std::to_string(n)] = FunctionCapabilityKey(n, layout);
  }
  return keys;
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

namespace {

using KeyStrings = std::map<std::string, KeyString_c>;

void Put(KeyStrings& strings, const std::string& bytes, KeyPress_c key) {
  strings.emplace(bytes, KeyString_c{key, ""});
}

// xterm's modifier parameter is 1 + the modifier bits: 1 to 16.
constexpr unsigned kModifierParameters = 16;

// The keys a final letter names after ESC [ and ESC O alike: the cursor keys,
// Home, End and F1-F4; plain, as ESC [ 1 ; m X and as ESC O m X.
void PutLetterKeys(KeyStrings& strings) {
  const struct {
    char mFinal;
    KeyPress_c mKey;
  } letters[] = {{'A', {Key::Up}},          {'B', {Key::Down}},        {'C', {Key::Right}},
                 {'D', {Key::Left}},        {'H', {Key::Home}},        {'F', {Key::End}},
                 {'P', {Key::Function, 1}}, {'Q', {Key::Function, 2}}, {'R', {Key::Function, 3}},
                 {'S', {Key::Function, 4}}};
  for (const auto& letter : letters) {
    for (const char* introducer : {"\x1b[", "\x1bO"}) {
      Put(strings, introducer + std::string(1, letter.mFinal), letter.mKey);
    }
    for (unsigned m = 1; m <= kModifierParameters; ++m) {
      KeyPress_c key = letter.mKey;
      key.mModifiers = m - 1;
      Put(strings, "\x1b[1;" + std::to_string(m) + letter.mFinal, key);
      Put(strings, "\x1bO" + std::to_string(m) + letter.mFinal, key);
    }
  }
  // rxvt's arrows: lower case, with Shift after ESC [ and Ctrl after ESC O.
  const Key arrows[] = {Key::Up, Key::Down, Key::Right, Key::Left};
  for (unsigned i = 0; i < 4; ++i) {
    Put(strings, "\x1b[" + std::string(1, static_cast<char>('a' + i)), {arrows[i], 0, kShift});
    Put(strings, "\x1bO" + std::string(1, static_cast<char>('a' + i)), {arrows[i], 0, kCtrl});
  }
}

// The keys ESC [ n ~ numbers (the VT220's, xterm's and rxvt's): 1 and 7
// Home, 4 and 8 End, 11 to 34 the function keys with gaps; with xterm's
// modifier parameter, or rxvt's $ (Shift), ^ (Ctrl) and @ (Ctrl-Shift) in
// place of the tilde.
void PutNumberedKeys(KeyStrings& strings, KeyLayout layout) {
  std::vector<std::pair<unsigned, KeyPress_c>> numbered = {
      {1, {Key::Home}}, {7, {Key::Home}}, {2, {Key::Insert}}, {3, {Key::Delete}},
      {4, {Key::End}},  {8, {Key::End}},  {5, {Key::PageUp}}, {6, {Key::PageDown}}};
  const unsigned functionCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                    23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (unsigned i = 0; i < 20; ++i) {
    numbered.push_back({functionCodes[i], {Key::Function, i + 1}});
  }
  const std::pair<char, unsigned> rxvtForms[] = {
      {'$', kShift}, {'^', kCtrl}, {'@', kCtrl | kShift}};
  for (const auto& [n, plain] : numbered) {
    const std::string start = "\x1b[" + std::to_string(n);
    // rxvt's F13-F20 are its Shift-F3 to Shift-F10, and Shift-F11 and F12
    // are F11 and F12 with a $: its keys, where they are on its keyboard.
    const bool shiftedFunction = layout == KeyLayout::Rxvt && plain.mKey == Key::Function;
    KeyPress_c tilde = plain;
    if (shiftedFunction && plain.mNumber > 12) {
      tilde = KeyPress_c{Key::Function, plain.mNumber - 10, kShift};
    }
    Put(strings, start + "~", tilde);
    for (unsigned m = 1; m <= kModifierParameters; ++m) {
      KeyPress_c key = plain;
      key.mModifiers = m - 1;
      Put(strings, start + ";" + std::to_string(m) + "~", key);
    }
    for (const auto& [final, modifiers] : rxvtForms) {
      KeyPress_c key = tilde;
      key.mModifiers |= modifiers;
      if (shiftedFunction && (plain.mNumber == 11 || plain.mNumber == 12) && final != '^') {
        key = KeyPress_c{Key::Function, plain.mNumber, modifiers | kShift};
      } else if (shiftedFunction && (plain.mNumber == 11 || plain.mNumber == 12)) {
        // Ctrl-F11 and Ctrl-Shift-F1 send the same: the one the Wyse-50 has.
        key = KeyPress_c{Key::Function, plain.mNumber - 10, kCtrl | kShift};
      }
      Put(strings, start + final, key);
    }
  }
}

// Every form of every key that terminals send, as strings: ESC [ and ESC O
// forms with their modifiers, rxvt's, the Linux console's F1-F5 (ESC [ [ A),
// Shift-Tab and the keypad in application mode.
KeyStrings GeneratedForms(KeyLayout layout) {
  KeyStrings strings;
  PutLetterKeys(strings);
  PutNumberedKeys(strings, layout);
  for (unsigned i = 0; i < 5; ++i) {
    Put(strings, "\x1b[[" + std::string(1, static_cast<char>('A' + i)), {Key::Function, i + 1});
  }
  Put(strings, "\x1b[Z", {Key::BackTab});
  for (unsigned m = 1; m <= kModifierParameters; ++m) {
    Put(strings, "\x1b[1;" + std::to_string(m) + "Z", {Key::BackTab, 0, m - 1});
  }
  Put(strings, "\x1bOM", {Key::KeypadEnter});
  const std::string finals = "jklmnopqrstuvwxyX";
  const std::string characters = "*+,-./0123456789=";
  for (std::size_t i = 0; i < finals.size(); ++i) {
    strings.emplace("\x1bO" + std::string(1, finals[i]),
                    KeyString_c{std::nullopt, std::string(1, characters[i])});
  }
  return strings;
}

} // namespace

KeyLayout KeyLayoutOf(const std::string& term) {
  return term.compare(0, 4, "rxvt") == 0 ? KeyLayout::Rxvt : KeyLayout::Xterm;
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

// An ESC [ or ESC O sequence that names no key: where it ends (parameters,
// then a final byte), so that it is dropped whole.
KeyRead_c UnknownSequence(const std::string& bytes, bool timeUp) {
  const char introducer = bytes[1];
  const std::size_t first = introducer == '[' && bytes[2] == '[' ? 3 : 2;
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
  // A control byte ends the sequence before it.
  return Unknown(static_cast<unsigned char>(bytes[at]) < 0x20 ? at : at + 1);
}

} // namespace

Wyse50Keyboard_c::Wyse50Keyboard_c(const TerminalKeyStrings& terminal, KeyLayout layout) {
  // The terminal's own strings first: where they differ from the usual forms,
  // they win.
  const std::map<std::string, KeyPress_c> byCapability = KeysByCapability(layout);
  for (const auto& [name, bytes] : terminal) {
    const auto key = byCapability.find(name);
    if (key != byCapability.end() && bytes.size() >= 2 && bytes[0] == kEsc) {
      mKeys.emplace(bytes, KeyString_c{key->second, ""});
    }
  }
  for (auto& form : GeneratedForms(layout)) {
    mKeys.insert(std::move(form));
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
  // The longest string that matches; while the bytes may still become a
  // longer one, they wait.
  const auto after = mKeys.upper_bound(bytes);
  if (!timeUp && after != mKeys.end() && after->first.compare(0, bytes.size(), bytes) == 0) {
    return Waiting();
  }
  for (std::size_t length = std::min<std::size_t>(bytes.size(), 16); length >= 2; --length) {
    const auto found = mKeys.find(bytes.substr(0, length));
    if (found != mKeys.end()) {
      return found->second.mKey
                 ? Pressed(length, *found->second.mKey)
                 : KeyRead_c{true, length, std::nullopt, found->second.mTyped, false};
    }
  }
  if (bytes.size() == 1) {
    return timeUp ? AsTyped(bytes, 1) : Waiting(); // Esc alone, once nothing followed
  }
  const char second = bytes[1];
  if (second == kEsc) {
    // ESC before a key is that key with Alt (rxvt's Alt, xterm's with
    // metaSendsEscape); before anything else, Esc as typed.
    KeyRead_c after = ReadOne(bytes.substr(1), timeUp);
    if (!after.mWhole) {
      return after;
    }
    if (!after.mKey) {
      return AsTyped(bytes, 1);
    }
    after.mKey->mModifiers |= kAlt;
    return Pressed(after.mLength + 1, *after.mKey);
  }
  if (second != '[' && second != 'O') {
    return AsTyped(bytes, 2); // Alt-x: ESC and the key, as typed
  }
  if (bytes.size() == 2) {
    return timeUp ? AsTyped(bytes, 2) : Waiting(); // Alt-[ or Alt-O
  }
  return UnknownSequence(bytes, timeUp);
}

namespace {

// Whether variable asks for wy50 (unset or empty: no); nothing for a value
// it does not take, with why in refusal.
std::optional<bool> Wyse50Wanted(const char* variable, const char* noun, const char* wy50,
                                 const char* otherwise, std::string& refusal) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    return false;
  }
  if (std::string(value) == "wy50") {
    return true;
  }
  refusal = std::string(variable) + "=" + value + " is not " + noun + ": it takes wy50 (" + wy50 +
            "), or nothing for " + otherwise;
  return std::nullopt;
}

} // namespace

std::optional<bool> Wyse50KeyboardWanted(std::string& refusal) {
  return Wyse50Wanted(kKeyboardVariable, "a keyboard", "the Wyse-50 keyboard", "the keys as typed",
                      refusal);
}

std::optional<bool> Wyse50ScreenWanted(std::string& refusal) {
  return Wyse50Wanted(kScreenVariable, "a screen", "the whole Wyse-50 screen",
                      "the default set of sequences", refusal);
}

KeyboardOutput_c
Wyse50Keyboard_c::Feed(std::string& pending, const std::string& arrived, bool timeUp,
                       const std::map<std::string, std::string>& programmed) const {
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
        const auto definition = programmed.find(*bytes);
        out.mSend += definition != programmed.end() ? definition->second : *bytes;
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

std::string Wyse50Answerback() {
  const char* value = std::getenv(kAnswerbackVariable);
  return value != nullptr ? value : "";
}

std::string Wyse50Printer() {
  const char* value = std::getenv(kPrinterVariable);
  return value != nullptr ? value : "";
}
