/*
 * Decodes the host's byte stream, one byte at a time, into control codes and escape sequences,
 * driven by two sets of tables: a default one and a whole-screen one. StepWyse50 takes each byte,
 * and the caller keeps the unfinished sequence in a string between calls. The table row for the
 * selector, the byte after ESC, gives the sequence's length or the bytes that end it. Once the
 * sequence is complete, its parameters are read into the returned step, for the caller to act on.
 * The remaining functions turn codes and rows into attribute bits, glyph letters and readable
 * text.
 */
#include "emul/Wyse50Sequences.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/Hex.h"

namespace {
using K = SequenceKind;
using A = SequenceAction;
using C = ControlAction;
} // namespace

// The rows must stay sorted by first code and leave no gap from 0x00 to 0x1F: the lookup compares
// first codes alone, so a byte in a gap would silently get the row before it. To give one code of
// a range its own row, cut the range around it, as the whole-screen table does with SO..EM for
// DC2, DC4 and CAN.
const Wyse50Control_c kWyse50Controls[] = {
    {0x00, 0x06, C::Nothing, "NUL..ACK", "taken, no effect"},
    {0x07, 0x07, C::Bell, "BEL", "beep"},
    {0x08, 0x08, C::NotTaken, "BS", "not taken: curses moves the cursor back one column"},
    {0x09, 0x09, C::NotTaken, "HT", "not taken: curses writes blanks to the next multiple of 8"},
    {0x0A, 0x0A, C::LineFeed, "LF", "down one row, same column; scrolls on the bottom row"},
    {0x0B, 0x0B, C::VerticalTab, "VT", "up one row, same column; nothing on row 0"},
    {0x0C, 0x0C, C::FormFeed, "FF", "right one column; fails on the last column"},
    {0x0D, 0x0D, C::CarriageReturn, "CR", "column 0"},
    {0x0E, 0x19, C::Nothing, "SO..EM", "taken, no effect"},
    {0x1A, 0x1A, C::ClearScreen, "SUB", "clear the window, cursor home"},
    {0x1B, 0x1B, C::Escape, "ESC", "begins a sequence"},
    {0x1C, 0x1D, C::Nothing, "FS..GS", "taken, no effect"},
    {0x1E, 0x1E, C::Home, "RS", "cursor home"},
    {0x1F, 0x1F, C::NewLine, "US", "erase to the end of the row, then column 0 of the next row"},
};
// Derived from the array, so the lookup's bound follows when a row is added; the table has no end
// marker that a search could stop at.
const std::size_t kWyse50ControlCount = sizeof kWyse50Controls / sizeof kWyse50Controls[0];

// Unsupported rows with length 2 fail on the selector itself; longer ones fail
// on their last byte, terminated ones on the terminator.
const Wyse50Selector_c kWyse50Selectors[] = {
    {0x00, 0x1F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x20, 0x20, K::Supported, 2, nullptr, A::Identify, "read terminal identification",
     "reply \"50\\r\" in one write"},
    {0x21, 0x21, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x22, 0x23, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x24, 0x25, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x26, 0x29, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x2A, 0x2C, K::Supported, 2, nullptr, A::ClearScreen, "clear screen",
     "clear the window, cursor home"},
    {0x2D, 0x2D, K::Unsupported, 5, nullptr, A::None, nullptr, nullptr},
    {0x2E, 0x2E, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x2F, 0x2F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x30, 0x32, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x33, 0x33, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x34, 0x39, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x3A, 0x3B, K::Supported, 2, nullptr, A::ClearScreen, "clear screen",
     "clear the window, cursor home"},
    {0x3C, 0x3C, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x3D, 0x3D, K::Supported, 4, nullptr, A::CursorAddress, "cursor address",
     "ESC = r c: cursor to row r - 0x20, column c - 0x20 (bytes read as signed); outside the "
     "window fails"},
    {0x3E, 0x3E, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x3F, 0x3F, K::Supported, 2, nullptr, A::CursorReport, "read cursor address",
     "reply row + 0x20, column + 0x20, CR, in one write"},
    {0x40, 0x43, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x44, 0x44, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x45, 0x45, K::Supported, 2, nullptr, A::RowOfBlanks, "row of blanks",
     "a row's width of blanks from the cursor"},
    {0x46, 0x46, K::Unsupported, 0, "\r", A::None, nullptr, nullptr},
    {0x47, 0x47, K::Supported, 3, nullptr, A::Attribute, "attribute or line drawing",
     "ESC G n: attributes, a line-drawing cell or a blinking character (below)"},
    {0x48, 0x48, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x49, 0x51, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x52, 0x52, K::Supported, 2, nullptr, A::DeleteLine, "delete line",
     "rows below move up, the bottom row is blanked"},
    {0x53, 0x53, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x54, 0x54, K::Supported, 2, nullptr, A::EraseToEnd, "erase to end of row",
     "blanks to the end of the row; the cursor stays"},
    {0x55, 0x59, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x5A, 0x5B, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x5C, 0x5D, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x5E, 0x5F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x60, 0x60, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x61, 0x61, K::Unsupported, 0, "C", A::None, nullptr, nullptr},
    {0x62, 0x62, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x63, 0x68, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x69, 0x69, K::Supported, 2, nullptr, A::Tab, "tab",
     "blanks to the next multiple of 8, stopping at the end of the row"},
    {0x6A, 0x6C, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x6D, 0x6F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x70, 0x75, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x76, 0x77, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x78, 0x78, K::Unsupported, 3, nullptr, A::None, nullptr, nullptr},
    {0x79, 0x79, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x7A, 0x7A, K::Unsupported, 0, "\r\x1f", A::None, nullptr, nullptr},
    {0x7B, 0x7B, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x7C, 0x7C, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x7D, 0x7D, K::Unsupported, 2, nullptr, A::None, nullptr, nullptr},
    {0x7E, 0xFF, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
};
const std::size_t kWyse50SelectorCount = sizeof kWyse50Selectors / sizeof kWyse50Selectors[0];

// The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50): the Wyse-50's own
// control codes and its whole set of sequences, none of them unsupported.
const Wyse50Control_c kWyse50ScreenControls[] = {
    {0x00, 0x04, C::Nothing, "NUL..EOT", "taken, no effect"},
    {0x05, 0x05, C::Answerback, "ENQ",
     "reply the answerback message (RAVELTERM_ANSWERBACK) in one write; nothing without it"},
    {0x06, 0x06, C::Nothing, "ACK", "taken, no effect"},
    {0x07, 0x07, C::Bell, "BEL", "beep"},
    {0x08, 0x08, C::BackSpace, "BS",
     "left one column; from column 0 to the previous row's last column (bw), from home to the "
     "bottom-right cell"},
    {0x09, 0x09, C::TabStop, "HT",
     "the cursor to the next tab stop (every 8 columns until set), else the last column"},
    {0x0A, 0x0A, C::LineFeed, "LF", "down one row, same column; scrolls on the bottom row"},
    {0x0B, 0x0B, C::VerticalTab, "VT", "up one row, same column; from row 0 to the bottom row"},
    {0x0C, 0x0C, C::FormFeed, "FF", "right one column; nothing on the last column"},
    {0x0D, 0x0D, C::CarriageReturn, "CR", "column 0"},
    {0x0E, 0x11, C::Nothing, "SO..DC1", "taken, no effect (SO, SI: the keyboard)"},
    {0x12, 0x12, C::CopyPrintOn, "DC2", "copy print: what follows is drawn and printed, up to DC4"},
    {0x13, 0x13, C::Nothing, "DC3", "taken, no effect"},
    {0x14, 0x14, C::PrintOff, "DC4", "the print job ends"},
    {0x15, 0x17, C::Nothing, "NAK..ETB", "taken, no effect"},
    {0x18, 0x18, C::PrintOn, "CAN",
     "transparent print: what follows goes to the printer, not the screen, up to DC4"},
    {0x19, 0x19, C::Nothing, "EM", "taken, no effect"},
    {0x1A, 0x1A, C::ClearScreen, "SUB",
     "the unprotected cells blank (all, outside protect mode), cursor home"},
    {0x1B, 0x1B, C::Escape, "ESC", "begins a sequence"},
    {0x1C, 0x1D, C::Nothing, "FS..GS", "taken, no effect"},
    {0x1E, 0x1E, C::Home, "RS", "cursor home"},
    {0x1F, 0x1F, C::NewLine, "US", "erase to the end of the row, then column 0 of the next row"},
};

// Sorted and without gaps from 0x00 to 0xFF, as the lookup needs. The number after the kind is the
// whole sequence's length, with ESC and the selector counted, so ESC = r c has 4. A supported row
// with 0 there runs until one of the bytes in the string that follows, which therefore must not be
// null. Length and action belong together: ReadParameters picks bytes by action and does not check
// that they are there. For ESC x and ESC z, IsComplete decides the end by rules of its own.
const Wyse50Selector_c kWyse50ScreenSelectors[] = {
    {0x00, 0x1F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x20, 0x20, K::Supported, 2, nullptr, A::Identify, "read terminal identification",
     "reply \"50\\r\" in one write"},
    {0x21, 0x21, K::Supported, 3, nullptr, A::AttributeUnprotected,
     "write unprotected with attribute",
     "ESC ! n: every unprotected cell shows attribute code n (as ESC G's codes)"},
    {0x22, 0x23, K::Supported, 2, nullptr, A::Taken, "unlock or lock the keyboard",
     "taken, no effect"},
    {0x24, 0x25, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x26, 0x26, K::Supported, 2, nullptr, A::ProtectModeOn, "protect mode on",
     "writes skip protected cells, the clears and erases spare them, the screen does not "
     "scroll"},
    {0x27, 0x27, K::Supported, 2, nullptr, A::ProtectModeOff, "protect mode off",
     "protected cells are written and cleared as the others; the screen scrolls"},
    {0x28, 0x28, K::Supported, 2, nullptr, A::WriteProtectOff, "write-protect off",
     "what is written is no longer protected"},
    {0x29, 0x29, K::Supported, 2, nullptr, A::WriteProtectOn, "write-protect on",
     "what is written is protected, with the protect attribute (dim until ESC ` 6)"},
    {0x2A, 0x2A, K::Supported, 2, nullptr, A::ClearAll, "clear all",
     "every cell blank, protect mode off, cursor home"},
    {0x2B, 0x2B, K::Supported, 2, nullptr, A::ClearScreen, "clear unprotected",
     "the unprotected cells blank (all, outside protect mode), cursor home"},
    {0x2C, 0x2C, K::Supported, 2, nullptr, A::ClearProtected, "clear to protected blanks",
     "every cell a protected blank, protect mode off, cursor home"},
    {0x2D, 0x2D, K::Supported, 5, nullptr, A::PageAddress, "cursor address in a segment",
     "ESC - n r c: cursor to row r - 0x20, column c - 0x20, the nearest cell inside"},
    {0x2E, 0x2E, K::Supported, 3, nullptr, A::ClearCode, "clear unprotected cells of a code",
     "ESC . c: every unprotected cell holding c blank"},
    {0x2F, 0x2F, K::Supported, 2, nullptr, A::PageReport, "read cursor address in a segment",
     "reply 0, row + 0x20, column + 0x20, CR, in one write"},
    {0x30, 0x30, K::Supported, 2, nullptr, A::ClearTabStops, "clear all tab stops",
     "no tab stop is left"},
    {0x31, 0x31, K::Supported, 2, nullptr, A::SetTabStop, "set tab stop",
     "a tab stop at the cursor's column"},
    {0x32, 0x32, K::Supported, 2, nullptr, A::ClearTabStop, "clear tab stop",
     "no tab stop at the cursor's column"},
    {0x33, 0x33, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x34, 0x34, K::Supported, 2, nullptr, A::SendText, "send the row's unprotected text",
     "reply the row's unprotected text up to the cursor, its trailing blanks cut, then CR, in "
     "one write"},
    {0x35, 0x35, K::Supported, 2, nullptr, A::SendText, "send the page's unprotected text",
     "reply the unprotected text of each row up to the cursor's, its trailing blanks cut, US "
     "after each row but the last, then CR, in one write"},
    {0x36, 0x36, K::Supported, 2, nullptr, A::SendText, "send the row",
     "as ESC 4 with the protected text too"},
    {0x37, 0x37, K::Supported, 2, nullptr, A::SendText, "send the page",
     "as ESC 5 with the protected text too"},
    {0x38, 0x39, K::Supported, 2, nullptr, A::Taken, "message markers", "taken, no effect"},
    {0x3A, 0x3B, K::Supported, 2, nullptr, A::ClearScreen, "clear unprotected",
     "the unprotected cells blank (all, outside protect mode), cursor home"},
    {0x3C, 0x3C, K::Supported, 2, nullptr, A::Taken, "key click on", "taken, no effect"},
    {0x3D, 0x3D, K::Supported, 4, nullptr, A::CursorAddress, "cursor address",
     "ESC = r c: cursor to row r - 0x20, column c - 0x20, the nearest cell inside"},
    {0x3E, 0x3E, K::Supported, 2, nullptr, A::Taken, "key click off", "taken, no effect"},
    {0x3F, 0x3F, K::Supported, 2, nullptr, A::CursorReport, "read cursor address",
     "reply row + 0x20, column + 0x20, CR, in one write"},
    {0x40, 0x40, K::Supported, 2, nullptr, A::PrintPage, "print the page, unprotected",
     "the page's unprotected text, rows as lines, is a print job"},
    {0x41, 0x41, K::Supported, 4, nullptr, A::FieldAttribute, "field attribute",
     "ESC A 1 0: the label line shown in the status line's row, ESC A 1 1: the status line "
     "again; other fields: taken, no effect"},
    {0x42, 0x43, K::Supported, 2, nullptr, A::Taken, "block or conversation mode",
     "taken, no effect"},
    {0x44, 0x44, K::Supported, 3, nullptr, A::Taken, "full or half duplex", "taken, no effect"},
    {0x45, 0x45, K::Supported, 2, nullptr, A::InsertLine, "insert line",
     "the rows from the cursor's move down, the bottom row is lost; column 0"},
    {0x46, 0x46, K::Supported, 0, "\r", A::StatusMessage, "status line message",
     "ESC F text CR: the text (its first 45 characters) is the status line's message"},
    {0x47, 0x47, K::Supported, 3, nullptr, A::Attribute, "attribute cell or line drawing",
     "ESC G n: an attribute code takes the cell at the cursor (shown blank), and every cell "
     "after it up to the next attribute cell of the page shows it; a line-drawing cell or a "
     "blinking character as in the default"},
    {0x48, 0x48, K::Supported, 3, nullptr, A::Graphics, "graphics",
     "ESC H STX: graphics mode on, ESC H ETX: off, ESC H c: one graphic character"},
    {0x49, 0x49, K::Supported, 2, nullptr, A::BackTab, "back tab",
     "the cursor to the previous tab stop, else column 0"},
    {0x4A, 0x4B, K::Supported, 2, nullptr, A::Taken, "pages", "taken, no effect"},
    {0x4C, 0x4C, K::Supported, 2, nullptr, A::PrintPage, "print the page, unformatted",
     "the page's text, rows as lines, is a print job"},
    {0x4D, 0x4D, K::Supported, 2, nullptr, A::CharacterReport, "read the character at the cursor",
     "reply the character, in one write"},
    {0x4E, 0x4F, K::Supported, 2, nullptr, A::Taken, "no-scroll mode", "taken, no effect"},
    {0x50, 0x50, K::Supported, 2, nullptr, A::PrintPage, "print the page",
     "the page's text, rows as lines, is a print job"},
    {0x51, 0x51, K::Supported, 2, nullptr, A::InsertCharacter, "insert character",
     "the row from the cursor moves right, a blank at the cursor"},
    {0x52, 0x52, K::Supported, 2, nullptr, A::DeleteLine, "delete line",
     "rows below move up, the bottom row is blanked"},
    {0x53, 0x53, K::Supported, 2, nullptr, A::SendText, "send a message",
     "reply CR: the message between STX and ETX on the page, and the page never holds those "
     "codes"},
    {0x54, 0x54, K::Supported, 2, nullptr, A::EraseToEnd, "erase to end of row",
     "blanks to the end of the row (in protect mode, the unprotected cells); the cursor stays"},
    {0x55, 0x55, K::Supported, 2, nullptr, A::MonitorOn, "monitor mode on",
     "every byte after it is shown as a character (control codes as ^X) and not acted on, up "
     "to and with ESC u or ESC X"},
    {0x56, 0x56, K::Supported, 2, nullptr, A::Taken, "mark a column protected", "taken, no effect"},
    {0x57, 0x57, K::Supported, 2, nullptr, A::DeleteCharacter, "delete character",
     "the row after the cursor moves left, a blank at its end"},
    {0x58, 0x58, K::Supported, 2, nullptr, A::Taken, "monitor mode off",
     "ends monitor mode (outside it: no effect)"},
    {0x59, 0x59, K::Supported, 2, nullptr, A::EraseToPageEnd, "erase to end of page",
     "blanks to the end of the row and every row below (in protect mode, the unprotected "
     "cells); the cursor stays"},
    {0x5A, 0x5A, K::Supported, 0, "\r\x7f", A::LabelOrKey, "label or key definition",
     "as ESC z (the WY-60's form)"},
    {0x5B, 0x5B, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x5C, 0x5D, K::Supported, 2, nullptr, A::Taken, "page settings", "taken, no effect"},
    {0x5E, 0x5F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x60, 0x60, K::Supported, 3, nullptr, A::ScreenFeature, "screen feature",
     "ESC ` n: 0 cursor off, 1 to 5 on; 6 protect attribute reverse, 7 dim, A normal; 8 "
     "screen off (blank) and 9 on; : 80 and ; 132 columns (the window is asked for them as -w "
     "asks, and the page, cleared, is as wide as the window then is)"},
    {0x61, 0x61, K::Supported, 0, "C", A::LongAddress, "cursor address by numbers",
     "ESC a rr R ccc C: row rr, column ccc from 1, the nearest cell inside"},
    {0x62, 0x62, K::Supported, 2, nullptr, A::LongReport, "read cursor address by numbers",
     "reply rr R ccc C (from 1), in one write"},
    {0x63, 0x63, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x64, 0x64, K::Supported, 3, nullptr, A::TransparentPrint, "transparent print",
     "ESC d #: what follows goes to the printer, not the screen, up to DC4"},
    {0x65, 0x68, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x69, 0x69, K::Supported, 2, nullptr, A::NextTabStop, "tab",
     "the cursor to the next tab stop, else the last column"},
    {0x6A, 0x6A, K::Supported, 2, nullptr, A::ReverseLineFeed, "reverse line feed",
     "up one row, same column; on row 0 the rows move down"},
    {0x6B, 0x6C, K::Supported, 2, nullptr, A::Taken, "local or duplex edit", "taken, no effect"},
    {0x6D, 0x6F, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x70, 0x70, K::Supported, 2, nullptr, A::PrintPage, "print the page, unformatted",
     "the page's text, rows as lines, is a print job"},
    {0x71, 0x71, K::Supported, 2, nullptr, A::InsertModeOn, "insert mode on",
     "each character written moves the rest of its row right"},
    {0x72, 0x72, K::Supported, 2, nullptr, A::InsertModeOff, "insert mode off",
     "characters written replace"},
    {0x73, 0x73, K::Supported, 2, nullptr, A::SendText, "send a message", "as ESC S"},
    {0x74, 0x74, K::Supported, 2, nullptr, A::EraseToEnd, "erase to end of row",
     "blanks to the end of the row (in protect mode, the unprotected cells); the cursor stays"},
    {0x75, 0x75, K::Supported, 2, nullptr, A::Taken, "monitor mode off",
     "ends monitor mode (outside it: no effect)"},
    {0x76, 0x77, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x78, 0x78, K::Supported, 3, nullptr, A::SplitScreen, "split screen",
     "ESC x 0 (full screen), ESC x 1 r (split at row r): the window stays one screen, and "
     "the page is cleared, cursor home"},
    {0x79, 0x79, K::Supported, 2, nullptr, A::EraseToPageEnd, "erase to end of page",
     "blanks to the end of the row and every row below (in protect mode, the unprotected "
     "cells); the cursor stays"},
    {0x7A, 0x7A, K::Supported, 0, "\r\x7f", A::LabelOrKey, "label or key definition",
     "ESC z n text CR: label n (0 to 7, shifted P to W: 8 characters); ESC z n text DEL: "
     "function key n (@ to O, shifted ` to o) sends text (empty: its own code again); ESC z "
     "DEL: the shifted labels off"},
    {0x7B, 0x7B, K::Supported, 2, nullptr, A::Taken, "serial settings", "taken, no effect"},
    {0x7C, 0x7C, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
    {0x7D, 0x7D, K::Supported, 2, nullptr, A::Taken, "serial settings", "taken, no effect"},
    {0x7E, 0xFF, K::Undefined, 0, nullptr, A::None, nullptr, "the ESC is dropped, x is drawn"},
};

// The parser recognises these two sets by their address, not their content. A copy would still be
// parsed, but with a search for every byte, and a copy of the whole-screen set would report too
// long a text as Overlong instead of dropping it. Pass these objects themselves by reference.
const Wyse50Tables_c kWyse50Default = {kWyse50Controls, kWyse50ControlCount, kWyse50Selectors,
                                       kWyse50SelectorCount};
const Wyse50Tables_c kWyse50Screen = {
    kWyse50ScreenControls, sizeof kWyse50ScreenControls / sizeof kWyse50ScreenControls[0],
    kWyse50ScreenSelectors, sizeof kWyse50ScreenSelectors / sizeof kWyse50ScreenSelectors[0]};

namespace {

// A terminator byte as the page and the decoder write it.
std::string TerminatorName(char byte) {
  switch (byte) {
  case '\r':
    return "CR";
  case '\x1f':
    return "US";
  default:
    return std::string(1, byte);
  }
}

// Finds the row whose range holds b by binary search over the first codes. The table must be
// sorted, hold at least one row and start at code 0; otherwise the step back at the end could land
// before the table. mLast is not looked at, so the ranges must also join up.
template <typename Row> const Row& FindRow(const Row* begin, std::size_t count, unsigned char b) {
  const Row* end = begin + count;
  // This is the first row that starts above b, so the wanted one is just before it. For 0x10 in
  // the default control table it is SUB at 0x1A, and one back is the row 0x0E to 0x19. For 0x90
  // among the selectors no row starts above, the search gives end, and one back is the last row.
  const Row* row =
      std::upper_bound(begin, end, b, [](unsigned char v, const Row& r) { return v < r.mFirst; });
  return *(row - 1);
}

struct LineDrawing_c {
  unsigned char mCode;
  char mAcsLetter; // the glyph's letter in the VT100 line-drawing set
  const char* mName;
};

// Looked up by position, not by mCode: the rows must run from A to K in order with none left out,
// and a new code needs the bounds in FindLineDrawing changed with it.
const LineDrawing_c kLineDrawings[] = {
    {'A', 'l', "upper left corner"},  {'B', 'k', "upper right corner"},
    {'C', 'm', "lower left corner"},  {'D', 'j', "lower right corner"},
    {'E', 'w', "tee pointing down"},  {'F', 'u', "tee pointing left"},
    {'G', 't', "tee pointing right"}, {'H', 'v', "tee pointing up"},
    {'I', 'q', "horizontal line"},    {'J', 'x', "vertical line"},
    {'K', 'n', "crossing lines"},
};

// The index is the attribute bits themselves: 1 invisible, 2 blink, 4 reverse, 8 underline. Entry
// 10 is 8 + 2, underline blink, and entry 12 is 8 + 4, underline reverse, so the order cannot be
// changed freely.
const char* const kAttributeNames[16] = {
    "normal",
    "invisible",
    "blink",
    "blink invisible",
    "reverse",
    "reverse invisible",
    "reverse blink",
    "reverse blink invisible",
    "underline",
    "underline invisible",
    "underline blink",
    "underline blink invisible",
    "underline reverse",
    "underline reverse invisible",
    "underline reverse blink",
    "underline reverse blink invisible",
};

// Gives the four attribute bits of a code, or nothing when n is no attribute code. The two must be
// kept apart: 0 is a valid result, the normal attribute, so callers test whether there is a value
// and not whether it is zero.
std::optional<unsigned> AttributeBits(unsigned char n) {
  if (n == 0x20) {
    return 0u;
  }
  // Both ranges carry the bits in their low half, so '4' (0x34) and 't' (0x74) each give 4,
  // reverse. The space above is the one attribute code outside them.
  if ((n >= 0x30 && n <= 0x3F) || (n >= 0x70 && n <= 0x7F)) {
    return n & 0x0Fu;
  }
  return std::nullopt;
}

// Null for a code outside A to K. The bounds are checked first because the code is turned straight
// into an index: 'E' gives 4, the tee pointing down. None of these letters is in the ranges
// AttributeBits accepts, so a code is never both an attribute and a line-drawing cell.
const LineDrawing_c* FindLineDrawing(unsigned char n) {
  if (n < 'A' || n > 'K') {
    return nullptr;
  }
  return &kLineDrawings[n - 'A'];
}

} // namespace

// Searches the default set, not the whole-screen one. It has an answer of its own only for bytes
// below 0x20: any larger byte would come back as the last row, US.
const Wyse50Control_c& FindWyse50Control(unsigned char byte) {
  return FindRow(kWyse50Controls, kWyse50ControlCount, byte);
}

// Also searches the default set alone. The rows reach 0xFF, so every byte value has a row, if only
// an undefined one.
const Wyse50Selector_c& FindWyse50Selector(unsigned char selector) {
  return FindRow(kWyse50Selectors, kWyse50SelectorCount, selector);
}

namespace {

// Position bytes carry the position plus 0x20 and are read as signed 8-bit
// values, so a byte below 0x20 or from 0x80 up gives a negative position.
int PositionFromByte(unsigned char byte) {
  // The results run from -160 (byte 0x80) to 95 (byte 0x7F): 0x20 is position 0 and 0x6F is 79. A
  // column beyond 95 cannot be expressed this way; the numbers of ESC a can reach it. The range is
  // not checked against the window here.
  return static_cast<signed char>(byte) - 0x20;
}

// Where a label or a key's definition ends: ESC z DEL alone; a function
// key's definition (n @ to O, or ` to o shifted) at DEL, for it may hold CR;
// a label at CR.
bool LabelOrKeyComplete(const std::string& text) {
  // Until the byte after the selector has come, it is not known whether a label or a key is being
  // defined, and so not which byte ends it.
  if (text.size() < 3) {
    return false;
  }
  const unsigned char n = static_cast<unsigned char>(text[2]);
  if (text.size() == 3) {
    // The third byte is n itself and ends the sequence only as DEL. A CR in this place is taken as
    // n, and the text goes on.
    return n == 0x7F;
  }
  // The two kinds end differently: ESC z @ a CR DEL is a key's definition, so the CR is part of
  // its text and DEL completes it, while ESC z 0 H i CR is a label and complete at the CR. An n of
  // no known kind is treated as a label, so that it ends at CR too.
  const LabelOrKeyKind kind = Wyse50LabelOrKeyOf(n).mKind;
  const bool key = kind == LabelOrKeyKind::Key || kind == LabelOrKeyKind::ShiftedKey;
  return text.back() == (key ? '\x7f' : '\r');
}

bool IsComplete(const Wyse50Selector_c& selector, const std::string& text) {
  // The length depends on the third byte, which overrides the table's 3: ESC x 0 is complete at
  // three bytes, while ESC x 1 needs a fourth, the row. With only two bytes the expected size is
  // 3, so the sequence stays open.
  if (selector.mAction == SequenceAction::SplitScreen) {
    return text.size() == (text.size() >= 3 && text[2] == '1' ? 4u : 3u);
  }
  if (selector.mAction == SequenceAction::LabelOrKey) {
    return LabelOrKeyComplete(text);
  }
  if (selector.mLength != 0) {
    // Equality is enough because bytes arrive one at a time and the length is tested after each,
    // so a sequence cannot pass its length unseen.
    return text.size() == selector.mLength;
  }
  const char last = text.back();
  // With two bytes the last one is still the selector, which must not count as its own terminator.
  // NUL is ruled out because strchr also finds the zero that closes the terminator string, so a
  // NUL inside the text would otherwise end the sequence.
  return text.size() > 2 && last != '\0' && std::strchr(selector.mTerminators, last) != nullptr;
}

// "rr R ccc C": the row and column, from 1, as numbers from 0; -1 where the
// text is not that.
void ReadLongAddress(const std::string& text, Wyse50Step_c& step) {
  // Set before any check, so that each early return below leaves the step saying that no address
  // was given.
  step.mRow = step.mColumn = -1;
  const std::size_t r = text.find('R', 2);
  // Both numbers must have one to three digits. In ESC a 12R080C the text has 9 bytes and R is at
  // 4, so the row has 4 - 2 = 2 digits and the column 9 - 4 - 2 = 3. ESC a 5RC fails: R is at 3,
  // and 3 + 2 reaches the size of 5, which leaves no column.
  if (r == std::string::npos || r == 2 || r + 2 >= text.size() || r - 2 > 3 ||
      text.size() - r - 2 > 3) {
    return;
  }
  const std::string row = text.substr(2, r - 2);
  const std::string column = text.substr(r + 1, text.size() - r - 2);
  // stoi would accept a sign or leading blanks and throw where it finds no number. Only digits
  // pass here, and at most three of them, so the conversions below can neither throw nor overflow.
  if (row.find_first_not_of("0123456789") != std::string::npos ||
      column.find_first_not_of("0123456789") != std::string::npos) {
    return;
  }
  // The host counts from 1: the 12 and 080 of the example become row 11 and column 79. A number 0
  // becomes -1, the same value as a malformed address.
  step.mRow = std::stoi(row) - 1;
  step.mColumn = std::stoi(column) - 1;
}

// What a complete sequence's parameters say, in the step.
void ReadParameters(const std::string& pending, Wyse50Step_c& step) {
  // ESC is at index 0 and the selector at 1, so parameters start at 2. The bytes read here exist
  // because the table's length for each of these actions covers them; a row given a shorter length
  // would be read past its end.
  switch (step.mSelector->mAction) {
  case SequenceAction::CursorAddress:
    step.mRow = PositionFromByte(static_cast<unsigned char>(pending[2]));
    step.mColumn = PositionFromByte(static_cast<unsigned char>(pending[3]));
    break;
  case SequenceAction::PageAddress:
    // The byte at 2 is the segment number, which is not read, so the row and column stand one
    // place later than in ESC =.
    step.mRow = PositionFromByte(static_cast<unsigned char>(pending[3]));
    step.mColumn = PositionFromByte(static_cast<unsigned char>(pending[4]));
    break;
  case SequenceAction::LongAddress:
    ReadLongAddress(pending, step);
    break;
  case SequenceAction::Attribute:
  case SequenceAction::ScreenFeature:
  case SequenceAction::Graphics:
  case SequenceAction::AttributeUnprotected:
  case SequenceAction::ClearCode:
    step.mParameter = static_cast<unsigned char>(pending[2]);
    break;
  // Other actions set nothing in the step. Where they have parameters, such as the text of a
  // label, the bytes are still in the pending string.
  default:
    break;
  }
}

} // namespace

namespace {

// Each byte's row of a set of tables, found once: the parser looks a row up
// for every byte of a sequence.
struct TableIndex_c {
  explicit TableIndex_c(const Wyse50Tables_c& tables) {
    for (unsigned byte = 0; byte < 0x100; ++byte) {
      mSelectors[byte] =
          &FindRow(tables.mSelectors, tables.mSelectorCount, static_cast<unsigned char>(byte));
    }
    // Stops at 0x20 because the control tables do: FindRow would give any larger byte the US row.
    for (unsigned byte = 0; byte < 0x20; ++byte) {
      mControls[byte] =
          &FindRow(tables.mControls, tables.mControlCount, static_cast<unsigned char>(byte));
    }
  }
  // Pointers into the tables, not copies, so the tables must live as long as the index. The
  // constructor fills every entry, and the parser follows them without a null check.
  const Wyse50Selector_c* mSelectors[0x100];
  const Wyse50Control_c* mControls[0x20];
};

// Built at start-up, after the tables above (constant data of this file).
const TableIndex_c gDefaultIndex(kWyse50Default);
const TableIndex_c gWholeScreenIndex(kWyse50Screen);

// Whatever is not the whole-screen set gets the default index, so a caller must first make sure
// that the tables are one of the two sets, as StepWyse50 does.
const TableIndex_c& IndexOf(const Wyse50Tables_c& tables) {
  return &tables == &kWyse50Screen ? gWholeScreenIndex : gDefaultIndex;
}

} // namespace

// Takes one byte and says what it amounts to. pending is all the state there is between calls:
// empty outside a sequence, otherwise the bytes since ESC. For ESC = 0x25 0x2A the steps are
// Control, Pending, Pending and then Sequence with row 5 and column 10. After Sequence,
// Unsupported and Overlong, pending still holds the bytes so that the caller can read them; the
// caller must empty it before the next byte, which would otherwise be added to the finished
// sequence.
Wyse50Step_c StepWyse50(std::string& pending, unsigned char byte, const Wyse50Tables_c& tables) {
  Wyse50Step_c step{StepKind::Text};
  // Only the two sets of tables are indexed; any other is searched.
  const bool indexed = &tables == &kWyse50Default || &tables == &kWyse50Screen;
  if (pending.empty()) {
    // Control codes are recognised only outside a sequence. After ESC, bytes below 0x20 are a
    // selector or parameters like any other: a CR within ESC = is a position byte, and the second
    // ESC of ESC ESC is an undefined selector.
    if (byte < 0x20) {
      step.mKind = StepKind::Control;
      step.mControl = indexed ? IndexOf(tables).mControls[byte]
                              : &FindRow(tables.mControls, tables.mControlCount, byte);
      if (step.mControl->mAction == ControlAction::Escape) {
        // Storing the ESC makes pending non-empty, which is what sends the next byte down the
        // sequence path below. It also fixes the indexes used elsewhere, with the selector at 1.
        pending.assign(1, '\x1b');
      }
    }
    return step;
  }
  // From here on pending holds at least two bytes, so the selector exists and the size() - 2
  // further down cannot wrap round.
  pending.push_back(static_cast<char>(byte));
  const unsigned char selectorByte = static_cast<unsigned char>(pending[1]);
  step.mSelector = indexed ? IndexOf(tables).mSelectors[selectorByte]
                           : &FindRow(tables.mSelectors, tables.mSelectorCount, selectorByte);
  // This test must come before the one for completeness. Undefined rows have length 0 and no
  // terminators, so a sequence kept open here would pass a null pointer to strchr at a later byte.
  if (step.mSelector->mKind == SequenceKind::Undefined) {
    pending.clear();
    step.mKind = StepKind::Undefined;
    return step;
  }
  // Tested before the length limit, so a text of exactly kMaxSequenceText bytes is still complete
  // when its terminator comes next. An unsupported sequence is also collected to its end before it
  // is reported; the whole-screen table has no such rows.
  if (IsComplete(*step.mSelector, pending)) {
    step.mKind = step.mSelector->mKind == SequenceKind::Supported ? StepKind::Sequence
                                                                  : StepKind::Unsupported;
  } else if (step.mSelector->mLength == 0 && pending.size() - 2 > kMaxSequenceText) {
    if (&tables == &kWyse50Screen) {
      // Nothing the host sends ends the connection here: the text is dropped.
      pending.clear();
      step.mKind = StepKind::Undefined;
      return step;
    }
    // Only selectors ended by a terminator get here, since a fixed length bounds itself. The limit
    // keeps pending from growing without end when the terminator never comes.
    step.mKind = StepKind::Overlong;
  } else {
    step.mKind = StepKind::Pending;
    return step;
  }
  // An overlong sequence passes through here too. In the default tables the rows that can become
  // overlong have no action, so nothing is read from them.
  ReadParameters(pending, step);
  return step;
}

// Writes a sequence out for people to read. The first byte is taken to be the ESC and is not
// examined; an empty string also gives "ESC".
std::string Wyse50SequenceText(const std::string& sequence) {
  std::string text = "ESC";
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(sequence[i]);
    // Only the selector is shown as a character, and only when it is visible. A space, DEL or
    // anything above goes out in hex, and so do all parameters, printable or not: ESC G 4 shows
    // the G as itself and the 4 as the hex of 0x34.
    if (i == 1 && byte > 0x20 && byte < 0x7F) {
      text += ' ';
      text += static_cast<char>(byte);
    } else {
      text += " " + HexByte(byte);
    }
  }
  return text;
}

// Sorts the n of ESC z into its kind and its number within that kind. The number starts from 0 in
// each range: 'B' is key 2, and 'R' is shifted label 2, not 10, so it means nothing without the
// kind. The ranges do not overlap, so their order has no effect. A code in none of them gives None
// with number 0.
Wyse50LabelOrKey_c Wyse50LabelOrKeyOf(unsigned char n) {
  // Each kind and its codes.
  const struct {
    unsigned char mFirst;
    unsigned char mLast;
    LabelOrKeyKind mKind;
  } kinds[] = {{'0', '7', LabelOrKeyKind::Label},
               {'P', 'W', LabelOrKeyKind::ShiftedLabel},
               {'@', 'O', LabelOrKeyKind::Key},
               {'`', 'o', LabelOrKeyKind::ShiftedKey}};
  for (const auto& kind : kinds) {
    if (n >= kind.mFirst && n <= kind.mLast) {
      return {kind.mKind, static_cast<unsigned>(n - kind.mFirst)};
    }
  }
  return {LabelOrKeyKind::None, 0};
}

// Has three answers: true for ESC A 1 0, which shows the label line, false for ESC A 1 1, which
// brings the status line back, and none for other fields or values. Callers must tell none from
// false, or an unrelated field attribute would switch the lines.
std::optional<bool> Wyse50LabelLineShown(const std::string& sequence) {
  if (sequence.size() == 4 && sequence[2] == '1' && (sequence[3] == '0' || sequence[3] == '1')) {
    return sequence[3] == '0';
  }
  return std::nullopt;
}

std::optional<unsigned> Wyse50AttributeBits(unsigned char n) {
  return AttributeBits(n);
}

std::optional<char> Wyse50LineDrawingLetter(unsigned char n) {
  const LineDrawing_c* cell = FindLineDrawing(n);
  if (cell == nullptr) {
    return std::nullopt;
  }
  return cell->mAcsLetter;
}

// Null when n is no attribute code. The bits are at most 15, so the index stays inside the sixteen
// names.
const char* Wyse50AttributeName(unsigned char n) {
  const std::optional<unsigned> bits = AttributeBits(n);
  return bits ? kAttributeNames[*bits] : nullptr;
}

const char* Wyse50LineDrawingName(unsigned char n) {
  const LineDrawing_c* cell = FindLineDrawing(n);
  return cell != nullptr ? cell->mName : nullptr;
}

// Describes a row's form with x for the selector, n for each single parameter byte and text for a
// run up to a terminator. Length 4 gives "ESC x n n", and the default row for ESC z, ended by CR
// or US, gives "ESC x text CR or US".
std::string Wyse50SequenceShape(const Wyse50Selector_c& row) {
  // Undefined rows also have length 0, but their terminators are null, so they must leave before
  // the loop over the terminators below.
  if (row.mKind == SequenceKind::Undefined) {
    return "ESC x";
  }
  std::string shape = "ESC x";
  if (row.mLength != 0) {
    // Starts at 2 because the length counts ESC and the selector, which are already in the shape;
    // a length of 2 adds nothing.
    for (unsigned i = 2; i < row.mLength; ++i) {
      shape += " n";
    }
    return shape;
  }
  shape += " text";
  for (const char* t = row.mTerminators; *t != '\0'; ++t) {
    shape += (t == row.mTerminators ? " " : " or ") + TerminatorName(*t);
  }
  return shape;
}
