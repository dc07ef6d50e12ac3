// What the Wyse-50 emulation makes of each byte, as data: a table of the 32
// control codes, a table of the byte that follows ESC (the selector), and the
// two tables of ESC G. The emulator and the log decoder both read them, and
// tests walk them.
#pragma once

#include <cstddef>
#include <optional>

#include "screen/Curses.h"

enum class ControlAction {
  Nothing,        // taken, no effect
  NotTaken,       // left to the caller's character output
  Bell,           // beep
  LineFeed,       // down one row, scrolling on the bottom row; column kept
  VerticalTab,    // up one row, not past row 0
  FormFeed,       // right one column
  CarriageReturn, // column 0
  ClearScreen,    // blank the window, cursor home
  Escape,         // begin an escape sequence
  Home,           // row 0, column 0
  NewLine,        // erase to the end of the row, then column 0 of the next row
};

struct Wyse50Control_c {
  unsigned char mFirst;
  unsigned char mLast;
  ControlAction mAction;
  const char* mName;
};

enum class SequenceKind {
  Supported,   // carried out
  Unsupported, // recognised, and fails loudly when complete
  Undefined,   // not a sequence: the ESC is dropped and the byte drawn
};

enum class SequenceAction {
  None,
  Identify,      // reply "50\r"
  ClearScreen,   // blank the window, cursor home
  CursorAddress, // ESC = row col
  CursorReport,  // reply row, column, CR
  RowOfBlanks,   // one row's width of blanks from the cursor
  Attribute,     // ESC G n: attributes, line drawing or a blinking character
  DeleteLine,    // rows below move up, the bottom row is blanked
  EraseToEnd,    // blanks to the end of the row
  Tab,           // blanks to the next multiple of 8
};

struct Wyse50Selector_c {
  unsigned char mFirst;
  unsigned char mLast;
  SequenceKind mKind;
  // Length of the whole sequence counting ESC; 0 for a sequence that runs to a
  // terminator byte.
  unsigned char mLength;
  const char* mTerminators; // for mLength 0: the bytes that end the text
  SequenceAction mAction;
  const char* mName;
};

// Collected text of ESC F, ESC a and ESC z is bounded: a host that never sends
// the terminator cannot make the pending text grow without limit.
constexpr std::size_t kMaxSequenceText = 1024;

// Rows sorted by byte, covering 0x00 to 0x1F without gaps.
extern const Wyse50Control_c kWyse50Controls[];
extern const std::size_t kWyse50ControlCount;
// Rows sorted by byte, covering 0x00 to 0xFF without gaps.
extern const Wyse50Selector_c kWyse50Selectors[];
extern const std::size_t kWyse50SelectorCount;

const Wyse50Control_c& FindWyse50Control(unsigned char byte);
const Wyse50Selector_c& FindWyse50Selector(unsigned char selector);

// Whether the sequence in text (ESC, selector, parameters) is complete with its
// last byte.
bool IsSequenceComplete(const Wyse50Selector_c& selector, const unsigned char* text,
                        std::size_t length);

// ESC G n: the attribute combination n stands for, if any.
std::optional<chtype> Wyse50Attributes(unsigned char n);
// ESC G n: the line-drawing cell n stands for, if any (needs an open screen).
std::optional<chtype> Wyse50LineDrawing(unsigned char n);
// ESC G n: the name of the combination or line-drawing cell, if any.
const char* Wyse50AttributeName(unsigned char n);
const char* Wyse50LineDrawingName(unsigned char n);
