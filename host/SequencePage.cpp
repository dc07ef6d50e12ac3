#include "host/SequencePage.h"

#include <string>

#include "emul/Wyse50Keyboard.h"
#include "emul/Wyse50Sequences.h"
#include "support/Hex.h"

namespace {

const char* KindName(SequenceKind kind) {
  switch (kind) {
  case SequenceKind::Supported:
    return "supported";
  case SequenceKind::Unsupported:
    return "unsupported";
  case SequenceKind::Undefined:
    return "undefined";
  }
  return "";
}

std::string ByteRange(unsigned char first, unsigned char last) {
  return first == last ? HexByte(first) : HexByte(first) + "-" + HexByte(last);
}

// Text for roff: a backslash is \e, and a line may not begin with a dot.
std::string Roff(const std::string& text) {
  std::string out = text.empty() || (text[0] != '.' && text[0] != '\'') ? "" : "\\&";
  for (char c : text) {
    out += c == '\\' ? std::string("\\e") : std::string(1, c);
  }
  return out;
}

} // namespace

std::string Wyse50SequencePage() {
  std::string page = "# Wyse-50 input handled by ravelterm\n\n"
                     "Generated from the emulation's tables (`emul/Wyse50Sequences.cpp`) by "
                     "`ravelhost table`;\na test keeps this page equal to them.\n\n"
                     "## Text\n\n"
                     "Bytes 0x20 to 0xFF outside a sequence are drawn as characters by curses: "
                     "0xA0 to 0xFF as\nthe Latin-1 characters (`?` where the locale's character "
                     "set has none), 0x80 to 0x9F as\n`~` and a character, 0x7F as `^?`.\n\n"
                     "## Control codes\n\n| bytes | name | effect |\n|---|---|---|\n";
  for (std::size_t i = 0; i < kWyse50ControlCount; ++i) {
    const Wyse50Control_c& row = kWyse50Controls[i];
    page +=
        "| " + ByteRange(row.mFirst, row.mLast) + " | " + row.mName + " | " + row.mEffect + " |\n";
  }
  page += "\n## The byte after ESC\n\n"
          "Length counts ESC. An unsupported sequence ends the connection when it is complete; "
          "the text\nof a sequence that runs to a terminator ends it too once it is longer than " +
          std::to_string(kMaxSequenceText) +
          " bytes.\n\n"
          "| second byte | kind | length or terminator | sequence | effect |\n"
          "|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < kWyse50SelectorCount; ++i) {
    const Wyse50Selector_c& row = kWyse50Selectors[i];
    std::string length = "-";
    if (row.mKind != SequenceKind::Undefined) {
      if (row.mLength != 0) {
        length = std::to_string(row.mLength);
      } else {
        length = "up to";
        for (const char* t = row.mTerminators; *t != '\0'; ++t) {
          length += " " + HexByte(static_cast<unsigned char>(*t));
        }
      }
    }
    const std::string effect = row.mEffect != nullptr ? row.mEffect : "";
    const std::string sequence = row.mName != nullptr ? row.mName : Wyse50SequenceShape(row);
    page += "| " + ByteRange(row.mFirst, row.mLast) + " | " + KindName(row.mKind) + " | " + length +
            " | " + sequence + " | " + effect + " |\n";
  }
  page += "\n## ESC G n\n\n"
          "An attribute code sets the attributes of everything drawn after it; a line-drawing "
          "code draws\nits cell at the cursor; every other n is drawn at the cursor, "
          "blinking.\n\n| n | draws or sets |\n|---|---|\n";
  for (unsigned n = 0x20; n <= 0x7F; ++n) {
    const unsigned char code = static_cast<unsigned char>(n);
    if (const char* name = Wyse50AttributeName(code)) {
      page += "| " + HexByte(code) + " | attributes: " + name + " |\n";
    } else if (const char* cell = Wyse50LineDrawingName(code)) {
      page += "| " + HexByte(code) + " | line drawing: " + cell + " |\n";
    }
  }
  return page;
}

std::string Wyse50KeyboardManual() {
  std::string page;
  for (std::size_t i = 0; i < kWyse50KeyCount; ++i) {
    page += ".TP\n" + Roff(kWyse50Keys[i].mName) + "\n" + Roff(kWyse50Keys[i].mShown) + "\n";
  }
  for (std::size_t i = 0; i < kWyse50KeyNoteCount; ++i) {
    page +=
        ".TP\n" + Roff(kWyse50KeyNotes[i].mName) + "\n" + Roff(kWyse50KeyNotes[i].mShown) + "\n";
  }
  return page;
}
