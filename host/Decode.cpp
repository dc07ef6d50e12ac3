#include "host/Decode.h"

#include <cstdio>

#include "emul/Wyse50Sequences.h"
#include "support/Hex.h"

namespace {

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
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

std::string Parameters(const std::string& sequence) {
  std::string shown;
  for (std::size_t i = 2; i < sequence.size(); ++i) {
    shown += (i > 2 ? " " : "") + HexByte(static_cast<unsigned char>(sequence[i]));
  }
  return shown;
}

std::string DescribeSequence(const Wyse50Step_c& step) {
  switch (step.mSelector->mAction) {
  case SequenceAction::CursorAddress: {
    // The terminal cannot move there, and ends the connection instead.
    const bool outside = step.mRow < 0 || step.mColumn < 0 || step.mRow >= kDefaultRows ||
                         step.mColumn >= kDefaultColumns;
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
  return Wyse50SequenceText(sequence.substr(0, 2)) + " text [" +
         std::to_string(sequence.size() - 3) + " bytes] " +
         HexByte(static_cast<unsigned char>(sequence.back()));
}

} // namespace

std::vector<Wyse50Event_c> DecodeWyse50Events(const std::string& bytes) {
  std::vector<Wyse50Event_c> events;
  std::string run;
  std::size_t runLast = 0;
  auto flushRun = [&] {
    if (!run.empty()) {
      events.push_back({runLast, StepKind::Text, "text \"" + run + "\""});
      run.clear();
    }
  };
  std::string pending;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    const std::string before = pending + static_cast<char>(byte);
    const Wyse50Step_c step = StepWyse50(pending, byte);
    switch (step.mKind) {
    case StepKind::Text:
      run += Shown(byte);
      runLast = i;
      break;
    case StepKind::Pending:
      break;
    case StepKind::Control:
      flushRun();
      if (step.mControl->mAction != ControlAction::Escape) {
        events.push_back(
            {i, step.mKind, std::string(step.mControl->mName) + " (" + HexByte(byte) + ")"});
      }
      break;
    case StepKind::Undefined:
      events.push_back({i, step.mKind,
                        "undefined ESC " + HexByte(byte) + ": the ESC is dropped, the byte drawn"});
      run += Shown(byte);
      runLast = i;
      break;
    case StepKind::Sequence:
      events.push_back({i, step.mKind, DescribeSequence(step)});
      pending.clear();
      break;
    case StepKind::Unsupported:
      events.push_back(
          {i, step.mKind,
           "unsupported " + UnsupportedText(before, *step.mSelector) + " (ends the connection)"});
      pending.clear();
      break;
    case StepKind::Overlong:
      events.push_back({i, step.mKind,
                        Wyse50SequenceText(before.substr(0, 2)) + " text longer than " +
                            std::to_string(kMaxSequenceText) + " bytes (ends the connection)"});
      pending.clear();
      break;
    }
  }
  flushRun();
  if (pending.size() == 1) {
    events.push_back(
        {bytes.size() - 1, StepKind::Pending, "ESC at the end of the log (sequence unfinished)"});
  } else if (!pending.empty()) {
    events.push_back({bytes.size() - 1, StepKind::Pending,
                      Wyse50SequenceText(pending.substr(0, 2)) +
                          " unfinished at the end of the log: " + Parameters(pending)});
  }
  return events;
}

std::vector<std::string> DecodeWyse50(const std::string& bytes) {
  std::vector<std::string> texts;
  for (const Wyse50Event_c& event : DecodeWyse50Events(bytes)) {
    texts.push_back(event.mText);
  }
  return texts;
}
