"""The same streams delivered in one write and a byte per write: the final
screen (cells and attributes), the cursor, the log and the replies the host
received must be the same both ways, and equal to the recorded expectation in
equivalence.json. However the bytes arrive, each is logged and emulated one at
a time, in order.

RAVEL_RECORD=1 records the expectation anew with the binary under test (it
waits for the screen to settle, which only recording may do)."""

import json
import os
import random
import re
import socket
import time
import unittest

from .harness import ESC, TerminalTestCase, wait_until, wrapping_text

EXPECTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "equivalence.json")
G = ESC + b"G"
ASK = ESC + b"?"


def at(row, column):
    return ESC + b"=" + bytes([0x20 + row, 0x20 + column])


def text_stream(size):
    line = b"The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGH"
    out = bytearray()
    n = 0
    while len(out) < size:
        out += line[:40 + n % 24] + b"\r\n"
        n += 1
    return bytes(out[:size])


def mix_stream(size, shortest=10, rows=25, controls=True):
    """Text with a sequence about every 30 bytes: cursor addresses, attributes,
    line drawing, erase to end of row, delete line, clear, home, US, rows of
    blanks, and with controls tabs and the other control codes."""
    seed = [12345]

    def next_value():
        seed[0] = (seed[0] * 1103515245 + 12345) & 0xFFFFFFFF
        return (seed[0] >> 16) & 0x7FFF

    words = b"ledger total balance account posted "
    out = bytearray()
    while len(out) < size:
        start = next_value() % 12
        out += words[start:start + shortest + next_value() % 16]
        choice = next_value() % (10 if controls else 8)
        if choice == 0:
            out += at(next_value() % rows, next_value() % 80)
        elif choice == 1:
            out += G + b" 0248<4p"[next_value() % 8:][:1]
        elif choice == 2:
            out += G + bytes([ord("A") + next_value() % 11])
        elif choice == 3:
            out += ESC + b"T"
        elif choice == 4:
            out += ESC + b"R"
        elif choice == 5:
            out += b"\x1a" if next_value() % 16 == 0 else b"\r\n"
        elif choice == 6:
            out += b"\x1e\x1f"
        elif choice == 7 and controls:
            out += ESC + b"i\t\x08"
        elif choice == 8:
            out += b"\n\x0b\x0c\x07"
        else:
            out += ESC + b"E"
    return bytes(out)


EVERY_SEQUENCE = (
    b"junk" + ESC + b"*" + b"star" + ESC + b"+" + b"plus" + ESC + b":" + b"colon" + ESC + b";" +
    b"first row" + b"\x1a" + b"first row" + at(3, 5) + b"at 3,5" + ESC + b" " + ESC + b"E" +
    at(6, 0) + b"tab" + ESC + b"i" + b"x\tyz" + at(7, 0) + b"erase this" + at(7, 5) + ESC + b"T" +
    at(10, 0) + b"row ten" + at(11, 0) + b"row eleven" + at(10, 3) + ESC + b"R" + ESC +
    b"~undefined" + ESC + b"\rcr" + b"\x1e" + b"home" + b"\x1fnext row" + at(24, 70) + b"bottom")

ATTRIBUTES_AND_LINES = b"".join(
    [at(1, 0)] + [G + bytes([n]) + b"%02X" % n for n in b"0123456789:;<=>?pqrstuvwxyz{|}~"] +
    [G + b"0", at(3, 0)] + [G + bytes([n]) for n in b"ABCDEFGHIJK"] +
    [at(4, 0), G + b"4", b"rev", ESC + b"E", G + b"8", at(5, 0), b"under", ESC + b"T", G + b"0",
     at(6, 0), G + b"@", G + b"Z", b"\xe9\xff\x9b"])

REQUESTS = b"".join([ESC + b" "] + [at(r, c) + ASK + b"." for r, c in ((0, 0), (5, 10), (24, 78))] +
                    [b"\r\n" * 30, ASK, b"\x1a", ASK, ESC + b" "])

# (name, mode, bytes from the host). Every wy50 stream ends with a cursor
# request, so the reply says when the host's last byte has been handled.
STREAMS = [
    ("text in mode none", "none", text_stream(3000) + b"END"),
    ("text", "wy50", text_stream(3000) + ASK),
    ("the mix", "wy50", mix_stream(4000) + ASK),
    ("every supported sequence", "wy50", EVERY_SEQUENCE + ASK),
    ("attributes and line drawing", "wy50", ATTRIBUTES_AND_LINES + ASK),
    ("identification and cursor-address requests", "wy50", REQUESTS + ASK),
    # The connection ends at the unsupported byte: nothing after it is drawn,
    # logged or answered, also when it came in the same read.
    ("an unsupported sequence in the middle", "wy50",
     text_stream(500) + ASK + b"before" + ESC + b"(" + b"after" + ASK + text_stream(500)),
]

UNSUPPORTED_AT = STREAMS[-1][2].index(ESC + b"(") + 2


def accounts_mix(size):
    """The benchmark's Wyse-50 mix (bench/Streams.h): longer words and none of
    the control codes that may end the connection at the last column."""
    out = mix_stream(size, shortest=20, rows=24, controls=False)[:size]
    return out[:out.rfind(ESC)] + G + b"0"


# A visible mark drawn last: once the pane shows it, everything before it
# has been handled and drawn.
MARK = b"\r\nend-of-split-stream"
LAST = b"~Q~"
SPLIT_STREAMS = [
    ("text that scrolls and wraps, mode none", "none", wrapping_text(12000) + MARK),
    ("text that scrolls and wraps", "wy50", wrapping_text(12000) + REQUESTS + MARK),
    ("the mix", "wy50", mix_stream(4000) + ASK + MARK),
    ("the accounts mix", "wy50", accounts_mix(20000) + ASK + MARK),
]


# Attributes that do not show on a blank cell: curses leaves a blank's blink,
# bold or dim to whatever is cheapest to send (it clears such a cell with
# erase-to-end-of-line, and writes a plain blank while they are in force),
# so the pane and the window may differ there and nowhere a user can see.
UNSEEN_ON_A_BLANK = {1, 2, 5}


def visible_cells(pane, columns=80):
    """The pane's cells as the user sees them: each row's characters with
    the attributes in force on each (SGR numbers), without the attributes
    that do not show on a blank, and the row's width filled with plain
    blanks after the cells tmux keeps (it keeps a cell that was cleared, and
    none that was never written)."""
    capture = pane.tmux("capture-pane", "-p", "-e", "-N").decode("utf-8", "replace")
    rows = []
    state = frozenset()
    for line in capture.split("\n")[:-1]:
        row = []
        at = 0
        while at < len(line):
            code = re.match(r"\x1b\[([0-9;]*)m", line[at:])
            if code:
                for number in (code.group(1) or "0").split(";"):
                    number = int(number or 0)
                    if number == 0:
                        state = frozenset()
                    elif number not in (39, 49):
                        state = state | {number}
                at += code.end()
                continue
            seen = state - UNSEEN_ON_A_BLANK if line[at] == " " else state
            row.append((line[at], tuple(sorted(seen))))
            at += 1
        rows.append(row + [(" ", ())] * (columns - len(row)))
    return rows


def random_pieces(rng, data):
    """data cut at random, from single bytes to 64 KiB at once."""
    pieces, done = [], 0
    while done < len(data):
        size = rng.choice((1, rng.randint(1, 64), rng.randint(64, 4096), rng.randint(4096, 65536)))
        pieces.append(data[done:done + size])
        done += size
    return pieces


def requests_in(data):
    return data.count(ASK) + data.count(ESC + b" ")


class Equivalence(TerminalTestCase):
    def run_stream(self, mode, data, byte_per_write, expected):
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-e", mode, "-l", "log"])
        conn = host.accept()
        conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if byte_per_write:
            for i in range(len(data)):
                try:
                    conn.send(data[i:i + 1])
                except OSError:
                    break  # the terminal ended the connection
                time.sleep(0.0005)
        else:
            conn.send(data)
        ends = expected is not None and expected.get("ended", False)
        if ends or (expected is None and ESC + b"(" in data):
            self.assertEqual(pane.wait_exit(10), 0)
        else:
            if expected is not None:
                wait_until(lambda: conn.received == bytes.fromhex(expected["replies"]), 10,
                           what="the replies")
                wait_until(lambda: pane.screen(attributes=True) == expected["screen"], 10,
                           what="the expected screen")
            elif mode == "wy50":
                wait_until(lambda: conn.received.count(b"\r") >= requests_in(data), 10,
                           what="the last reply")
                time.sleep(0.5)
            else:
                pane.wait_text("END")
                time.sleep(0.5)
        # The assertion's line names a line of the source, which any change
        # there moves.
        screen = [re.sub(r"^(VORTAN_ASSERT at \S+):\d+\(", r"\1:N(", row)
                  for row in pane.screen(attributes=True)]
        found = {"screen": screen, "cursor": list(pane.cursor()),
                 "replies": conn.received.hex()}
        if pane.running():
            self.interrupt(pane)
        else:
            found["ended"] = True
        with open(os.path.join(pane.dir, "log"), "rb") as f:
            found["log_length"] = len(f.read())
            f.seek(0)
            self.assertEqual(f.read(), data[:found["log_length"]], "the log is a prefix of the stream")
        return found

    def split_run(self, mode, pieces):
        """The stream sent in pieces (a pause now and then between them):
        the screen once the mark is drawn, which must equal the screen the
        terminal repaints after a resize, the cursor, the replies and the
        log."""
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-e", mode, "-l", "log"])
        conn = host.accept()
        conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for n, piece in enumerate(pieces):
            conn.send(piece)
            if n % 7 == 3:
                time.sleep(0.002)
        mark = MARK.strip().decode()
        wait_until(lambda: mark in pane.text(), 20, what="the mark on the screen")
        # The mark may be in the first part of a frame that the terminal
        # writes in several: a second mark, sent once the first is seen, is
        # drawn in a later frame, so when it shows, every earlier one has
        # been drawn whole.
        conn.send(b"\r" + LAST)
        wait_until(lambda: LAST.decode() in pane.text(), 10, what="the second mark")
        drawn = visible_cells(pane)
        cursor = list(pane.cursor())
        # A forced repaint: the terminal draws the whole window again.
        shown = os.path.getsize(pane.raw_file)
        pane.resize(80, 26)
        pane.resize(80, 25)
        wait_until(lambda: LAST in pane.raw()[shown:], 10, what="the repaint")
        wait_until(lambda: visible_cells(pane) == drawn, 5,
                   what=lambda: "the pane to equal its repaint:\n%s\nrepainted:\n%s"
                   % ("\n".join(map(str, drawn)), "\n".join(map(str, visible_cells(pane)))))
        self.interrupt(pane)
        with open(os.path.join(pane.dir, "log"), "rb") as f:
            log = f.read()
        return {"screen": drawn, "cursor": cursor, "replies": conn.received.hex(), "log": log}

    def test_random_splits_agree_with_a_byte_per_write(self):
        rng = random.Random(20270102)
        for name, mode, data in SPLIT_STREAMS:
            with self.subTest(name):
                single = self.split_run(mode, [data[i:i + 1] for i in range(len(data))])
                self.assertEqual(single["log"], data + b"\r" + LAST)
                for split in range(20):
                    found = self.split_run(mode, random_pieces(rng, data))
                    self.assertEqual(found, single, "split %d" % split)

    def test_one_write_and_a_byte_per_write_agree(self):
        recording = os.environ.get("RAVEL_RECORD")
        expectations = {}
        if not recording:
            with open(EXPECTED) as f:
                expectations = json.load(f)
        for name, mode, data in STREAMS:
            with self.subTest(name):
                expected = expectations.get(name)
                whole = self.run_stream(mode, data, False, expected)
                single = self.run_stream(mode, data, True, expected)
                self.assertEqual(whole, single, "one write against a byte per write")
                if recording:
                    expectations[name] = whole
                else:
                    self.assertEqual(whole, expected, "against the recorded expectation")
                if whole.get("ended"):
                    self.assertEqual(whole["log_length"], UNSUPPORTED_AT)
                else:
                    self.assertEqual(whole["log_length"], len(data))
        if recording:
            with open(EXPECTED, "w") as f:
                json.dump(expectations, f, indent=1)
                f.write("\n")


if __name__ == "__main__":
    unittest.main()
