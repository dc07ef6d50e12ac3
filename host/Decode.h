// Turns a received-data log into named events, one per line, with the
// emulator's own tables, so a user can read what a host sent.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> DecodeWyse50(const std::string& bytes);

// The Wyse-50 tables as a Markdown page (docs/sequences.md is this text).
std::string Wyse50SequencePage();
