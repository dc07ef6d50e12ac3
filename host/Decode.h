// Turns a received-data log into named events, one per line, with the
// emulation's own parser and tables, so a user can read what a host sent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "emul/Wyse50Sequences.h"

struct Wyse50Event_c {
  std::size_t mLast; // offset of the event's last byte in the log
  StepKind mKind;    // Text for a run of text, else what its last byte completed
  std::string mText;
};

std::vector<Wyse50Event_c> DecodeWyse50Events(const std::string& bytes);

// The events' texts alone.
std::vector<std::string> DecodeWyse50(const std::string& bytes);
