#include "emul/Wyse50Sequences.h"

#include <algorithm>
#include <cstring>

namespace {
using K = SequenceKind;
using A = SequenceAction;
using C = ControlAction;
} // namespace

const Wyse50Control_c kWyse50Controls[] = {
    {0x00, 0x06, C::Nothing, "NUL..ACK"}, {0x07, 0x07, C::Bell, "BEL"},
    {0x08, 0x08, C::NotTaken, "BS"},      {0x09, 0x09, C::NotTaken, "HT"},
    {0x0A, 0x0A, C::LineFeed, "LF"},      {0x0B, 0x0B, C::VerticalTab, "VT"},
    {0x0C, 0x0C, C::FormFeed, "FF"},      {0x0D, 0x0D, C::CarriageReturn, "CR"},
    {0x0E, 0x19, C::Nothing, "SO..EM"},   {0x1A, 0x1A, C::ClearScreen, "SUB"},
    {0x1B, 0x1B, C::Escape, "ESC"},       {0x1C, 0x1D, C::Nothing, "FS..GS"},
    {0x1E, 0x1E, C::Home, "RS"},          {0x1F, 0x1F, C::NewLine, "US"},
};
const std::size_t kWyse50ControlCount = sizeof kWyse50Controls / sizeof kWyse50Controls[0];

// Unsupported rows with length 2 fail on the selector itself; longer ones fail
// on their last byte, terminated ones on the terminator.
const Wyse50Selector_c kWyse50Selectors[] = {
    {0x00, 0x1F, K::Undefined, 0, nullptr, A::None, "control byte"},
    {0x20, 0x20, K::Supported, 2, nullptr, A::Identify, "read terminal identification"},
    {0x21, 0x21, K::Unsupported, 3, nullptr, A::None, "ESC ! n"},
    {0x22, 0x23, K::Unsupported, 2, nullptr, A::None, "ESC \" / ESC #"},
    {0x24, 0x25, K::Undefined, 0, nullptr, A::None, "ESC $ / ESC %"},
    {0x26, 0x29, K::Unsupported, 2, nullptr, A::None, "ESC & ' ( )"},
    {0x2A, 0x2C, K::Supported, 2, nullptr, A::ClearScreen, "clear screen (ESC * + ,)"},
    {0x2D, 0x2D, K::Unsupported, 5, nullptr, A::None, "ESC - n n n"},
    {0x2E, 0x2E, K::Unsupported, 3, nullptr, A::None, "ESC . n"},
    {0x2F, 0x2F, K::Undefined, 0, nullptr, A::None, "ESC /"},
    {0x30, 0x32, K::Unsupported, 2, nullptr, A::None, "ESC 0..2"},
    {0x33, 0x33, K::Undefined, 0, nullptr, A::None, "ESC 3"},
    {0x34, 0x39, K::Unsupported, 2, nullptr, A::None, "ESC 4..9"},
    {0x3A, 0x3B, K::Supported, 2, nullptr, A::ClearScreen, "clear screen (ESC : ;)"},
    {0x3C, 0x3C, K::Undefined, 0, nullptr, A::None, "ESC <"},
    {0x3D, 0x3D, K::Supported, 4, nullptr, A::CursorAddress, "cursor address"},
    {0x3E, 0x3E, K::Undefined, 0, nullptr, A::None, "ESC >"},
    {0x3F, 0x3F, K::Supported, 2, nullptr, A::CursorReport, "read cursor address"},
    {0x40, 0x43, K::Unsupported, 2, nullptr, A::None, "ESC @ A B C"},
    {0x44, 0x44, K::Unsupported, 3, nullptr, A::None, "ESC D n"},
    {0x45, 0x45, K::Supported, 2, nullptr, A::RowOfBlanks, "row of blanks"},
    {0x46, 0x46, K::Unsupported, 0, "\r", A::None, "ESC F text CR"},
    {0x47, 0x47, K::Supported, 3, nullptr, A::Attribute, "attribute or line drawing"},
    {0x48, 0x48, K::Unsupported, 3, nullptr, A::None, "ESC H n"},
    {0x49, 0x51, K::Unsupported, 2, nullptr, A::None, "ESC I..Q"},
    {0x52, 0x52, K::Supported, 2, nullptr, A::DeleteLine, "delete line"},
    {0x53, 0x53, K::Unsupported, 2, nullptr, A::None, "ESC S"},
    {0x54, 0x54, K::Supported, 2, nullptr, A::EraseToEnd, "erase to end of row"},
    {0x55, 0x59, K::Unsupported, 2, nullptr, A::None, "ESC U..Y"},
    {0x5A, 0x5B, K::Undefined, 0, nullptr, A::None, "ESC Z / ESC ["},
    {0x5C, 0x5D, K::Unsupported, 2, nullptr, A::None, "ESC \\ / ESC ]"},
    {0x5E, 0x5F, K::Undefined, 0, nullptr, A::None, "ESC ^ / ESC _"},
    {0x60, 0x60, K::Unsupported, 3, nullptr, A::None, "ESC ` n"},
    {0x61, 0x61, K::Unsupported, 0, "C", A::None, "ESC a text C"},
    {0x62, 0x62, K::Unsupported, 2, nullptr, A::None, "ESC b"},
    {0x63, 0x68, K::Undefined, 0, nullptr, A::None, "ESC c..h"},
    {0x69, 0x69, K::Supported, 2, nullptr, A::Tab, "tab"},
    {0x6A, 0x6C, K::Unsupported, 2, nullptr, A::None, "ESC j k l"},
    {0x6D, 0x6F, K::Undefined, 0, nullptr, A::None, "ESC m n o"},
    {0x70, 0x75, K::Unsupported, 2, nullptr, A::None, "ESC p..u"},
    {0x76, 0x77, K::Undefined, 0, nullptr, A::None, "ESC v / ESC w"},
    {0x78, 0x78, K::Unsupported, 3, nullptr, A::None, "ESC x n"},
    {0x79, 0x79, K::Unsupported, 2, nullptr, A::None, "ESC y"},
    {0x7A, 0x7A, K::Unsupported, 0, "\r\x1f", A::None, "ESC z text CR/US"},
    {0x7B, 0x7B, K::Unsupported, 2, nullptr, A::None, "ESC {"},
    {0x7C, 0x7C, K::Undefined, 0, nullptr, A::None, "ESC |"},
    {0x7D, 0x7D, K::Unsupported, 2, nullptr, A::None, "ESC }"},
    {0x7E, 0xFF, K::Undefined, 0, nullptr, A::None, "ESC ~, DEL or a byte from 0x80"},
};
const std::size_t kWyse50SelectorCount = sizeof kWyse50Selectors / sizeof kWyse50Selectors[0];

namespace {

template <typename Row> const Row& FindRow(const Row* begin, std::size_t count, unsigned char b) {
  const Row* end = begin + count;
  const Row* row =
      std::upper_bound(begin, end, b, [](unsigned char v, const Row& r) { return v < r.mFirst; });
  return *(row - 1);
}

struct LineDrawing_c {
  unsigned char mCode;
  char mAcsLetter; // the letter curses' line-drawing set uses for the glyph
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

bool IsSequenceComplete(const Wyse50Selector_c& selector, const unsigned char* text,
                        std::size_t length) {
  if (selector.mLength != 0) {
    return length == selector.mLength;
  }
  return length > 2 && std::strchr(selector.mTerminators, text[length - 1]) != nullptr &&
         text[length - 1] != '\0';
}

std::optional<chtype> Wyse50Attributes(unsigned char n) {
  const std::optional<unsigned> bits = AttributeBits(n);
  if (!bits) {
    return std::nullopt;
  }
  chtype attributes = A_NORMAL;
  if (*bits & 1u) {
    attributes |= A_INVIS;
  }
  if (*bits & 2u) {
    attributes |= A_BLINK;
  }
  if (*bits & 4u) {
    attributes |= A_REVERSE;
  }
  if (*bits & 8u) {
    attributes |= A_UNDERLINE;
  }
  return attributes;
}

std::optional<chtype> Wyse50LineDrawing(unsigned char n) {
  const LineDrawing_c* cell = FindLineDrawing(n);
  if (cell == nullptr) {
    return std::nullopt;
  }
  return NCURSES_ACS(cell->mAcsLetter);
}

const char* Wyse50AttributeName(unsigned char n) {
  const std::optional<unsigned> bits = AttributeBits(n);
  return bits ? kAttributeNames[*bits] : nullptr;
}

const char* Wyse50LineDrawingName(unsigned char n) {
  const LineDrawing_c* cell = FindLineDrawing(n);
  return cell != nullptr ? cell->mName : nullptr;
}
