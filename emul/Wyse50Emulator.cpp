#include "emul/Wyse50Emulator.h"

#include "emul/Wyse50Sequences.h"
#include "support/Assert.h"

namespace {

// The cursor and the window's size, read once at the start of a call: every
// step of the call works from these values.
struct Place_c {
  int mRow;
  int mColumn;
  int mRows;
  int mColumns;
};

Place_c ReadPlace(const Window_c& window) {
  Place_c place{};
  WINDOW* curses = window.GetCursesWindow();
  getyx(curses, place.mRow, place.mColumn);
  getmaxyx(curses, place.mRows, place.mColumns);
  return place;
}

// Position bytes carry the position plus 0x20 and are read as signed 8-bit
// values, so a byte below 0x20 or from 0x80 up gives a negative position.
int PositionFromByte(unsigned char byte) {
  return static_cast<signed char>(byte) - 0x20;
}

} // namespace

void Wyse50Emulator_c::PutChar(chtype cell, const Window_c& window) {
  static_cast<void>(window.DrawCell(cell));
}

bool Wyse50Emulator_c::OnReceive(char received, std::string& pending, Window_c& window,
                                 TcpSocket& link) {
  const unsigned char byte = static_cast<unsigned char>(received);
  const Place_c at = ReadPlace(window);
  WINDOW* curses = window.GetCursesWindow();

  if (pending.empty()) {
    if (byte >= 0x20) {
      return false;
    }
    switch (FindWyse50Control(byte).mAction) {
    case ControlAction::Nothing:
      return true;
    case ControlAction::NotTaken: // BS, HT: the caller's character output moves the cursor
      return false;
    case ControlAction::Bell: // BEL
      beep();
      return true;
    case ControlAction::LineFeed: // LF
      if (at.mRow == at.mRows - 1) {
        window.Scroll();
      } else {
        window.Move(at.mColumn, at.mRow + 1);
      }
      return true;
    case ControlAction::VerticalTab: // VT
      if (at.mRow != 0) {
        window.Move(at.mColumn, at.mRow - 1);
      }
      return true;
    case ControlAction::FormFeed: // FF
      window.Move(at.mColumn + 1, at.mRow);
      return true;
    case ControlAction::CarriageReturn: // CR
      window.Move(0, at.mRow);
      return true;
    case ControlAction::ClearScreen: // SUB
      window.Clear();
      return true;
    case ControlAction::Escape: // ESC
      pending.assign(1, '\x1b');
      return true;
    case ControlAction::Home: // RS
      window.Move(0, 0);
      return true;
    case ControlAction::NewLine: // US
      PutChar('\n', window);
      return true;
    }
    return true;
  }

  pending.push_back(static_cast<char>(byte));
  const unsigned char* text = reinterpret_cast<const unsigned char*>(pending.data());
  const Wyse50Selector_c& selector = FindWyse50Selector(text[1]);
  if (selector.mKind == SequenceKind::Undefined) {
    // Not a sequence: the ESC is dropped and the caller draws this byte.
    pending.clear();
    return false;
  }
  const bool complete = IsSequenceComplete(selector, text, pending.size());
  const bool overlong = selector.mLength == 0 && pending.size() - 2 > kMaxSequenceText;
  if (!complete && !overlong) {
    return true;
  }
  if (selector.mKind == SequenceKind::Unsupported) {
    VORTAN_ASSERT(false);
  }

  switch (selector.mAction) {
  case SequenceAction::None:
    break;
  case SequenceAction::Identify: // ESC space
    SendTerminalId(link);
    break;
  case SequenceAction::ClearScreen: // ESC * + , : ;
    window.Clear();
    break;
  case SequenceAction::CursorAddress: // ESC = r c
    window.Move(PositionFromByte(text[3]), PositionFromByte(text[2]));
    break;
  case SequenceAction::CursorReport: // ESC ?
    SendByte(link, static_cast<unsigned char>(at.mRow + 0x20));
    SendByte(link, static_cast<unsigned char>(at.mColumn + 0x20));
    SendByte(link, 0x0D);
    break;
  case SequenceAction::RowOfBlanks: // ESC E
    for (int i = 0; i < at.mColumns; ++i) {
      PutChar(' ', window);
    }
    break;
  case SequenceAction::Attribute: { // ESC G n
    const unsigned char n = text[2];
    if (const std::optional<chtype> attributes = Wyse50Attributes(n)) {
      window.AttrSet(*attributes);
    } else if (const std::optional<chtype> cell = Wyse50LineDrawing(n)) {
      PutChar(*cell, window);
    } else {
      PutChar(n | A_BLINK, window);
    }
    break;
  }
  case SequenceAction::DeleteLine: // ESC R
    if (at.mRows - at.mRow - 1 >= 1) {
      window.CopyRegion(CellPosition{0, at.mRow + 1}, CellPosition{0, at.mRow},
                        CellSize{at.mColumns, at.mRows - at.mRow - 1});
    }
    window.Move(0, at.mRows - 1);
    // With scrolling off the wrap after the last blank is refused, so the
    // bottom row is blanked without the window moving.
    scrollok(curses, FALSE);
    for (int i = 0; i < at.mColumns; ++i) {
      PutChar(' ', window);
    }
    scrollok(curses, TRUE);
    window.Move(at.mColumn, at.mRow);
    window.Refresh();
    break;
  case SequenceAction::EraseToEnd: // ESC T
    scrollok(curses, FALSE);
    for (int i = at.mColumn; i < at.mColumns; ++i) {
      PutChar(' ', window);
    }
    scrollok(curses, TRUE);
    window.Move(at.mColumn, at.mRow);
    break;
  case SequenceAction::Tab: // ESC i
    PutChar('\t', window);
    break;
  }
  pending.clear();
  return true;
}
