// The Wyse-50 tables as a Markdown page for users: docs/sequences.md is this
// text, printed by ravelhost table.
#pragma once

#include <string>

std::string Wyse50SequencePage();
