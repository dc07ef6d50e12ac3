/*
 * Turns host bytes into actions on the curses window, and typed keys into bytes for the host. With
 * a whole screen present, host bytes go straight to it; otherwise StepWyse50 reads each byte
 * against the connection's pending text, and OnControl or OnSequence acts on the result, using a
 * cursor place read just before. Keys pass through the keyboard's Feed, and Deliver sends the
 * outcome. An unfinished key stays in its own pending text until more bytes arrive or KeyDeadline
 * passes and OnKeyTimeUp settles it.
 */
#include "emul/Wyse50Emulator.h"

#include "emul/Wyse50Sequences.h"
#include "support/Assert.h"

// Each bit adds its attribute independently, so 12 (4 + 8) gives A_REVERSE | A_UNDERLINE and 0
// leaves A_NORMAL.
chtype Wyse50CursesAttributes(unsigned bits) {
  chtype attributes = A_NORMAL;
  if (bits & 1u) {
    attributes |= A_INVIS;
  }
  if (bits & 2u) {
    attributes |= A_BLINK;
  }
  if (bits & 4u) {
    attributes |= A_REVERSE;
  }
  if (bits & 8u) {
    attributes |= A_UNDERLINE;
  }
  return attributes;
}

bool Wyse50Emulator_c::OnKey(int key, std::string& pending, TcpSocket& link) {
  if (!mKeyboard) {
    return false;
  }
  // Stamped at every byte, so the wait in KeyDeadline starts again with each byte of an unfinished
  // key.
  mLastKeyByte = std::chrono::steady_clock::now();
  Deliver(
      mKeyboard->Feed(pending, std::string(1, static_cast<char>(key & 0xFF)), false, Programmed()),
      link);
  return true;
}

std::optional<std::chrono::steady_clock::time_point>
Wyse50Emulator_c::KeyDeadline(const std::string& pending) const {
  if (!mKeyboard || pending.empty()) {
    return std::nullopt;
  }
  return mLastKeyByte + std::chrono::milliseconds(kLoneEscapeMs);
}

// Feeding no bytes with the time up makes the keyboard settle what waits: a lone ESC goes out as
// typed, and an unfinished ESC [ 1 is dropped with a beep.
void Wyse50Emulator_c::OnKeyTimeUp(std::string& pending, TcpSocket& link) {
  if (mKeyboard) {
    Deliver(mKeyboard->Feed(pending, "", true, Programmed()), link);
  }
}

const std::map<std::string, std::string>& Wyse50Emulator_c::Programmed() const {
  // The caller gets a reference, so the empty map has to outlive the call.
  static const std::map<std::string, std::string> none;
  return mScreen ? mScreen->ProgrammedKeys() : none;
}

// One Feed can both send and beep, when a known key and an unknown one arrive together.
void Wyse50Emulator_c::Deliver(const KeyboardOutput_c& out, TcpSocket& link) {
  if (!out.mSend.empty()) {
    SendBytes(link, out.mSend);
  }
  if (out.mBeep) {
    // The Wyse-50 has no such key.
    beep();
  }
}

void Wyse50Emulator_c::PutChar(chtype cell, const Window_c& window) {
  static_cast<void>(window.DrawCell(cell));
}

bool Wyse50Emulator_c::OnReceive(char received, std::string& pending, Window_c& window,
                                 TcpSocket& link) {
  if (mScreen) {
    return mScreen->OnReceive(static_cast<unsigned char>(received), pending, window, link);
  }
  const Wyse50Step_c step = StepWyse50(pending, static_cast<unsigned char>(received));
  switch (step.mKind) {
  case StepKind::Text:
  case StepKind::Undefined: // the ESC is dropped and the caller draws this byte
    return false;
  case StepKind::Pending:
    return true;
  case StepKind::Unsupported:
  case StepKind::Overlong:
    VORTAN_ASSERT(false);
    return true;
  case StepKind::Control:
    // Pending is not cleared here: after ESC it holds the sequence just begun.
    return OnControl(step.mControl->mAction, window.Place(), window);
  case StepKind::Sequence:
    OnSequence(step, window.Place(), window, link);
    // Empty pending is ground state; without this the next byte would be read as part of the
    // finished sequence, and PlainRun would take nothing.
    pending.clear();
    return true;
  }
  return true;
}

bool Wyse50Emulator_c::OnControl(ControlAction action, const Place_c& at, const Window_c& window) {
  switch (action) {
  case ControlAction::Nothing:
  case ControlAction::Escape: // the parser has begun the sequence
    return true;
  case ControlAction::NotTaken: // BS, HT: the caller's character output moves the cursor
    return false;
  case ControlAction::Bell:
    beep();
    return true;
  case ControlAction::LineFeed:
    // The column is kept on both paths, as DrawPlainText does for runs, so text looks the same
    // whichever way it arrives.
    if (at.mRow == at.mRows - 1) {
      window.Scroll();
    } else {
      window.Move(at.mColumn, at.mRow + 1);
    }
    return true;
  case ControlAction::VerticalTab:
    if (at.mRow != 0) {
      window.Move(at.mColumn, at.mRow - 1);
    }
    return true;
  case ControlAction::FormFeed:
    window.Move(at.mColumn + 1, at.mRow);
    return true;
  case ControlAction::CarriageReturn:
    window.Move(0, at.mRow);
    return true;
  case ControlAction::ClearScreen:
    window.Clear();
    return true;
  case ControlAction::Home:
    window.Move(0, 0);
    return true;
  case ControlAction::NewLine:
    // Unlike LineFeed, curses' newline also clears the rest of the row and goes to column 0.
    PutChar('\n', window);
    return true;
  default: // the whole Wyse-50 screen's own: not in these tables
    return true;
  }
}

void Wyse50Emulator_c::OnSequence(const Wyse50Step_c& step, const Place_c& at,
                                  const Window_c& window, TcpSocket& link) {
  switch (step.mSelector->mAction) {
  case SequenceAction::None:
    break;
  case SequenceAction::Identify:
    SendTerminalId(link);
    break;
  case SequenceAction::ClearScreen:
    window.Clear();
    break;
  case SequenceAction::CursorAddress:
    window.Move(step.mColumn, step.mRow);
    break;
  // Row and column go out offset by 0x20: row 5, column 10 is sent as % * CR.
  case SequenceAction::CursorReport:
    // One write: the host reads the whole reply at once.
    SendBytes(link, std::string{static_cast<char>(at.mRow + 0x20),
                                static_cast<char>(at.mColumn + 0x20), '\r'});
    break;
  case SequenceAction::RowOfBlanks:
    window.DrawBlanks(at.mColumns);
    break;
  case SequenceAction::Attribute:
    // The order decides the meaning: attribute bits first, then a line-drawing letter, and any
    // other parameter is itself drawn, blinking.
    if (const std::optional<unsigned> bits = Wyse50AttributeBits(step.mParameter)) {
      window.AttrSet(Wyse50CursesAttributes(*bits));
    } else if (const std::optional<char> letter = Wyse50LineDrawingLetter(step.mParameter)) {
      PutChar(NCURSES_ACS(*letter), window);
    } else {
      PutChar(step.mParameter | A_BLINK, window);
    }
    break;
  case SequenceAction::DeleteLine:
    // The bottom row is blanked in place: the window never scrolls here. The
    // loop refreshes once its batch of received bytes is done.
    window.DeleteRow(at.mRow);
    // Puts the cursor back where the sequence found it, wherever the row's deletion left it.
    window.Move(at.mColumn, at.mRow);
    break;
  case SequenceAction::EraseToEnd:
    window.BlankRow(at.mRow, at.mColumn);
    window.Move(at.mColumn, at.mRow);
    break;
  case SequenceAction::Tab:
    PutChar('\t', window);
    break;
  default: // the whole Wyse-50 screen's own: not in these tables
    break;
  }
}
