// What the Wyse-50 emulation makes of each byte, as data: a table of the 32
// control codes, a table of the byte that follows ESC (the selector), and the
// two tables of ESC G, each row with its name beside it. StepWyse50 reads them
// to classify one byte at a time; the emulator acts on its answer, the log
// decoder names it, and the sequence page is printed from the same rows. Plain
// data: nothing here draws, nor needs a screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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
  // The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50) only:
  TabStop,     // HT: the cursor to the next tab stop
  BackSpace,   // BS: left one column, not past column 0
  PrintOn,     // CAN: a transparent print, not drawn, until DC4
  Answerback,  // ENQ: the answerback message (RAVELTERM_ANSWERBACK), if any
  CopyPrintOn, // DC2: what follows is drawn and printed, until DC4
  PrintOff,    // DC4: the print job ends
};

struct Wyse50Control_c {
  unsigned char mFirst;
  unsigned char mLast;
  ControlAction mAction;
  const char* mName;
  const char* mEffect; // what it does, for the decoder's readers and the page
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
  // The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50) only:
  Taken,                // the Wyse-50's, with nothing a window can show
  WriteProtectOn,       // ESC ): what is written is protected, with the protect attribute
  WriteProtectOff,      // ESC (
  ScreenFeature,        // ESC ` n: the cursor, the protect attribute
  Graphics,             // ESC H n: graphics mode on (STX) or off (ETX), or one graphic
  InsertModeOn,         // ESC q
  InsertModeOff,        // ESC r
  InsertCharacter,      // ESC Q
  DeleteCharacter,      // ESC W
  InsertLine,           // ESC E: rows from the cursor's move down
  ReverseLineFeed,      // ESC j: up one row, scrolling down on row 0
  BackTab,              // ESC I: to the previous tab stop
  SetTabStop,           // ESC 1
  ClearTabStop,         // ESC 2
  ClearTabStops,        // ESC 0
  NextTabStop,          // ESC i: to the next tab stop
  EraseToPageEnd,       // ESC Y, ESC y: blanks to the end of the page
  PageAddress,          // ESC - n r c
  LongAddress,          // ESC a rr R ccc C
  PageReport,           // ESC /: n r c CR
  LongReport,           // ESC b: rr R ccc C
  CharacterReport,      // ESC M: the character at the cursor
  TransparentPrint,     // ESC d #: not drawn, until DC4
  ProtectModeOn,        // ESC &: writes skip protected cells, clears spare them, no scrolling
  ProtectModeOff,       // ESC '
  ClearAll,             // ESC *: every cell blank, protect mode off
  ClearProtected,       // ESC ,: every cell a protected blank, protect mode off
  AttributeUnprotected, // ESC ! n: every unprotected cell with attribute n
  ClearCode,            // ESC . c: every unprotected cell holding c blank
  PrintPage,            // ESC @ (unprotected), ESC P, ESC L, ESC p: the page as a print job
  MonitorOn,      // ESC U: every byte shown as a character, acted on no more, to ESC u or ESC X
  SplitScreen,    // ESC x 0, ESC x 1 r: taken
  LabelOrKey,     // ESC z n, ESC Z n: a label (to CR) or a key's definition (to DEL)
  StatusMessage,  // ESC F text CR: the status line's message
  SendText,       // ESC 4 to ESC 7, ESC S, ESC s: the row's or the page's text to the host
  FieldAttribute, // ESC A n a: field 1, the label line, shown (a 0) or hidden (a 1)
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
  const char* mName;   // supported rows: the sequence's name; other rows: nullptr
  const char* mEffect; // what it does; unsupported rows: nullptr
};

// The whole Wyse-50 screen keeps the window's bottom row for the Wyse-50's
// status line: the host's page is the rows above it.
constexpr int kWyse50StatusRows = 1;

// Collected text of ESC F, ESC a and ESC z is bounded: a host that never sends
// the terminator cannot make the pending text grow without limit.
constexpr std::size_t kMaxSequenceText = 1024;

// Rows sorted by byte, covering 0x00 to 0x1F without gaps.
extern const Wyse50Control_c kWyse50Controls[];
extern const std::size_t kWyse50ControlCount;
// Rows sorted by byte, covering 0x00 to 0xFF without gaps.
extern const Wyse50Selector_c kWyse50Selectors[];
extern const std::size_t kWyse50SelectorCount;

// One set of tables: the default's, or the whole Wyse-50 screen's
// (RAVELTERM_SCREEN=wy50), in which every sequence of the Wyse-50's own set
// is taken and none is unsupported.
struct Wyse50Tables_c {
  const Wyse50Control_c* mControls;
  std::size_t mControlCount;
  const Wyse50Selector_c* mSelectors;
  std::size_t mSelectorCount;
};
extern const Wyse50Tables_c kWyse50Default;
extern const Wyse50Tables_c kWyse50Screen;

const Wyse50Control_c& FindWyse50Control(unsigned char byte);
const Wyse50Selector_c& FindWyse50Selector(unsigned char selector);

// What one received byte completes, given the pending text before it.
enum class StepKind {
  Text,        // ground state, 0x20 to 0xFF: not taken, drawn as a character
  Control,     // a control code in ground state (ESC begins a sequence)
  Pending,     // a byte of a sequence that is not complete yet
  Sequence,    // the last byte of a supported sequence
  Unsupported, // the last byte of an unsupported sequence: the connection ends
  Overlong,    // collected text beyond kMaxSequenceText: the connection ends
  Undefined,   // an undefined byte after ESC: the ESC is dropped, the byte drawn
};

struct Wyse50Step_c {
  StepKind mKind;
  const Wyse50Control_c* mControl = nullptr;   // Control
  const Wyse50Selector_c* mSelector = nullptr; // every kind but Text and Control
  int mRow = 0;                                // Sequence ESC = r c, ESC - n r c, ESC a
  int mColumn = 0;
  unsigned char mParameter = 0; // Sequence ESC G n, ESC ` n, ESC H n
};

// The escape-sequence parser: the pending text is its whole state (empty:
// ground; ESC alone: escape; ESC, selector and parameters: sequence). Takes
// the byte into the text and says what it completes. ESC in ground state
// begins the text, an undefined second byte empties it. A completed sequence
// stays in the text, so a failing action leaves it there; the caller empties it
// once the sequence has been acted on.
// With the whole Wyse-50 screen's tables, a collected text beyond
// kMaxSequenceText is dropped instead (Undefined).
Wyse50Step_c StepWyse50(std::string& pending, unsigned char byte,
                        const Wyse50Tables_c& tables = kWyse50Default);

// ESC G n: the attribute combination n stands for, if any, as bits: 1
// invisible, 2 blink, 4 reverse, 8 underline.
std::optional<unsigned> Wyse50AttributeBits(unsigned char n);
// ESC G n: the line-drawing cell n stands for, if any, as the glyph's letter
// in the VT100 line-drawing set (curses' alternate character set).
std::optional<char> Wyse50LineDrawingLetter(unsigned char n);
// ESC G n: the name of the combination or line-drawing cell, if any.
const char* Wyse50AttributeName(unsigned char n);
const char* Wyse50LineDrawingName(unsigned char n);

// What ESC z n (and the WY-60's ESC Z n) sets, by n: one of the eight
// labels (0 to 7; shifted, P to W), or the definition of function key F1
// to F16 (@ to O; shifted, ` to o), whose Wyse-50 code is ^A n CR. A key's
// definition runs to DEL (it may hold CR), anything else to CR.
enum class LabelOrKeyKind { Label, ShiftedLabel, Key, ShiftedKey, None };
struct Wyse50LabelOrKey_c {
  LabelOrKeyKind mKind;
  unsigned mIndex; // the label from 0, or the key from 0 (F1)
};
Wyse50LabelOrKey_c Wyse50LabelOrKeyOf(unsigned char n);
// ESC A n a, the whole sequence: whether it shows (true) or hides the label
// line (field 1, attribute 0 or 1 for blank); nothing for any other.
std::optional<bool> Wyse50LabelLineShown(const std::string& sequence);

// A row's shape, with "ESC x" standing for the selector and n for a
// parameter byte: "ESC x n n n", "ESC x text CR or US".
std::string Wyse50SequenceShape(const Wyse50Selector_c& row);

// A sequence's bytes as a reader writes them: "ESC (", "ESC G 0x34".
std::string Wyse50SequenceText(const std::string& sequence);
