// The ravelterm description with the keys of the user's own terminal. Keys
// pass through ravelterm unchanged, so the entry on the host must name the
// bytes that terminal sends.
#pragma once

#include <string>

// The entry's source with every key capability it names replaced by that of
// terminal type term, read from term's own description (infocmp), in the form
// the terminal sends with the keypad not enabled (ravelterm never enables it):
// where term's keypad-transmit string turns on application cursor keys
// (ESC [ ? 1 h), its ESC O x cursor, Home and End keys become ESC [ x. A key
// term lacks keeps the entry's own. A comment says whose keys the entry holds.
// An unknown or empty term, or one that is not a plain terminal name, leaves
// the keys as they are and says so.
std::string EntryWithKeysOf(const std::string& source, const std::string& term);

// The largest size the cursor address reaches: a row or column is sent as one
// byte, its number plus 0x20, and the terminal reads a byte from 0x80 up as a
// position below 0, so 95 (0x7F) is the last one.
constexpr int kLargestSide = 0x7F - 0x20 + 1;

// The entry for a screen of columns by rows (2 to kLargestSide each): its
// cols# and lines#, and the bounds that keep every cursor address inside.
std::string EntryWithSize(const std::string& entry, int columns, int rows);
