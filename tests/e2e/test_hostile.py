"""Hosts are untrusted input. Whatever they send, the program must not crash,
grow without bound, pass control sequences to the user's terminal, or leave
the terminal broken."""

import os
import random
import threading
import time
import unittest

from .harness import ESC, TerminalTestCase, wait_until


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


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


# Bytes that would act on the user's terminal if they reached it raw.
TITLE = b"\x1b]2;HACKED\x07"
C1 = b"\x9b?1049h\x9b2J\x9d0;HACKED\x9c\xc2\x9b31m\x9b?25l"


class HostileHosts(TerminalTestCase):
    def test_an_endless_esc_f_ends_the_connection_and_memory_stays_bounded(self):
        host, pane, conn = self.connected(["-k"])
        pid = pane.pid()
        payload = ESC + b"F" + b"x" * (50 * 1024 * 1024)
        sender = threading.Thread(target=send_until_closed, args=(conn, payload), daemon=True)
        sender.start()
        # The bound fails the sequence, the connection ends, and -k connects again.
        host.accept(timeout=10)
        self.assertLess(peak_rss_kb(pid), 20 * 1024)
        self.interrupt(pane)
        self.assertIn(b"VORTAN_ASSERT at Wyse50Emulator.cpp:", pane.raw())
        self.assertEqual(pane.text().split("\n")[:2], ["connection terminated", "retrying connection"])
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

    def test_random_bytes_give_only_the_specified_outcomes(self):
        rng = random.Random(50)
        cases = (("wy50", 10 * 1024 * 1024, True), ("none", 256 * 1024, False))
        for mode, size, keep_trying in cases:
            with self.subTest(mode=mode):
                data = bytes(rng.getrandbits(8) for _ in range(min(size, 1 << 20)))
                data = (data * (size // len(data) + 1))[:size]
                host = self.host()
                args = ["127.0.0.1", str(host.port), "-e", mode] + (["-k"] if keep_trying else [])
                pane = self.pane(args)
                offset = 0
                connections = 0
                deadline = time.monotonic() + 60
                # Under -k every connection takes the stream from where the
                # last one was dropped, until it is all sent.
                while offset < len(data) and time.monotonic() < deadline:
                    conn = host.accept(timeout=10)
                    connections += 1
                    offset += send_until_closed(conn, data[offset:], chunk=4096)
                    if not keep_trying:
                        conn.close()
                        break
                    conn.closed_by_peer.wait(10)
                    conn.close()
                if keep_trying:
                    # A connection may end at once (a receive left pending by
                    # the previous one is aborted); the next one stays up.
                    for _ in range(5):
                        conn = host.accept(timeout=10)
                        conn.send(b"ready")
                        try:
                            pane.wait_text("ready", timeout=2)
                            break
                        except AssertionError:
                            conn.close()
                    pane.send_keys("C-c")
                status = pane.wait_exit(timeout=120)
                self.assertEqual(status, 0)
                printed = [l for l in pane.text().split("\n") if l]
                self.assertTrue(set(printed) <= {"connection terminated", "retrying connection"}, printed)
                self.assertNormalModes(pane)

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
