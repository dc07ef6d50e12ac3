/*
 * Turns a log of the bytes a host sent into readable events, with the same tables and StepWyse50
 * parser the emulator uses. Feed takes the bytes in pieces of whatever size, because the pending
 * sequence, the text run, the repeated event and the print job are kept between calls. Drawn bytes
 * gather into quoted runs, equal events in a row fold into one with a count, and printed bytes
 * bypass the parser. Finish must follow the last Feed, or what is still held is never printed.
 */
#include "host/Decode.h"

#include <cstdio>
#include <utility>

#include "emul/Wyse50Sequences.h"
#include "support/Hex.h"

namespace {

constexpr unsigned char kDc4 = 0x14;

// The screen a terminal without -w and -h gives the host.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

// A byte as it reads inside a quoted text run.
std::string Shown(unsigned char byte) {
  if (byte == '"' || byte == '\\') {
    return std::string("\\") + static_cast<char>(byte);
  }
  if (byte >= 0x20 && byte < 0x7F) {
    return std::string(1, static_cast<char>(byte));
  }
  return "\\x" + HexByte(byte).substr(2);
}

std::string ShownText(const std::string& text) {
  std::string shown;
  for (unsigned char byte : text) {
    shown += Shown(byte);
  }
  return "\"" + shown + "\"";
}

// ESC z n and ESC Z n, from the sequence's bytes (ESC, selector, n, text,
// terminator).
std::string DescribeLabelOrKey(const std::string& sequence) {
  const unsigned char n = static_cast<unsigned char>(sequence[2]);
  // Here n itself ended the sequence, so there is no text, and size() - 4 below would wrap.
  if (sequence.size() == 3) {
    return "shifted labels off";
  }
  // The text lies between n and the terminator: ESC z 0 A B CR is six bytes, so two are taken from
  // index 3.
  const std::string text = ShownText(sequence.substr(3, sequence.size() - 4));
  const Wyse50LabelOrKey_c what = Wyse50LabelOrKeyOf(n);
  const std::string number = std::to_string(what.mIndex + 1);
  switch (what.mKind) {
  case LabelOrKeyKind::Label:
    return "label " + number + " " + text;
  case LabelOrKeyKind::ShiftedLabel:
    return "shifted label " + number + " " + text;
  case LabelOrKeyKind::Key:
  case LabelOrKeyKind::ShiftedKey: {
    const std::string key = (what.mKind == LabelOrKeyKind::ShiftedKey ? "Shift-F" : "F") + number;
    return sequence.size() == 4 ? key + " sends its own code again"
                                : "programmed key " + key + " sends " + text;
  }
  case LabelOrKeyKind::None:
    break;
  }
  return "label or key " + HexByte(n) + " (none of the Wyse-50's) " + text;
}

std::string Parameters(const std::string& sequence) {
  std::string shown;
  for (std::size_t i = 2; i < sequence.size(); ++i) {
    shown += (i > 2 ? " " : "") + HexByte(static_cast<unsigned char>(sequence[i]));
  }
  return shown;
}

std::string DescribeSequence(const Wyse50Step_c& step, const std::string& sequence,
                             bool wholeScreen) {
  switch (step.mSelector->mAction) {
  case SequenceAction::StatusMessage:
    return "status line message " + ShownText(sequence.substr(2, sequence.size() - 3));
  case SequenceAction::LabelOrKey:
    return DescribeLabelOrKey(sequence);
  case SequenceAction::FieldAttribute:
    if (const std::optional<bool> shown = Wyse50LabelLineShown(sequence)) {
      return *shown ? "label line shown" : "label line hidden";
    }
    return "field attribute " + Parameters(sequence);
  case SequenceAction::CursorAddress: {
    // The terminal cannot move there, and ends the connection instead; the
    // whole Wyse-50 screen goes to the nearest cell.
    const bool outside =
        !wholeScreen && (step.mRow < 0 || step.mColumn < 0 || step.mRow >= kDefaultRows ||
                         step.mColumn >= kDefaultColumns);
    // Rows and columns count from 0, so row 24 column 79 is the last cell inside the default
    // screen and row 25 is already outside.
    return "cursor address row " + std::to_string(step.mRow) + " column " +
           std::to_string(step.mColumn) + (outside ? " (outside 80x25: ends the connection)" : "");
  }
  case SequenceAction::Attribute:
    if (const char* name = Wyse50AttributeName(step.mParameter)) {
      return std::string("attribute ") + name;
    }
    if (const char* name = Wyse50LineDrawingName(step.mParameter)) {
      return std::string("line drawing ") + name;
    }
    return "blinking character " + HexByte(step.mParameter);
  default:
    return step.mSelector->mName;
  }
}

// An unsupported sequence by its own bytes; collected text is counted, not
// shown.
std::string UnsupportedText(const std::string& sequence, const Wyse50Selector_c& selector) {
  if (selector.mLength != 0) {
    return Wyse50SequenceText(sequence);
  }
  // ESC, the selector and the terminator are not text, so a 10-byte sequence counts 7.
  return Wyse50SequenceText(sequence.substr(0, 2)) + " text [" +
         std::to_string(sequence.size() - 3) + " bytes] " +
         HexByte(static_cast<unsigned char>(sequence.back()));
}

} // namespace

Wyse50Decoder_c::Wyse50Decoder_c(std::function<void(const std::string&)> print,
                                 const Wyse50Tables_c& tables)
    : mPrint(std::move(print)), mTables(tables) {}

// Zeroing the count is what stops Emit from folding a later equal event into one already printed;
// mLast keeps its old text.
void Wyse50Decoder_c::FlushRepeats() {
  if (mRepeats == 1) {
    mPrint(mLast);
  } else if (mRepeats > 1) {
    mPrint(mLast + " (x" + std::to_string(mRepeats) + ")");
  }
  mRepeats = 0;
}

void Wyse50Decoder_c::FlushRun() {
  if (!mRun.empty()) {
    FlushRepeats();
    mPrint("text \"" + mRun + "\"");
    mRun.clear();
  }
}

// The text run and the repeated event are not held at the same time: Emit prints the run first,
// and Feed prints the event before a run starts. That keeps the output in the order of the bytes.
void Wyse50Decoder_c::Emit(const std::string& event) {
  FlushRun();
  if (mRepeats > 0 && event == mLast) {
    ++mRepeats;
    return;
  }
  FlushRepeats();
  mLast = event;
  mRepeats = 1;
}

// mJobShown counts bytes, not characters, since one byte can take four characters in mJob; the
// dots mean that some bytes were left out.
void Wyse50Decoder_c::EndJob(const char* how) {
  Emit(std::string("print job") + how + ", " + std::to_string(mJobBytes) + " bytes: \"" + mJob +
       (mJobBytes > mJobShown ? "...\"" : "\""));
  mPrinting = false;
  mJob.clear();
  mJobBytes = mJobShown = 0;
}

void Wyse50Decoder_c::Feed(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // The parser's state is the pending text alone, so printing is tracked here. DC4 closes the
    // job and then goes on to StepWyse50 like any other byte.
    if (mPrinting && byte != kDc4) {
      // A transparent print's bytes are the printer's: the job, unparsed.
      ++mJobBytes;
      if (mJob.size() < kRunLength) {
        mJob += Shown(byte);
        ++mJobShown;
      }
      continue;
    }
    if (mPrinting) {
      EndJob("");
    }
    // Copied before the step, which may empty mPending; the events below need the sequence with
    // its last byte.
    const std::string before = mPending + static_cast<char>(byte);
    const Wyse50Step_c step = StepWyse50(mPending, byte, mTables);
    switch (step.mKind) {
    case StepKind::Text:
      break;
    case StepKind::Pending:
      continue;
    case StepKind::Control:
      if (step.mControl->mAction != ControlAction::Escape) {
        Emit(std::string(step.mControl->mName) + " (" + HexByte(byte) +
             "): " + step.mControl->mEffect);
      } else {
        // ESC alone is no event. A held event stays held, so the same sequence twice in a row
        // still folds into one with (x2).
        FlushRun();
      }
      mPrinting = step.mControl->mAction == ControlAction::PrintOn;
      continue;
    case StepKind::Undefined:
      Emit("undefined ESC " + HexByte(byte) + ": the ESC is dropped, the byte drawn");
      break;
    case StepKind::Sequence:
      // The screen is told by the address of its tables, so a copy of kWyse50Screen would be
      // described as the default.
      Emit(DescribeSequence(step, before, &mTables == &kWyse50Screen));
      mPrinting = step.mSelector->mAction == SequenceAction::TransparentPrint;
      mPending.clear();
      continue;
    case StepKind::Unsupported:
      Emit("unsupported " + UnsupportedText(before, *step.mSelector) + " (ends the connection)");
      mPending.clear();
      continue;
    case StepKind::Overlong:
      Emit(Wyse50SequenceText(before.substr(0, 2)) + " text longer than " +
           std::to_string(kMaxSequenceText) + " bytes (ends the connection)");
      mPending.clear();
      continue;
    }
    // A byte drawn as text: Text, and the byte after an undefined ESC.
    if (mRun.empty()) {
      FlushRepeats();
    }
    mRun += Shown(byte);
    if (mRun.size() >= kRunLength) {
      FlushRun();
    }
  }
}

void Wyse50Decoder_c::Finish() {
  if (mPrinting) {
    EndJob(" unfinished at the end of the log");
  }
  // EndJob leaves its event held, so the flushes come after it, and before the unfinished
  // sequence, which goes straight to mPrint.
  FlushRun();
  FlushRepeats();
  if (mPending.size() == 1) {
    mPrint("ESC at the end of the log (sequence unfinished)");
  } else if (!mPending.empty()) {
    mPrint(Wyse50SequenceText(mPending.substr(0, 2)) +
           " unfinished at the end of the log: " + Parameters(mPending));
  }
  mPending.clear();
}

std::vector<std::string> DecodeWyse50(const std::string& bytes, const Wyse50Tables_c& tables) {
  std::vector<std::string> texts;
  Wyse50Decoder_c decoder([&texts](const std::string& event) { texts.push_back(event); }, tables);
  decoder.Feed(bytes.data(), bytes.size());
  // For A, B, BEL, BEL, Feed has passed on the text by now, but the bell with its (x2) comes out
  // here.
  decoder.Finish();
  return texts;
}
