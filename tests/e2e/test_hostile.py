"""Hosts are untrusted input. Whatever they send, the program must not crash,
grow without bound, pass control sequences to the user's terminal, or leave
the terminal broken."""

import os
import random
import sys
import threading
import unittest

from .harness import ESC, TerminalTestCase, peak_rss_kb, wait_until


def send_until_closed(conn, data, chunk=65536):
    """Sends data until it is all gone or the terminal drops the connection."""
    sent = 0
    try:
        while sent < len(data):
            conn.sock.sendall(data[sent:sent + chunk])
            sent += chunk
    except OSError:
        pass
    return sent


# The long stream's size; RAVELTERM_STRESS_BYTES asks for a longer one.
STREAM_BYTES = int(os.environ.get("RAVELTERM_STRESS_BYTES", 128 * 1024))


def taken_stream(rng, size, mode):
    """Random bytes the terminal must take whole: in mode none anything; in
    wy50 text and high bytes, every control code, and supported and undefined
    sequences, but no unsupported sequence, no cursor address outside 80x25 and
    no FF that could meet the last column. Returns the bytes and how many
    replies they ask for."""
    if mode == "none":
        return bytes(rng.getrandbits(8) for _ in range(size)), 0
    undefined = b"$%/3<>Z[^_cdefghmnovw|~\x7f" + bytes(range(0x20)) + bytes(range(0x80, 0x100))
    controls = bytes(b for b in range(0x20) if b not in (0x0C, 0x1B))
    out = bytearray()
    replies = 0
    while len(out) < size:
        pick = rng.random()
        if pick < 0.5:
            out += bytes(rng.randrange(0x20, 0x100) for _ in range(rng.randrange(1, 12)))
        elif pick < 0.7:
            out.append(rng.choice(controls))
        elif pick < 0.72:
            out += b"\r\x0c"  # FF from column 0
        elif pick < 0.8:
            out += ESC + bytes([rng.choice(undefined)])
        elif pick < 0.85:
            out += ESC + b"=" + bytes([0x20 + rng.randrange(25), 0x20 + rng.randrange(80)])
        elif pick < 0.9:
            out += ESC + b"G" + bytes([rng.getrandbits(8)])
        else:
            selector = rng.choice(b" *+,:;?ERTi")
            out += ESC + bytes([selector])
            replies += selector in b" ?"
    return bytes(out), replies


# Bytes that would act on the user's terminal if they reached it raw.
TITLE = b"\x1b]2;HACKED\x07"
C1 = b"\x9b?1049h\x9b2J\x9d0;HACKED\x9c\xc2\x9b31m\x9b?25l"


class HostileHosts(TerminalTestCase):
    def test_an_endless_esc_f_ends_the_connection_and_memory_stays_bounded(self):
        host, pane, conn = self.connected(["-k"])
        pid = pane.pid()
        # Growth, not size: a sanitizer build starts at four times the size.
        conn.wait_screen(pane)
        before = peak_rss_kb(pid)
        payload = ESC + b"F" + b"x" * (50 * 1024 * 1024)
        sender = threading.Thread(target=send_until_closed, args=(conn, payload), daemon=True)
        sender.start()
        # The bound fails the sequence, the connection ends, and -k connects again.
        host.accept(timeout=10)
        self.assertLess(peak_rss_kb(pid) - before, 8 * 1024)
        self.interrupt(pane)
        self.assertRegex(pane.text().split("\n")[0], r"^VORTAN_ASSERT at Wyse50Emulator.cpp:\d+")
        self.assertEqual(pane.text().split("\n")[1:3], ["connection terminated", "retrying connection"])
        self.assertNormalModes(pane)

    def test_title_and_c1_sequences_never_reach_the_terminal(self):
        for mode in ("wy50", "none"):
            with self.subTest(mode=mode):
                host = self.host()
                pane = self.pane(["127.0.0.1", str(host.port), "-e", mode])
                title_before = pane.tmux("display", "-p", "#{pane_title}")
                conn = host.accept()
                # In wy50 mode ESC ] is unsupported and ends the connection, so
                # the C1 bytes come first.
                conn.send(b"<" + C1 + b">" + TITLE + b"end")
                if mode == "none":
                    pane.wait_text("end")
                    flags = pane.tmux("display", "-p", "#{alternate_on}#{cursor_flag}")
                    self.assertEqual(flags.strip(), b"11")  # curses' own screen, cursor shown
                    pane.send_keys("C-c")
                self.assertEqual(pane.wait_exit(), 0)
                self.assertEqual(pane.tmux("display", "-p", "#{pane_title}"), title_before)
                raw = pane.raw()
                self.assertNotIn(b"HACKED\x07", raw.replace(b"^G", b""))
                for c1 in (b"\xc2\x9b", b"\xc2\x9d", b"\x9b", b"\x9d"):
                    self.assertNotIn(c1, raw)
                self.assertNotIn(b"\x1b]2;", raw)
                self.assertNormalModes(pane)

    def test_fully_random_bytes_end_each_connection_where_they_fail(self):
        # Random bytes meet an unsupported sequence (or a move outside the
        # window) within a few hundred bytes, so this covers many short
        # connections under -k, not a long stream: each connection gets a
        # fresh chunk, and the log tells how much of it the terminal took.
        rng = random.Random(50)
        # Each chunk begins with its own marker, so the log can be cut apart.
        chunks = [b"<%02d>" % k + bytes(rng.getrandbits(8) for _ in range(4096)) for k in range(30)]
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-k", "-l", "random.log"])
        for chunk in chunks:
            conn = host.accept(timeout=10)
            send_until_closed(conn, chunk, chunk=512)
            self.assertTrue(conn.closed_by_peer.wait(10), "a connection stayed up")
            conn.close()
        # The next connection stays up: a receive left pending by the
        # previous one must not end it.
        conn = host.accept(timeout=10)
        conn.send(b"ready")
        pane.wait_text("ready")
        self.interrupt(pane)
        with open(os.path.join(pane.dir, "random.log"), "rb") as f:
            log = f.read()
        # The log is each chunk's first bytes, one chunk after another; a chunk
        # sent to a connection that ended at once is missing.
        taken = []
        for k, chunk in enumerate(chunks):
            start = log.find(chunk[:4])
            if start < 0:
                taken.append(0)
                continue
            ends = [log.find(c[:4], start) for c in chunks[k + 1:]] + [log.rfind(b"ready")]
            end = min(e for e in ends if e > start)
            self.assertEqual(log[start:end], chunk[:end - start])
            taken.append(end - start)
        self.assertTrue(log.endswith(b"ready"))
        self.assertEqual(sum(taken) + len(b"ready"), len(log))
        print("\nrandom bytes: the terminal took %d of %d bytes over %d connections (longest %d)"
              % (sum(taken), sum(map(len, chunks)), len(chunks), max(taken)), file=sys.stderr)
        printed = [l for l in pane.text().split("\n") if l and not l.startswith("VORTAN_ASSERT at ")]
        self.assertTrue(set(printed) <= {"connection terminated", "retrying connection"}, printed)
        self.assertNormalModes(pane)

    def test_a_long_stream_of_everything_but_unsupported_sequences_is_taken_whole(self):
        for mode in ("wy50", "none"):
            with self.subTest(mode=mode):
                data, replies = taken_stream(random.Random(51), STREAM_BYTES, mode)
                host, pane, conn = self.connected(["-e", mode, "-l", "whole.log"])
                conn.send(data)
                if mode == "wy50":
                    # The last reply tells where the terminal put its cursor.
                    conn.send(ESC + b"?")
                    wait_until(lambda: len(conn.received) == 3 * (replies + 1), timeout=120,
                               what="every reply")
                    row, column = conn.received[-3] - 0x20, conn.received[-2] - 0x20
                    self.assertEqual(pane.cursor(), (row, column))
                else:
                    conn.send(b"\x1b[0m end-of-stream")
                    pane.wait_text("end-of-stream", timeout=120)
                self.assertTrue(pane.running())
                self.assertFalse(conn.closed_by_peer.is_set())
                self.interrupt(pane)
                with open(os.path.join(pane.dir, "whole.log"), "rb") as f:
                    log = f.read()
                sent = data + (ESC + b"?" if mode == "wy50" else b"\x1b[0m end-of-stream")
                self.assertEqual(len(log), len(sent))
                self.assertEqual(log, sent)
                self.assertEqual(pane.text().strip(), "")

    def test_the_log_holds_every_byte_of_fifty_reconnections(self):
        rng = random.Random(7)
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-k", "-e", "none", "-l", "all.log"])
        sent = bytearray()
        for _ in range(50):
            conn = host.accept(timeout=10)
            burst = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 400)))
            conn.send(burst)
            sent += burst
            conn.close()
        host.accept(timeout=10)
        self.interrupt(pane)
        with open(os.path.join(pane.dir, "all.log"), "rb") as f:
            self.assertEqual(f.read(), bytes(sent))
        self.assertEqual(pane.raw().count(b"retrying connection"), 50)
        self.assertNormalModes(pane)


if __name__ == "__main__":
    unittest.main()
