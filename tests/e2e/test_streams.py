"""Whole streams from a host, and the whole pane compared afterwards: bytes in,
screen out, in both modes."""

import unittest

from .harness import ESC, TerminalTestCase, wait_until

G = ESC + b"G"


def at(row, column):
    return ESC + b"=" + bytes([0x20 + row, 0x20 + column])


# (name, mode, bytes from the host, expected first lines of the pane (the rest
# blank), expected cursor (row, column))
STREAMS = [
    ("none: text, LF, tab and controls shown as carets", "none",
     b"line1\nline2\ttab\n\x1b[31mred\x07\x7f",
     ["line1", "line2   tab", "^[[31mred^G^?"], (2, 13)),
    # Every host on a pseudo-terminal ends its lines with CR LF: a line feed
    # erases nothing, or each line would vanish as the next begins.
    ("none: CR LF keeps every line", "none",
     b"line1\r\nline2\r\nline3",
     ["line1", "line2", "line3"], (2, 5)),
    ("none: LF on the bottom row scrolls and keeps the row", "none",
     b"top\n" + b"\r\n" * 23 + b"bottom\r\n",
     [""] * 23 + ["bottom"], (24, 0)),
    ("wy50: LF after an undefined ESC erases nothing", "wy50",
     b"abcdef\r" + ESC + b"\ng",
     ["abcdef", "g"], (1, 1)),
    # A tab stops on the last column: it never wraps, nor scrolls on the
    # bottom row.
    ("none: tab to the next multiple of 8", "none",
     b"abc\tX",
     ["abc     X"], (0, 9)),
    ("none: tab at columns 72 to 79 of the bottom row stops on the last", "none",
     b"top" + b"\r\n" * 24 +
     b"".join(b"\r" + b" " * c + b"\t\b" + bytes([0x61 + c - 72]) for c in range(72, 80)),
     ["top"] + [""] * 23 + [" " * 78 + "h"], (24, 79)),
    ("wy50: HT at column 72 of the bottom row stops on the last", "wy50",
     b"top" + at(24, 72) + b"\t",
     ["top"], (24, 79)),
    ("wy50: ESC i at row 5, column 77 stays on its row", "wy50",
     at(5, 77) + ESC + b"i",
     [], (5, 79)),
    ("none: Latin-1 and C1 bytes", "none",
     b"caf\xe9 \x9bx \xff",
     ["caf\u00e9 ~[x \u00ff"], (0, 10)),
    ("none: backspace and carriage return", "none",
     b"abc\bX\rZ",
     ["ZbX"], (0, 1)),
    ("wy50: LF keeps the column, CR returns", "wy50",
     b"ab\ncd\r\nef",
     ["ab", "  cd", "ef"], (2, 2)),
    ("wy50: cursor addressing and home", "wy50",
     at(5, 10) + b"X" + at(0, 79) + b"Y" + b"\x1e" + b"h",
     ["h" + " " * 78 + "Y", "", "", "", "", " " * 10 + "X"], (0, 1)),
    ("wy50: a frame of line-drawing cells", "wy50",
     at(1, 1) + G + b"A" + G + b"I" * 1 + G + b"I" + G + b"B" +
     at(2, 1) + G + b"J" + b"  " + G + b"J" +
     at(3, 1) + G + b"C" + G + b"I" + G + b"I" + G + b"D",
     ["", " \u250c\u2500\u2500\u2510", " \u2502  \u2502", " \u2514\u2500\u2500\u2518"], (3, 5)),
    ("wy50: clear, erase to end of row, delete line", "wy50",
     b"junk\x1a" + b"row0\r\nrow1\r\nrow2" + at(0, 2) + ESC + b"T" + at(1, 0) + ESC + b"R",
     ["ro", "row2"], (1, 0)),
    ("wy50: undefined selectors drop the ESC", "wy50",
     ESC + b"~" + ESC + b"[1m" + ESC + b"\r" + b"!",
     ["![1m"], (0, 1)),
    ("wy50: ESC G draws other bytes blinking and CR returns", "wy50",
     b"abc" + G + b"\r" + G + b"@",
     ["@bc"], (0, 1)),
]


class Streams(TerminalTestCase):
    def test_streams(self):
        for name, mode, data, lines, cursor in STREAMS:
            with self.subTest(name):
                host, pane, conn = self.connected(["-e", mode])
                # The pane is read until it shows the expected lines, and
                # compared whole once it does or the wait ends.
                expected = lines + [""] * (25 - len(lines))
                conn.send(data)
                try:
                    wait_until(lambda: [l.rstrip() for l in pane.screen()] == expected, timeout=3,
                               what="the screen")
                except AssertionError:
                    self.assertEqual([l.rstrip() for l in pane.screen()], expected)
                self.assertEqual(pane.cursor(), cursor)
                self.interrupt(pane)

    def test_attributes_reach_the_pane(self):
        host, pane, conn = self.connected()
        conn.send(G + b"4rev" + G + b"8und" + G + b"2bli" + G + b"1inv" + G + b"0nor" + ESC + b"?")
        conn.wait_received(b"\r")
        line = wait_until(lambda: "nor" in pane.screen(attributes=True)[0] and pane.screen(attributes=True)[0],
                          what="the attribute row")
        for sgr, text in (("7", "rev"), ("4", "und"), ("5", "bli"), ("8", "inv")):
            self.assertRegex(line, r"\x1b\[(\d+;)*%sm(\x1b\[[0-9;]*m)*%s" % (sgr, text))
        self.assertRegex(line, r"\x1b\[0?m(\x1b\[[0-9;]*m)*nor")
        self.interrupt(pane)

    def test_replies_to_the_host(self):
        host, pane, conn = self.connected()
        conn.send(ESC + b" " + at(5, 10) + ESC + b"?")
        conn.wait_received(b"50\r\x25\x2a\r")
        self.assertEqual(conn.received, b"50\r\x25\x2a\r")
        self.interrupt(pane)

    def test_what_ends_the_connection_is_said_after_the_screen_closed(self):
        cases = (("cursor off", ESC + b"`0"),
                 ("ESC (", ESC + b"("),
                 ("ESC F", ESC + b"Fa status line\r"))
        for name, sequence in cases:
            with self.subTest(name):
                host, pane, conn = self.connected()
                conn.send(b"before" + sequence)
                self.assertEqual(pane.wait_exit(), 0)
                lines = pane.text().strip().split("\n")
                self.assertEqual(len(lines), 2, lines)
                self.assertRegex(lines[0], r"^VORTAN_ASSERT at Wyse50Emulator\.cpp:\d+\(false failed\)$")
                self.assertEqual(lines[1], "connection terminated")
                # Written to the ordinary screen, once the screen was closed.
                raw = pane.raw()
                self.assertLess(raw.rindex(b"\x1b[?1049l"), raw.index(b"VORTAN_ASSERT"))
                self.assertNormalModes(pane)


if __name__ == "__main__":
    unittest.main()
