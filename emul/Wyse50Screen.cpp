/*
 * Carries out a Wyse-50 application's output one byte at a time on a curses window. OnReceive is
 * the way in: an open transparent print or the monitor takes the byte first, and otherwise
 * StepWyse50 parses it and the result goes to OnText, OnControl, OnOwnLines or OnSequence, which
 * pass what they don't treat specially to Wyse50Emulator_c. Each cell's state byte records whether
 * it is protected or an attribute cell, and erasing, text entry, printing and restyling all read
 * it back from the window. PrepareFrame then recolours the cells disturbed since its last call,
 * once an attribute cell has been placed.
 */
#include "emul/Wyse50Screen.h"

#include <algorithm>

#include "emul/Wyse50Emulator.h"

namespace {

// Ends a transparent print, and is the one byte a copy print keeps out of the spool.
constexpr unsigned char kDc4 = 0x14;
// The status line's message field (the wy50 entry's wsl#45) and a label's
// width (lw#8).
constexpr std::size_t kMessageColumns = 45;
constexpr std::size_t kLabelColumns = 8;

// The Wyse-50's graphic characters as the line-drawing glyphs its terminfo
// entry names (acsc: the glyph's letter, then the Wyse-50's byte).
constexpr const char* kGraphicPairs = "a;j5k3l2m1n8q:t4u9v=w0x6";

// Looks a byte up by the second character of each pair and gives the first: '2' gives 'l', the
// upper left corner. A byte with no pair, such as '7', gives nothing, and the callers then draw
// the byte itself.
std::optional<char> GraphicLetter(unsigned char byte) {
  for (const char* pair = kGraphicPairs; pair[0] != '\0'; pair += 2) {
    if (static_cast<unsigned char>(pair[1]) == byte) {
      return pair[0];
    }
  }
  return std::nullopt;
}

// A number in at least width digits, zeros before.
std::string Padded(int number, std::size_t width) {
  const std::string digits = std::to_string(number);
  // The sizes are compared before they are subtracted because the difference is unsigned and would
  // wrap for a long number. Padded(7, 3) is "007" and Padded(1234, 3) stays "1234".
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// A position inside the window: the nearest cell to the one asked for.
int Nearest(int value, int size) {
  // The size must be at least 1, or the clamp's bounds cross. In 80 columns, 90 becomes 79 and -1
  // becomes 0.
  return std::clamp(value, 0, size - 1);
}

// A protected cell keeps the protect attribute it was written with (bits 2
// and 3 of its state): 0 dim, 1 reverse, 2 normal.
std::uint8_t ProtectStyle(chtype attribute) {
  return attribute == A_DIM ? 0 : attribute == A_REVERSE ? 1 : 2;
}

// The inverse of ProtectStyle, reading the two bits back from a cell's whole state; the other bits
// are masked off.
chtype ProtectAttributeOf(std::uint8_t state) {
  const unsigned style = (state >> 2) & 3u;
  return style == 0 ? A_DIM : style == 1 ? A_REVERSE : A_NORMAL;
}

} // namespace

// Changes fields only: the window keeps its current attributes and write state until
// ApplyAttributes runs.
void Wyse50Screen_c::Reset() {
  mWriteProtect = mInsert = mGraphics = mPrinting = mEmbedded = mProtectMode = mMonitor = false;
  mAttributes = A_NORMAL;
  mProtectAttribute = A_DIM;
  mMessage.clear();
  mLabels.fill("");
  mShiftedLabels = mLabelLine = false;
  mProgrammed.clear();
  mTabStops.reset();
  // Stops at 8, 16, 24 and so on. Column 0 needs none, as PreviousStop falls back to it anyway.
  for (std::size_t column = 8; column < mTabStops.size(); column += 8) {
    mTabStops.set(column);
  }
}

// The window holds its own copy of the pen and of the state written with each cell, so this must
// run after a change to mWriteProtect, mProtectAttribute or mAttributes for the next text to show
// it.
void Wyse50Screen_c::ApplyAttributes(const Window_c& window) const {
  window.AttrSet(mAttributes | (mWriteProtect ? mProtectAttribute : A_NORMAL));
  // The protect style travels with the cell so that Restyle can rebuild its look later, even after
  // the protect attribute has changed: reverse is style 1, stored as 1 << 2 = 4 beside
  // kProtectedCell.
  window.SetWriteState(mWriteProtect ? static_cast<std::uint8_t>(
                                           kProtectedCell | ProtectStyle(mProtectAttribute) << 2)
                                     : 0);
}

// Searches strictly to the right, so a cursor already on a stop moves on. With the default stops
// in 80 columns, 8 goes to 16, while 75 finds no stop before the edge and goes to 79.
int Wyse50Screen_c::NextStop(int column, int columns) const {
  for (int next = column + 1; next < columns && next < static_cast<int>(mTabStops.size()); ++next) {
    if (mTabStops.test(static_cast<std::size_t>(next))) {
      return next;
    }
  }
  return columns - 1;
}

// Searches strictly to the left: with the default stops 17 goes to 16, 16 to 8, and 8 to 0.
int Wyse50Screen_c::PreviousStop(int column) const {
  for (int previous = column - 1; previous > 0; --previous) {
    if (mTabStops.test(static_cast<std::size_t>(previous))) {
      return previous;
    }
  }
  return 0;
}

// True means the byte is dealt with; false, from OnText or the base class's OnControl, leaves it
// to the caller. The order of the tests matters: print data must not reach the monitor or the
// parser, where an ESC in it would start a sequence.
bool Wyse50Screen_c::OnReceive(unsigned char byte, std::string& pending, const Window_c& window,
                               TcpSocket& link) {
  if (mPrinting) {
    // A transparent print's bytes are the printer's, not the screen's.
    if (byte == kDc4) {
      mPrinting = false;
      mSpool->End();
    } else {
      const char printed = static_cast<char>(byte);
      mSpool->Add(&printed, 1);
    }
    return true;
  }
  // A copy print's bytes go to the spool and then on to the screen. DC4 is left out because the
  // PrintOff control closes the job with it.
  if (mCopyPrinting && byte != kDc4) {
    const char printed = static_cast<char>(byte);
    mSpool->Add(&printed, 1);
  }
  if (mMonitor) {
    return OnMonitor(byte, pending, window);
  }
  // pending carries an unfinished sequence from one call to the next, so a sequence may be split
  // anywhere between arrivals.
  const Wyse50Step_c step = StepWyse50(pending, byte, kWyse50Screen);
  bool taken = true;
  switch (step.mKind) {
  case StepKind::Text:
    taken = OnText(byte, window);
    break;
  case StepKind::Undefined: // the ESC is dropped and the byte drawn
    taken = OnText(byte, window);
    break;
  case StepKind::Pending:
  case StepKind::Unsupported:
  case StepKind::Overlong:
    break;
  case StepKind::Control:
    taken = OnControl(step.mControl->mAction, window.Place(), window, link);
    break;
  case StepKind::Sequence:
    // These three act on the message and label row and the programmed keys, and need the
    // sequence's whole text, which is still in pending.
    if (step.mSelector->mAction == SequenceAction::StatusMessage ||
        step.mSelector->mAction == SequenceAction::LabelOrKey ||
        step.mSelector->mAction == SequenceAction::FieldAttribute) {
      OnOwnLines(step, pending, window);
    } else {
      OnSequence(step, window.Place(), window, link);
    }
    // Cleared only after the dispatch, since OnOwnLines reads its text from pending.
    pending.clear();
    break;
  }
  return taken;
}

// Draws every byte instead of obeying it, the leaving sequence included. Here pending is only a
// note that the last byte was ESC.
bool Wyse50Screen_c::OnMonitor(unsigned char byte, std::string& pending, const Window_c& window) {
  if (byte < 0x20 || byte == 0x7F) {
    // A control code as ^X: character output would act on CR, LF, BS, HT.
    static_cast<void>(window.DrawCell('^'));
    // Adding 0x40 gives the letter of the control code: CR, 0x0D, shows as ^M and ESC, 0x1B, as
    // ^[.
    static_cast<void>(window.DrawCell(byte == 0x7F ? '?' : byte + 0x40));
  } else {
    static_cast<void>(window.DrawCell(byte));
  }
  // The byte after an ESC decides: u or X leaves the monitor and anything else stays in it. A
  // second ESC is noted again below, so ESC ESC u still leaves.
  if (!pending.empty()) {
    pending.clear();
    mMonitor = byte != 'u' && byte != 'X';
  }
  if (byte == 0x1B) {
    pending.assign(1, '\x1b');
  }
  return true;
}

// Writes a blank, unprotected cell that holds the attribute's bits in the upper half of its state;
// bits must therefore fit in four bits. The pen and write state changed for it are put back before
// any text follows.
void Wyse50Screen_c::PlaceAttributeCell(unsigned bits, const Window_c& window) {
  const chtype attributes = mAttributes;
  window.AttrSet(A_NORMAL);
  window.SetWriteState(static_cast<std::uint8_t>(kAttributeCell | (bits << 4)));
  static_cast<void>(window.DrawCell(' '));
  mAttributes = attributes;
  ApplyAttributes(window);
  mEmbedded = true;
}

void Wyse50Screen_c::PrepareFrame(const Window_c& window) {
  // The span is taken on every call, whether or not it is used. It counts cells from the top left,
  // with to just past the last one.
  const auto [from, to] = window.TakeDisturbed();
  if (mEmbedded && from < to) {
    Restyle(window, from, to);
  }
}

void Wyse50Screen_c::Restyle(const Window_c& window, int from, int to) {
  // Each cell shows the attribute of the last attribute cell before it: the
  // one before the span, then each met. Past the span, the first attribute
  // cell met starts what is already styled.
  const Place_c size = window.Place();
  const int cells = size.mRows * size.mColumns;
  chtype current = A_NORMAL;
  // The minimum keeps the backward walk inside the page if the span starts beyond its last cell.
  // When no attribute cell is found, the text is normal.
  for (int index = std::min(from, cells) - 1; index >= 0; --index) {
    const Cell_c cell = window.CellAt(index % size.mColumns, index / size.mColumns);
    if ((cell.mState & kAttributeCell) != 0) {
      current = Wyse50CursesAttributes(cell.mState >> 4);
      break;
    }
  }
  for (int row = from / size.mColumns; row < size.mRows; ++row) {
    Cell_c* cellsOfRow = window.RowCells(row);
    // Only the first row starts part way along: in 80 columns, from 165 is row 2, column 5, and
    // later rows start at 0.
    for (int column = row == from / size.mColumns ? from % size.mColumns : 0;
         column < size.mColumns; ++column) {
      Cell_c& cell = cellsOfRow[column];
      chtype shown = current;
      if ((cell.mState & kAttributeCell) != 0) {
        // An attribute cell past the span was not disturbed, so what follows it already looks
        // right. Until one is met the walk must go on past to, because a changed attribute runs on
        // over the following rows.
        if (row * size.mColumns + column >= to) {
          return;
        }
        current = Wyse50CursesAttributes(cell.mState >> 4);
        shown = A_NORMAL;
      } else if ((cell.mState & kProtectedCell) != 0) {
        shown |= ProtectAttributeOf(cell.mState);
      }
      // The old attributes are dropped and not added to, so restyling a cell twice gives the same
      // result; the character and its line-drawing bit stay.
      cell.mCell = (cell.mCell & (A_CHARTEXT | A_ALTCHARSET)) | shown;
    }
  }
}

// Blanks the cells from from up to but not including to. Protected cells are spared only while
// protect mode is on. A blanked attribute cell loses its state too, and so stops styling what
// follows it.
void Wyse50Screen_c::Erase(const Window_c& window, int from, int to) const {
  const Place_c size = window.Place();
  for (int index = from; index < to; ++index) {
    const int column = index % size.mColumns;
    const int row = index / size.mColumns;
    if (!mProtectMode || (window.CellAt(column, row).mState & kProtectedCell) == 0) {
      window.SetCell(column, row, Cell_c{' ', false, 0});
    }
  }
}

// Fills the page with protected spaces in the present protect attribute, whatever was there
// before.
void Wyse50Screen_c::ProtectAll(const Window_c& window) const {
  const Place_c size = window.Place();
  const std::uint8_t state =
      static_cast<std::uint8_t>(kProtectedCell | ProtectStyle(mProtectAttribute) << 2);
  for (int row = 0; row < size.mRows; ++row) {
    for (int column = 0; column < size.mColumns; ++column) {
      window.SetCell(column, row, Cell_c{' ' | mProtectAttribute, false, state});
    }
  }
}

void Wyse50Screen_c::SetProtectMode(bool on, const Window_c& window) {
  mProtectMode = on;
  // A Wyse-50 in protect mode does not scroll on its own.
  window.SetScrolling(!on);
}

// Reads the columns before end. Attribute cells, line-drawing glyphs and, if asked, protected
// cells become spaces, not gaps, so the remaining text keeps its columns.
std::string Wyse50Screen_c::RowText(const Window_c& window, int row, int end,
                                    bool unprotectedOnly) {
  std::string line;
  for (int column = 0; column < end; ++column) {
    const Cell_c cell = window.CellAt(column, row);
    const bool shown = (cell.mState & kAttributeCell) == 0 &&
                       (!unprotectedOnly || (cell.mState & kProtectedCell) == 0);
    const chtype code = cell.mCell & A_CHARTEXT;
    line += shown && (cell.mCell & A_ALTCHARSET) == 0 ? static_cast<char>(code) : ' ';
  }
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole line is erased and the
  // result is empty.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

void Wyse50Screen_c::PrintPage(const Window_c& window, bool unprotectedOnly) {
  const Place_c size = window.Place();
  mSpool->Begin();
  for (int row = 0; row < size.mRows; ++row) {
    // A blank row still prints its newline, so the printed page has as many lines as the window
    // has rows.
    const std::string line = RowText(window, row, size.mColumns, unprotectedOnly) + '\n';
    mSpool->Add(line.data(), line.size());
  }
  mSpool->End();
}

void Wyse50Screen_c::SendText(unsigned char selector, const Place_c& at, const Window_c& window,
                              TcpSocket& link) {
  // The row's or the page's text up to the cursor: what the host drew and
  // can know already.
  std::string text;
  // '4' and '6' send the cursor's row, '5' and '7' the page down to it; '4' and '5' leave
  // protected text out. Any other selector sends just the CR.
  if (selector >= '4' && selector <= '7') {
    const bool unprotectedOnly = selector == '4' || selector == '5';
    const bool page = selector == '5' || selector == '7';
    for (int row = page ? 0 : at.mRow; row <= at.mRow; ++row) {
      // The cursor's own cell is not sent. For '7' at row 1, column 5, the host gets all of row 0,
      // 0x1F, the first five columns of row 1 and CR, with trailing spaces dropped from both rows.
      text += RowText(window, row, row == at.mRow ? at.mColumn : at.mColumns, unprotectedOnly);
      text += row < at.mRow ? "\x1f" : "";
    }
  }
  SendBytes(link, text + '\r');
}

// The search starts at the cursor's own cell, so a cursor already on an unprotected cell stays
// put. It also stays if no unprotected cell is left before the page's end.
void Wyse50Screen_c::SkipProtected(const Window_c& window) const {
  const Place_c at = window.Place();
  const int cells = at.mRows * at.mColumns;
  for (int index = at.mRow * at.mColumns + at.mColumn; index < cells; ++index) {
    if ((window.CellAt(index % at.mColumns, index / at.mColumns).mState & kProtectedCell) == 0) {
      window.Move(index % at.mColumns, index / at.mColumns);
      return;
    }
  }
}

// With none of the three modes on, the byte is declined and the caller handles it as plain text.
// Otherwise protected cells are skipped before a cell is inserted, so that the gap opens where the
// byte will be drawn.
bool Wyse50Screen_c::OnText(unsigned char byte, const Window_c& window) {
  if (!mInsert && !mGraphics && !mProtectMode) {
    return false;
  }
  if (mProtectMode) {
    SkipProtected(window);
  }
  if (mInsert) {
    window.InsertCell();
  }
  const std::optional<char> letter = mGraphics ? GraphicLetter(byte) : std::nullopt;
  static_cast<void>(window.DrawCell(letter ? NCURSES_ACS(*letter) : byte));
  return true;
}

// at is the cursor and window size from before the action, so the moves below are all reckoned
// from it.
bool Wyse50Screen_c::OnControl(ControlAction action, const Place_c& at, const Window_c& window,
                               TcpSocket& link) {
  switch (action) {
  case ControlAction::Answerback:
    if (!mAnswerback.empty()) {
      SendBytes(link, mAnswerback);
    }
    return true;
  case ControlAction::TabStop:
    window.Move(NextStop(at.mColumn, at.mColumns), at.mRow);
    return true;
  case ControlAction::BackSpace:
    // Column 0 goes back to the previous row's last column, and home to the
    // bottom-right cell (the entry's bw).
    if (at.mColumn > 0) {
      window.Move(at.mColumn - 1, at.mRow);
    } else {
      window.Move(at.mColumns - 1, at.mRow > 0 ? at.mRow - 1 : at.mRows - 1);
    }
    return true;
  case ControlAction::VerticalTab:
    // Up from row 0 is the bottom row: the entry's ll (home, then up).
    window.Move(at.mColumn, at.mRow > 0 ? at.mRow - 1 : at.mRows - 1);
    return true;
  case ControlAction::PrintOn:
    // Ends copy printing, as from the next byte on OnReceive sends everything to the spool alone.
    mCopyPrinting = false;
    mPrinting = true;
    mSpool->Begin();
    return true;
  case ControlAction::CopyPrintOn:
    mCopyPrinting = true;
    mSpool->Begin();
    return true;
  // A DC4 that ends a transparent print is caught in OnReceive, so the job closed here is a copy
  // print's.
  case ControlAction::PrintOff:
    if (mCopyPrinting) {
      mCopyPrinting = false;
      mSpool->End();
    }
    mSpool->Reap();
    return true;
  case ControlAction::FormFeed:
    // Form feed is a step right that stops at the last column and doesn't wrap.
    window.Move(std::min(at.mColumn + 1, at.mColumns - 1), at.mRow);
    return true;
  case ControlAction::LineFeed:
    if (mProtectMode && at.mRow == at.mRows - 1) {
      return true; // no scrolling in protect mode
    }
    return Wyse50Emulator_c::OnControl(action, at, window);
  case ControlAction::ClearScreen:
    if (!mProtectMode) {
      return Wyse50Emulator_c::OnControl(action, at, window);
    }
    // The base class's clear is not used in protect mode because protected cells have to survive;
    // the cursor goes home all the same.
    Erase(window, 0, at.mRows * at.mColumns);
    window.Move(0, 0);
    return true;
  default:
    return Wyse50Emulator_c::OnControl(action, at, window);
  }
}

void Wyse50Screen_c::OnFeature(unsigned char n, const Window_c& window) {
  switch (n) {
  case '0':
    window.SetCursorVisible(false);
    break;
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
    window.SetCursorVisible(true);
    break;
  case '6':
    // The protect attribute applies to cells written from now on; those already on the page keep
    // the style in their state.
    mProtectAttribute = A_REVERSE;
    break;
  case '7':
    mProtectAttribute = A_DIM;
    break;
  case 'A':
    mProtectAttribute = A_NORMAL;
    break;
  case '8':
  case '9':
    window.SetScreenOn(n == '9');
    break;
  case ':':
  case ';':
    // 80 or 132 columns: the page as wide as the window then is, cleared.
    window.AskColumns(n == ':' ? 80 : 132);
    window.Clear();
    break;
  default: // the cursor's shapes beyond on and off, and others
    break;
  }
  // Needed when the protect attribute changed while write protect is on: the window would
  // otherwise go on writing with the old one.
  ApplyAttributes(window);
}

void Wyse50Screen_c::OnOwnLines(const Wyse50Step_c& step, const std::string& text,
                                const Window_c& window) {
  // text: ESC, the selector, what follows, and the terminator.
  const unsigned char n = text.size() > 2 ? static_cast<unsigned char>(text[2]) : 0;
  // Drops the three leading bytes and the terminator: a text of seven bytes leaves a body of
  // three, and one of four leaves an empty body.
  const std::string body = text.size() > 3 ? text.substr(3, text.size() - 4) : std::string();
  switch (step.mSelector->mAction) {
  case SequenceAction::StatusMessage:
    // Counts on text holding at least ESC, the selector and the terminator. With just those three
    // the length is 0 and the message is cleared; a longer message is cut at 45 bytes.
    mMessage = text.substr(2, std::min<std::size_t>(text.size() - 3, kMessageColumns));
    break;
  case SequenceAction::FieldAttribute:
    // A field attribute that doesn't settle whether the label line shows leaves it as it was.
    mLabelLine = Wyse50LabelLineShown(text).value_or(mLabelLine);
    break;
  default: { // LabelOrKey
    const Wyse50LabelOrKey_c what = Wyse50LabelOrKeyOf(n);
    if (text.size() == 3) {
      mShiftedLabels = false; // ESC z DEL
    } else if (what.mKind == LabelOrKeyKind::Label || what.mKind == LabelOrKeyKind::ShiftedLabel) {
      const bool shifted = what.mKind == LabelOrKeyKind::ShiftedLabel;
      // Shifted labels sit in the second eight slots, so shifted index 2 is slot 10. The cut to
      // eight characters is what DrawOwnLines relies on for its padding.
      mLabels[(shifted ? 8 : 0) + what.mIndex] = body.substr(0, kLabelColumns);
      // Setting one shifted label brings up the shifted set, and a later unshifted label doesn't
      // take it down.
      mShiftedLabels = mShiftedLabels || shifted;
    } else if (what.mKind != LabelOrKeyKind::None) {
      // A definition programs the key whose Wyse-50 code holds n; an empty
      // one gives it its own code back.
      const std::string key{'\x01', static_cast<char>(n), '\r'};
      if (body.empty()) {
        mProgrammed.erase(key);
      } else {
        mProgrammed[key] = body;
      }
    }
    break;
  }
  }
  DrawOwnLines(window);
}

void Wyse50Screen_c::DrawOwnLines(const Window_c& window) const {
  std::string labels;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string& label = mLabels[(mShiftedLabels ? 8 : 0) + i];
    // Each label fills nine columns, so even a full one is followed by a space, and eight make 72.
    // A label of more than nine characters would make the unsigned count wrap.
    labels += label + std::string(kLabelColumns + 1 - label.size(), ' ');
  }
  // Labels and message share this one row; the one not shown is kept and comes back when
  // mLabelLine changes.
  window.DrawOwnRow(0, mLabelLine ? labels : mMessage, A_REVERSE);
}

void Wyse50Screen_c::OnGraphics(unsigned char n, const Window_c& window) {
  // 0x02 and 0x03 turn graphics mode on and off. Any other n draws a single glyph and leaves the
  // mode alone; it doesn't pass through OnText, so insert mode opens no cell for it.
  if (n == 0x02 || n == 0x03) {
    mGraphics = n == 0x02;
    return;
  }
  const std::optional<char> letter = GraphicLetter(n);
  static_cast<void>(window.DrawCell(letter ? NCURSES_ACS(*letter) : n));
}

void Wyse50Screen_c::OnSequence(const Wyse50Step_c& step, const Place_c& at, const Window_c& window,
                                TcpSocket& link) {
  switch (step.mSelector->mAction) {
  case SequenceAction::WriteProtectOn:
  case SequenceAction::WriteProtectOff:
    mWriteProtect = step.mSelector->mAction == SequenceAction::WriteProtectOn;
    ApplyAttributes(window);
    break;
  case SequenceAction::Attribute:
    if (const std::optional<unsigned> bits = Wyse50AttributeBits(step.mParameter)) {
      PlaceAttributeCell(*bits, window);
    } else {
      Wyse50Emulator_c::OnSequence(step, at, window, link);
    }
    break;
  case SequenceAction::ScreenFeature:
    OnFeature(step.mParameter, window);
    break;
  case SequenceAction::Graphics:
    OnGraphics(step.mParameter, window);
    break;
  case SequenceAction::CursorAddress:
  case SequenceAction::PageAddress:
    window.Move(Nearest(step.mColumn, at.mColumns), Nearest(step.mRow, at.mRows));
    break;
  case SequenceAction::LongAddress:
    // A negative row or column makes this form do nothing, where the shorter addresses above would
    // clamp it to 0.
    if (step.mRow >= 0 && step.mColumn >= 0) {
      window.Move(Nearest(step.mColumn, at.mColumns), Nearest(step.mRow, at.mRows));
    }
    break;
  case SequenceAction::PageReport:
    // Row and column are counted from 0 and offset by 0x20: row 2, column 10 is reported as '0',
    // 0x22, 0x2A and CR.
    SendBytes(link, std::string{'0', static_cast<char>(at.mRow + 0x20),
                                static_cast<char>(at.mColumn + 0x20), '\r'});
    break;
  case SequenceAction::LongReport:
    // This report counts from 1, so the home position is 01R001C.
    SendBytes(link, Padded(at.mRow + 1, 2) + "R" + Padded(at.mColumn + 1, 3) + "C");
    break;
  case SequenceAction::CharacterReport:
    SendBytes(link, std::string(1, static_cast<char>(window.CellAt(at.mColumn, at.mRow).mCell &
                                                     A_CHARTEXT)));
    break;
  case SequenceAction::InsertModeOn:
  case SequenceAction::InsertModeOff:
    mInsert = step.mSelector->mAction == SequenceAction::InsertModeOn;
    break;
  case SequenceAction::InsertCharacter:
    window.InsertCell();
    break;
  case SequenceAction::DeleteCharacter:
    window.DeleteCell();
    break;
  case SequenceAction::InsertLine:
    window.InsertRow(at.mRow);
    window.Move(0, at.mRow);
    break;
  case SequenceAction::ReverseLineFeed:
    // From the top row there is nowhere to move up to, so a row is inserted there and the page
    // moves down under the cursor.
    if (at.mRow == 0) {
      window.InsertRow(0);
    } else {
      window.Move(at.mColumn, at.mRow - 1);
    }
    break;
  case SequenceAction::BackTab:
    window.Move(PreviousStop(at.mColumn), at.mRow);
    break;
  case SequenceAction::NextTabStop:
    window.Move(NextStop(at.mColumn, at.mColumns), at.mRow);
    break;
  case SequenceAction::SetTabStop:
  case SequenceAction::ClearTabStop:
    // A window may be wider than the set of stops, and setting a bit outside a bitset throws.
    if (at.mColumn < static_cast<int>(mTabStops.size())) {
      mTabStops.set(static_cast<std::size_t>(at.mColumn),
                    step.mSelector->mAction == SequenceAction::SetTabStop);
    }
    break;
  case SequenceAction::ClearTabStops:
    mTabStops.reset();
    break;
  case SequenceAction::EraseToPageEnd:
    if (mProtectMode) {
      Erase(window, at.mRow * at.mColumns + at.mColumn, at.mRows * at.mColumns);
      break;
    }
    window.BlankRow(at.mRow, at.mColumn);
    for (int row = at.mRow + 1; row < at.mRows; ++row) {
      window.BlankRow(row, 0);
    }
    break;
  case SequenceAction::EraseToEnd:
    if (mProtectMode) {
      // The end is the first cell of the next row, which Erase doesn't touch.
      Erase(window, at.mRow * at.mColumns + at.mColumn, (at.mRow + 1) * at.mColumns);
    } else {
      Wyse50Emulator_c::OnSequence(step, at, window, link);
    }
    break;
  case SequenceAction::ClearScreen:
    if (mProtectMode) {
      Erase(window, 0, at.mRows * at.mColumns);
      window.Move(0, 0);
    } else {
      window.Clear();
    }
    break;
  case SequenceAction::ClearAll:
    SetProtectMode(false, window);
    window.Clear();
    break;
  case SequenceAction::ClearProtected:
    // Protect mode goes off although the whole page becomes protected, so the text written next
    // lands where the cursor is and doesn't skip the protected cells.
    SetProtectMode(false, window);
    window.Clear();
    ProtectAll(window);
    break;
  case SequenceAction::ProtectModeOn:
  case SequenceAction::ProtectModeOff:
    SetProtectMode(step.mSelector->mAction == SequenceAction::ProtectModeOn, window);
    break;
  case SequenceAction::AttributeUnprotected:
    if (const std::optional<unsigned> bits = Wyse50AttributeBits(step.mParameter)) {
      for (int row = 0; row < at.mRows; ++row) {
        for (int column = 0; column < at.mColumns; ++column) {
          if ((window.CellAt(column, row).mState & kProtectedCell) == 0) {
            window.SetCellAttributes(column, row, Wyse50CursesAttributes(*bits));
          }
        }
      }
    }
    break;
  case SequenceAction::ClearCode:
    for (int row = 0; row < at.mRows; ++row) {
      for (int column = 0; column < at.mColumns; ++column) {
        const Cell_c cell = window.CellAt(column, row);
        // Protected cells are spared here even with protect mode off, unlike in Erase. The
        // comparison ignores attributes, so a character matches however it is styled.
        if ((cell.mState & kProtectedCell) == 0 && !cell.mWide &&
            (cell.mCell & A_CHARTEXT) == step.mParameter) {
          window.SetCell(column, row, Cell_c{' ', false, 0});
        }
      }
    }
    break;
  case SequenceAction::MonitorOn:
    mMonitor = true;
    break;
  case SequenceAction::TransparentPrint:
    mCopyPrinting = false;
    mPrinting = true;
    mSpool->Begin();
    break;
  case SequenceAction::PrintPage:
    // '@' prints the unprotected text only; the other selectors with this action print the whole
    // page.
    PrintPage(window, step.mSelector->mFirst == '@');
    break;
  case SequenceAction::SendText:
    SendText(step.mSelector->mFirst, at, window, link);
    break;
  case SequenceAction::SplitScreen:
    // One window: the full screen and a split alike clear the page.
    window.Clear();
    break;
  // Taken sequences are consumed with no effect. OnReceive sends LabelOrKey to OnOwnLines, so
  // nothing is left to do for it here.
  case SequenceAction::Taken:
  case SequenceAction::LabelOrKey:
    break;
  default:
    Wyse50Emulator_c::OnSequence(step, at, window, link);
    break;
  }
}
