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
  // Reached only for a value that none of the cases names; the kind cell is then empty.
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

// "3", "up to 0x0D": a selector row's length.
std::string LengthText(const Wyse50Selector_c& row) {
  if (row.mKind == SequenceKind::Undefined) {
    return "-";
  }
  if (row.mLength != 0) {
    return std::to_string(row.mLength);
  }
  std::string length = "up to";
  for (const char* t = row.mTerminators; *t != '\0'; ++t) {
    length += " " + HexByte(static_cast<unsigned char>(*t));
  }
  return length;
}

// A table of control codes, one row each.
std::string ControlRows(const Wyse50Tables_c& tables) {
  std::string rows = "| bytes | name | effect |\n|---|---|---|\n";
  for (std::size_t i = 0; i < tables.mControlCount; ++i) {
    const Wyse50Control_c& row = tables.mControls[i];
    rows +=
        "| " + ByteRange(row.mFirst, row.mLast) + " | " + row.mName + " | " + row.mEffect + " |\n";
  }
  return rows;
}

// The table of the byte after ESC, one row each.
std::string SelectorRows(const Wyse50Tables_c& tables) {
  std::string rows = "| second byte | kind | length or terminator | sequence | effect |\n"
                     "|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < tables.mSelectorCount; ++i) {
    const Wyse50Selector_c& row = tables.mSelectors[i];
    const std::string effect = row.mEffect != nullptr ? row.mEffect : "";
    const std::string sequence = row.mName != nullptr ? row.mName : Wyse50SequenceShape(row);
    rows += "| " + ByteRange(row.mFirst, row.mLast) + " | " + KindName(row.mKind) + " | " +
            LengthText(row) + " | " + sequence + " | " + effect + " |\n";
  }
  return rows;
}

} // namespace

std::string Wyse50ScreenPage() {
  return "# The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50)\n\n"
         "Generated from the emulation's tables (`emul/Wyse50Sequences.cpp`) by "
         "`RAVELTERM_SCREEN=wy50\nravelhost table`; a test keeps this page equal to them. "
         "Without the variable, ravelterm\ntakes the default set (`docs/sequences.md`); with "
         "it, every sequence of the Wyse-50's own set\nis taken and none ends the connection: "
         "what a window cannot show is taken with no\neffect. Text is drawn as in the default, "
         "with the attributes set here; in graphics mode\nthe Wyse-50's graphic characters are "
         "drawn as the line-drawing glyphs of ncurses' wy50\nentry (acsc), and in insert mode "
         "each character moves the rest of its row right. The\nprotect attribute is the one "
         "set when a character is written: ESC ` 6 and ESC ` 7 restyle\nwhat is written after "
         "them, not protected text already shown. Attributes are embedded as a\nWyse-50 "
         "stores them (ESC G below), as ncurses' wy50-mc entry (xmc#1) expects.\n\n"
         "The window's bottom row is the Wyse-50's status line, below the host's page (24 "
         "rows\nin a 25-row window; with -h N, N rows and the status line below them). It "
         "shows\nthe host's message (ESC F), or the label line while that is on (ESC A 1 0 "
         "to\nESC A 1 1), in reverse. Clears, scrolls and addresses act on the page only.\n\n"
         "## Control codes\n\n" +
         ControlRows(kWyse50Screen) +
         "\n## The byte after ESC\n\n"
         "Length counts ESC. ESC x 1 r is one byte longer than ESC x 0. ESC z and ESC Z: a key's "
         "\ndefinition (n @ to O, ` to o) runs to DEL, a label to CR, ESC z DEL is complete. The "
         "text of\na sequence that runs to a terminator is dropped once it is longer than " +
         std::to_string(kMaxSequenceText) + " bytes.\n\n" + SelectorRows(kWyse50Screen);
}

std::string Wyse50SequencePage() {
  std::string page = "# Wyse-50 input handled by ravelterm\n\n"
                     "Generated from the emulation's tables (`emul/Wyse50Sequences.cpp`) by "
                     "`ravelhost table`;\na test keeps this page equal to them.\n\n"
                     "## Text\n\n"
                     "Bytes 0x20 to 0xFF outside a sequence are drawn as characters by curses: "
                     "0xA0 to 0xFF as\nthe Latin-1 characters (`?` where the locale's character "
                     "set has none), 0x80 to 0x9F as\n`~` and a character, 0x7F as `^?`.\n\n"
                     "## Control codes\n\n" +
                     ControlRows(kWyse50Default);
  page += "\n## The byte after ESC\n\n"
          "Length counts ESC. An unsupported sequence ends the connection when it is complete; "
          "the text\nof a sequence that runs to a terminator ends it too once it is longer than " +
          std::to_string(kMaxSequenceText) + " bytes.\n\n" + SelectorRows(kWyse50Default);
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
