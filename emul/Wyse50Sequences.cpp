#include "emul/Wyse50Sequences.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/Hex.h"

namespace {
using K = SequenceKind;
using A = SequenceAction;
using C = ControlAction;
} // namespace

const Wyse50Control_c kWyse50Controls[] = {
    {0x00, 0x06, C::Nothing, "NUL..ACK", "taken, no effect"},
    {0x07, 0x07, C::Bell, "BEL", "beep"},
    {0x08, 0x08, C::NotTaken, "BS", "not taken: curses moves the cursor back one column"},
    {0x09, 0x09, C::NotTaken, "HT", "not taken: curses writes blanks to the next multiple of 8"},
    {0x0A, 0x0A, C::LineFeed, "LF", "down one row, same column; scrolls on the bottom row"},
    {0x0B, 0x0B, C::VerticalTab, "VT", "up one row, same column; nothing on row 0"},
    {0x0C, 0x0C, C::FormFeed, "FF", "right one column; fails on the last column"},
    {0x0D, 0x0D, C::CarriageReturn, "CR", "column 0"},
    {0x0E, 0x19, C::Nothing, "SO..EM", "taken, no effect"},
    {0x1A, 0x1A, C::ClearScreen, "SUB", "clear the window, cursor home"},
    {0x1B, 0x1B, C::Escape, "ESC", "begins a sequence"},
    {0x1C, 0x1D, C::Nothing, "FS..GS", "taken, no effect"},
    {0x1E, 0x1E, C::Home, "RS", "cursor home"},
    {0x1F, 0x1F, C::NewLine, "US", "erase to the end of the row, then column 0 of the next row"},
};
const std::size_t kWyse50ControlCount = sizeof kWyse50Controls / sizeof kWyse50Controls[0];

// Unsupported rows with length 2 fail on the selector itself; longer ones fail
// on their last byte, terminated ones on the terminator.
const Wyse50Selector_c kWyse50Selectors[] = {
    {0x00, 0x1F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x20, 0x20, K::Supported, 2, nullptr, A::Identify, "read terminal identification",
     "reply \"50\\r\" in one write"},
    {0x21, 0x21, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x22, 0x23, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x24, 0x25, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x26, 0x29, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x2A, 0x2C, K::Supported, 2, nullptr, A::ClearScreen, "clear screen",
     "clear the window, cursor home"},
    {0x2D, 0x2D, K::Unsupported, 5, nullptr, A::None, nullptr, nullptr},
    {0x2E, 0x2E, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x2F, 0x2F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x30, 0x32, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x33, 0x33, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x34, 0x39, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x3A, 0x3B, K::Supported, 2, nullptr, A::ClearScreen, "clear screen",
     "clear the window, cursor home"},
    {0x3C, 0x3C, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x3D, 0x3D, K::Supported, 4, nullptr, A::CursorAddress, "cursor address",
     "ESC = r c: cursor to row r - 0x20, column c - 0x20 (bytes read as signed); outside the "
     "window fails"},
    {0x3E, 0x3E, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x3F, 0x3F, K::Supported, 2, nullptr, A::CursorReport, "read cursor address",
     "reply row + 0x20, column + 0x20, CR, in one write"},
    {0x40, 0x43, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x44, 0x44, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x45, 0x45, K::Supported, 2, nullptr, A::RowOfBlanks, "row of blanks",
     "a row's width of blanks from the cursor"},
    {0x46, 0x46, K::Unsupported, 0, "\r", A::None, nullptr, nullptr},
    {0x47, 0x47, K::Supported, 3, nullptr, A::Attribute, "attribute or line drawing",
     "ESC G n: attributes, a line-drawing cell or a blinking character (below)"},
    {0x48, 0x48, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x49, 0x51, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x52, 0x52, K::Supported, 2, nullptr, A::DeleteLine, "delete line",
     "rows below move up, the bottom row is blanked"},
    {0x53, 0x53, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x54, 0x54, K::Supported, 2, nullptr, A::EraseToEnd, "erase to end of row",
     "blanks to the end of the row; the cursor stays"},
    {0x55, 0x59, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x5A, 0x5B, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x5C, 0x5D, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x5E, 0x5F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x60, 0x60, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x61, 0x61, K::Unsupported, 0, "C", A::None, nullptr, nullptr},
    {0x62, 0x62, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x63, 0x68, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x69, 0x69, K::Supported, 2, nullptr, A::Tab, "tab",
     "blanks to the next multiple of 8, stopping at the end of the row"},
    {0x6A, 0x6C, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x6D, 0x6F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x70, 0x75, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x76, 0x77, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x78, 0x78, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x79, 0x79, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x7A, 0x7A, K::Unsupported, 0, "\r\x1f", A::None, nullptr, nullptr},
    {0x7B, 0x7B, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x7C, 0x7C, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x7D, 0x7D, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x7E, 0xFF, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
};
const std::size_t kWyse50SelectorCount = sizeof kWyse50Selectors / sizeof kWyse50Selectors[0];

namespace {

// A terminator byte as the page and the decoder write it.
std::string TerminatorName(char byte) {
  switch (byte) {
  case '\r':
    return "CR";
  case '\x1f':
    return "US";
  default:
    return std::string(1, byte);
  }
}

template <typename Row> const Row& FindRow(const Row* begin, std::size_t count, unsigned char b) {
  const Row* end = begin + count;
  const Row* row =
      std::upper_bound(begin, end, b, [](unsigned char v, const Row& r) { return v < r.mFirst; });
  return *(row - 1);
}

struct LineDrawing_c {
  unsigned char mCode;
  char mAcsLetter; // the glyph's letter in the VT100 line-drawing set
  const char* mName;
};

const LineDrawing_c kLineDrawings[] = {
    {'A', 'l', "upper left corner"},  {'B', 'k', "upper right corner"},
    {'C', 'm', "lower left corner"},  {'D', 'j', "lower right corner"},
    {'E', 'w', "tee pointing down"},  {'F', 'u', "tee pointing left"},
    {'G', 't', "tee pointing right"}, {'H', 'v', "tee pointing up"},
    {'I', 'q', "horizontal line"},    {'J', 'x', "vertical line"},
    {'K', 'n', "crossing lines"},
};

const char* const kAttributeNames[16] = {
    "normal",
    "invisible",
    "blink",
    "blink invisible",
    "reverse",
    "reverse invisible",
    "reverse blink",
    "reverse blink invisible",
    "underline",
    "underline invisible",
    "underline blink",
    "underline blink invisible",
    "underline reverse",
    "underline reverse invisible",
    "underline reverse blink",
    "underline reverse blink invisible",
};

std::optional<unsigned> AttributeBits(unsigned char n) {
  if (n == 0x20) {
    return 0u;
  }
  if ((n >= 0x30 && n <= 0x3F) || (n >= 0x70 && n <= 0x7F)) {
    return n & 0x0Fu;
  }
  return std::nullopt;
}

const LineDrawing_c* FindLineDrawing(unsigned char n) {
  if (n < 'A' || n > 'K') {
    return nullptr;
  }
  return &kLineDrawings[n - 'A'];
}

} // namespace

const Wyse50Control_c& FindWyse50Control(unsigned char byte) {
  return FindRow(kWyse50Controls, kWyse50ControlCount, byte);
}

const Wyse50Selector_c& FindWyse50Selector(unsigned char selector) {
  return FindRow(kWyse50Selectors, kWyse50SelectorCount, selector);
}

namespace {

// Position bytes carry the position plus 0x20 and are read as signed 8-bit
// values, so a byte below 0x20 or from 0x80 up gives a negative position.
int PositionFromByte(unsigned char byte) {
  return static_cast<signed char>(byte) - 0x20;
}

bool IsComplete(const Wyse50Selector_c& selector, const std::string& text) {
  if (selector.mLength != 0) {
    return text.size() == selector.mLength;
  }
  const char last = text.back();
  return text.size() > 2 && last != '\0' && std::strchr(selector.mTerminators, last) != nullptr;
}

} // namespace

Wyse50Step_c StepWyse50(std::string& pending, unsigned char byte) {
  Wyse50Step_c step{StepKind::Text};
  if (pending.empty()) {
    if (byte < 0x20) {
      step.mKind = StepKind::Control;
      step.mControl = &FindWyse50Control(byte);
      if (step.mControl->mAction == ControlAction::Escape) {
        pending.assign(1, '\x1b');
      }
    }
    return step;
  }
  pending.push_back(static_cast<char>(byte));
  const unsigned char selectorByte = static_cast<unsigned char>(pending[1]);
  step.mSelector = &FindWyse50Selector(selectorByte);
  if (step.mSelector->mKind == SequenceKind::Undefined) {
    pending.clear();
    step.mKind = StepKind::Undefined;
    return step;
  }
  if (IsComplete(*step.mSelector, pending)) {
    step.mKind = step.mSelector->mKind == SequenceKind::Supported ? StepKind::Sequence
                                                                  : StepKind::Unsupported;
  } else if (step.mSelector->mLength == 0 && pending.size() - 2 > kMaxSequenceText) {
    step.mKind = StepKind::Overlong;
  } else {
    step.mKind = StepKind::Pending;
    return step;
  }
  if (step.mSelector->mAction == SequenceAction::CursorAddress) {
    step.mRow = PositionFromByte(static_cast<unsigned char>(pending[2]));
    step.mColumn = PositionFromByte(static_cast<unsigned char>(pending[3]));
  } else if (step.mSelector->mAction == SequenceAction::Attribute) {
    step.mParameter = static_cast<unsigned char>(pending[2]);
  }
  return step;
}

std::string Wyse50SequenceText(const std::string& sequence) {
  std::string text = "ESC";
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(sequence[i]);
    if (i == 1 && byte > 0x20 && byte < 0x7F) {
      text += ' ';
      text += static_cast<char>(byte);
    } else {
      text += " " + HexByte(byte);
    }
  }
  return text;
}

std::optional<unsigned> Wyse50AttributeBits(unsigned char n) {
  return AttributeBits(n);
}

std::optional<char> Wyse50LineDrawingLetter(unsigned char n) {
  const LineDrawing_c* cell = FindLineDrawing(n);
  if (cell == nullptr) {
    return std::nullopt;
  }
  return cell->mAcsLetter;
}

const char* Wyse50AttributeName(unsigned char n) {
  const std::optional<unsigned> bits = AttributeBits(n);
  return bits ? kAttributeNames[*bits] : nullptr;
}

const char* Wyse50LineDrawingName(unsigned char n) {
  const LineDrawing_c* cell = FindLineDrawing(n);
  return cell != nullptr ? cell->mName : nullptr;
}

std::string Wyse50SequenceShape(const Wyse50Selector_c& row) {
  if (row.mKind == SequenceKind::Undefined) {
    return "ESC x";
  }
  std::string shape = "ESC x";
  if (row.mLength != 0) {
    for (unsigned i = 2; i < row.mLength; ++i) {
      shape += " n";
    }
    return shape;
  }
  shape += " text";
  for (const char* t = row.mTerminators; *t != '\0'; ++t) {
    shape += (t == row.mTerminators ? " " : " or ") + TerminatorName(*t);
  }
  return shape;
}
