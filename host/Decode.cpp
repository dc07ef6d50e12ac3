#include "host/Decode.h"

#include <cstdio>

#include "emul/Wyse50Sequences.h"

namespace {

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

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

std::string Parameters(const unsigned char* text, std::size_t length) {
  std::string shown;
  for (std::size_t i = 2; i < length; ++i) {
    shown += (i > 2 ? " " : "") + Hex(text[i]);
  }
  return shown;
}

std::string DescribeSequence(const Wyse50Selector_c& selector, const unsigned char* text,
                             std::size_t length) {
  if (selector.mKind == SequenceKind::Unsupported) {
    std::string event = "unsupported " + std::string(selector.mName);
    if (length > 2) {
      event += " [" + std::to_string(length - 2) + " bytes]";
    }
    return event + " (ends the connection)";
  }
  switch (selector.mAction) {
  case SequenceAction::CursorAddress: {
    const int row = static_cast<signed char>(text[2]) - 0x20;
    const int column = static_cast<signed char>(text[3]) - 0x20;
    return "cursor address row " + std::to_string(row) + " column " + std::to_string(column);
  }
  case SequenceAction::Attribute: {
    const unsigned char n = text[2];
    if (const char* name = Wyse50AttributeName(n)) {
      return std::string("attribute ") + name;
    }
    if (const char* name = Wyse50LineDrawingName(n)) {
      return std::string("line drawing ") + name;
    }
    return "blinking character " + Hex(n);
  }
  default:
    return selector.mName;
  }
}

} // namespace

std::vector<std::string> DecodeWyse50(const std::string& bytes) {
  std::vector<std::string> events;
  std::string run;
  auto flushRun = [&] {
    if (!run.empty()) {
      events.push_back("text \"" + run + "\"");
      run.clear();
    }
  };
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char byte = data[i];
    if (byte >= 0x20) {
      run += Shown(byte);
      ++i;
      continue;
    }
    flushRun();
    const Wyse50Control_c& control = FindWyse50Control(byte);
    if (control.mAction != ControlAction::Escape) {
      events.push_back(std::string(control.mName) + " (" + Hex(byte) + ")");
      ++i;
      continue;
    }
    if (i + 1 >= bytes.size()) {
      events.push_back("ESC at the end of the log (sequence unfinished)");
      break;
    }
    const Wyse50Selector_c& selector = FindWyse50Selector(data[i + 1]);
    if (selector.mKind == SequenceKind::Undefined) {
      events.push_back("undefined ESC " + Hex(data[i + 1]) +
                       ": the ESC is dropped, the byte drawn");
      run += Shown(data[i + 1]);
      i += 2;
      continue;
    }
    std::size_t length = 2;
    bool complete = IsSequenceComplete(selector, data + i, length);
    while (!complete && i + length < bytes.size()) {
      ++length;
      complete = IsSequenceComplete(selector, data + i, length) ||
                 (selector.mLength == 0 && length - 2 > kMaxSequenceText);
    }
    if (!complete) {
      events.push_back(std::string(selector.mName) +
                       " unfinished at the end of the log: " + Parameters(data + i, length));
      break;
    }
    events.push_back(DescribeSequence(selector, data + i, length));
    i += length;
  }
  flushRun();
  return events;
}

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
  return "";
}

std::string ByteRange(unsigned char first, unsigned char last) {
  return first == last ? Hex(first) : Hex(first) + "-" + Hex(last);
}

} // namespace

std::string Wyse50SequencePage() {
  std::string page = "# Wyse-50 input handled by ravelterm\n\n"
                     "Generated from the emulator's tables (`emul/Wyse50Sequences.cpp`) by "
                     "`ravelhost table`;\na test keeps this page equal to them.\n\n"
                     "## Control codes\n\n| bytes | name | effect |\n|---|---|---|\n";
  const char* const effects[] = {"taken, no effect",
                                 "not taken: drawn by curses",
                                 "beep",
                                 "down one row, same column",
                                 "up one row",
                                 "right one column",
                                 "column 0",
                                 "clear, cursor home",
                                 "begins a sequence",
                                 "cursor home",
                                 "erase to end of row, next row"};
  for (std::size_t i = 0; i < kWyse50ControlCount; ++i) {
    const Wyse50Control_c& row = kWyse50Controls[i];
    page += "| " + ByteRange(row.mFirst, row.mLast) + " | " + row.mName + " | " +
            effects[static_cast<int>(row.mAction)] + " |\n";
  }
  page += "\n## The byte after ESC\n\n"
          "Length counts ESC; an unsupported sequence ends the connection when it is complete.\n\n"
          "| second byte | kind | length or terminator | sequence |\n|---|---|---|---|\n";
  for (std::size_t i = 0; i < kWyse50SelectorCount; ++i) {
    const Wyse50Selector_c& row = kWyse50Selectors[i];
    std::string length = "-";
    if (row.mKind != SequenceKind::Undefined) {
      if (row.mLength != 0) {
        length = std::to_string(row.mLength);
      } else {
        length = "up to";
        for (const char* t = row.mTerminators; *t != '\0'; ++t) {
          length += " " + Hex(static_cast<unsigned char>(*t));
        }
      }
    }
    std::string name = row.mName;
    for (std::size_t at = name.find('|'); at != std::string::npos; at = name.find('|', at + 2)) {
      name.replace(at, 1, "\\|");
    }
    page += "| " + ByteRange(row.mFirst, row.mLast) + " | " + KindName(row.mKind) + " | " + length +
            " | " + name + " |\n";
  }
  return page;
}
