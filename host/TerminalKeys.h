// The ravelterm description as ravelhost writes it for a host: with the keys
// the host will receive and the size of its screen.
#pragma once

#include <string>

#include "host/TerminfoEntry.h"

// Letters, digits and . _ + - alone: a name that can be a file of a
// description's folder and stand in a comment of the entry.
bool IsPlainTerminalName(const std::string& name);

// The key capabilities of the entry replaced by those of terminal type term,
// read from term's own description (infocmp), in the form the terminal sends
// with the keypad not enabled (ravelterm never enables it): where term's
// keypad-transmit string turns on application cursor keys (ESC [ ? 1 h), its
// ESC O x cursor, Home and End keys become ESC [ x. term's keys with Shift,
// Ctrl or Alt that the entry lacks are added. A key term lacks keeps the
// entry's own. A comment says whose keys the entry holds. An unknown or
// empty term, or one that is not a plain terminal name, leaves the keys as
// they are and says so.
void UseKeysOf(TerminfoEntry_c& entry, const std::string& term);

// The keys of ravelterm's Wyse-50 keyboard (RAVELTERM_KEYBOARD=wy50) in place
// of every key of the entry, and a comment that says so.
void UseWyse50Keys(TerminfoEntry_c& entry);

// What the whole Wyse-50 screen (RAVELTERM_SCREEN=wy50) carries out beyond
// the default set, added to the entry: civis, cnorm, smir, rmir, ich1, dch1,
// il1, ed, ri, cbt, hts, tbc, smacs, rmacs and acsc; standout, reverse and
// dim through write-protect (ESC G takes a cell in that mode); and a comment.
void UseWholeScreen(TerminfoEntry_c& entry);
// The rest of the Wyse-50 desk, which the same mode carries out: the status
// line (hs, tsl, fsl, dsl, wsl), the labels and programmed keys (pln, pfx,
// nlab, lh, lw, smln, rmln) and the printer (mc0, mc4, mc5, mc5i).
void UseDesk(TerminfoEntry_c& entry);

// The largest size the cursor address reaches: a row or column is sent as one
// byte, its number plus 0x20, and the terminal reads a byte from 0x80 up as a
// position below 0, so 95 (0x7F) is the last one.
constexpr int kLargestSide = 0x7F - 0x20 + 1;

// The entry for a screen of columns by rows (2 to kLargestSide each): its
// cols# and lines#, and a cup whose bounds keep every address inside.
// Throws std::logic_error when the entry's cup is not the one this writes.
void UseSize(TerminfoEntry_c& entry, int columns, int rows);

// The entry ravelhost terminfo prints and serve compiles: the keys of keysOf
// when it is given; else those of the Wyse-50 keyboard when
// RAVELTERM_KEYBOARD=wy50 is set, as ravelterm then sends them; else those
// of $TERM. With RAVELTERM_SCREEN=wy50, what the whole Wyse-50 screen
// carries out too. Throws std::runtime_error for a RAVELTERM_KEYBOARD or
// RAVELTERM_SCREEN that ravelterm does not take.
std::string HostEntry(const std::string& keysOf, int columns, int rows);
