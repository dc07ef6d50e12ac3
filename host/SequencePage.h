// The Wyse-50 tables as a Markdown page for users: docs/sequences.md is this
// text, printed by ravelhost table.
#pragma once

#include <string>

std::string Wyse50SequencePage();
// The whole Wyse-50 screen's tables (RAVELTERM_SCREEN=wy50): docs/wyse50-screen.md.
std::string Wyse50ScreenPage();

// The Wyse-50 keyboard's table as the lines of ravelterm(1) that show it
// (roff), between the page's marker comments.
std::string Wyse50KeyboardManual();
