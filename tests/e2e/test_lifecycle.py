"""The whole program in a real terminal: connections, keys, Ctrl-C, -k, the
log, window sizes and the start-up failures."""

import os
import re
import time
import unittest

from .harness import (ESC, RAVELTERM, TerminalTestCase, asleep, cpu_seconds, free_port,
                      wait_until)


class HostCloses(TerminalTestCase):
    def test_a_close_or_a_reset_without_keep_trying_ends_with_status_0(self):
        for end in ("close", "reset"):
            with self.subTest(end=end):
                host, pane, conn = self.connected()
                conn.send(b"hello")
                pane.wait_text("hello")
                getattr(conn, end)()
                self.assertEqual(pane.wait_exit(), 0)
                self.assertEqual(pane.text().strip(), "connection terminated")
                self.assertNormalModes(pane)

    def test_with_keep_trying_reconnects_to_a_fresh_screen_and_logs_everything(self):
        host, pane, first = self.connected(["-k", "-l", "session.log"])
        first.send(b"first" + ESC + b"G4")
        pane.wait_text("first")
        pane.send_keys("k")
        first.wait_received(b"k")
        first.close()

        second = host.accept()
        # A fresh screen: the old text is gone and the attribute set is normal.
        wait_until(lambda: "first" not in pane.text(), what="a fresh screen")
        second.send(b"second")
        pane.wait_text("second")
        screen = pane.screen(attributes=True)
        self.assertNotIn("\x1b[7m", screen[0])
        self.interrupt(pane)
        lines = pane.text().split("\n")
        self.assertEqual(lines[:2], ["connection terminated", "retrying connection"])
        # The Ctrl-C ends the run: no further message, no retry.
        self.assertEqual(len([l for l in lines if l]), 2)
        with open(os.path.join(pane.dir, "session.log"), "rb") as f:
            self.assertEqual(f.read(), b"first" + ESC + b"G4second")
        self.assertNormalModes(pane)

    def test_a_connection_after_one_ended_on_a_sequence_is_kept(self):
        # Each connection ends on an unsupported or out-of-range sequence, the
        # last byte its host sent, while the terminal's next receive is
        # outstanding; that receive's late completion must not end the next
        # connection.
        for ending in (ESC + b"(", ESC + b"=\x7f\x7f"):
            with self.subTest(ending=ending):
                host, pane, conn = self.connected(["-k"])
                for number in range(4):
                    conn.send(b"conn%d" % number)
                    pane.wait_text("conn%d" % number)
                    conn.send(ending)
                    conn.closed_by_peer.wait(5)
                    conn = host.accept()
                conn.send(b"last")
                pane.wait_text("last")
                self.assertFalse(conn.closed_by_peer.wait(0.3))
                self.interrupt(pane)
                # An unsupported sequence says so; an address outside the
                # screen is a failure of the screen, which does not.
                said = ["connection terminated", "retrying connection"]
                if ending == ESC + b"(":
                    said = [ASSERTION] + said
                self.assertEqual([re.sub(r":\d+\(", ":N(", line) for line in pane.text().split("\n")],
                                 said * 4)
                self.assertEqual(len(host.connections), 5)


ASSERTION = "VORTAN_ASSERT at Wyse50Emulator.cpp:N(false failed)"


class Keys(TerminalTestCase):
    def test_enter_and_typed_keys_reach_the_host_as_single_bytes(self):
        for mode in ("wy50", "none"):
            with self.subTest(mode=mode):
                host, pane, conn = self.connected(["-e", mode])
                conn.wait_screen(pane)
                pane.send_keys("a", "Enter", "C-j", "C-a", "\u00e9")
                conn.wait_received(b"a\r\r\x01\xc3\xa9")
                # Cursor keys arrive as their plain escape bytes: no key is
                # translated by the terminal.
                pane.send_keys("Up")
                conn.wait_received(b"\x1b[A")
                self.interrupt(pane)
                self.assertEqual(pane.text().strip(), "")
                self.assertNormalModes(pane)

    def test_every_control_key_reaches_the_host_as_its_byte(self):
        # Ctrl-S and Ctrl-Q included: the terminal's flow control is off while
        # the screen is open (and on again afterwards). Ctrl-C, Ctrl-\ and
        # Ctrl-Z keep their meaning; Ctrl-J arrives as CR.
        signals = {0x03, 0x1A, 0x1C}
        keys = [b for b in list(range(0x20)) + [0x7F] if b not in signals]
        expected = bytes(13 if b == 0x0A else b for b in keys)
        host, pane, conn = self.connected()
        conn.wait_screen(pane)
        for key in keys:
            pane.send_keys("-H", "%02x" % key)
        conn.wait_received(expected)
        self.assertEqual(conn.received, expected)
        # Output still flows after Ctrl-S.
        conn.send(b"after")
        pane.wait_text("after")
        self.interrupt(pane)
        self.assertNormalModes(pane)

    def test_every_byte_of_a_key_reaches_the_host_together(self):
        # A host that answers each key at once, as full-screen programs do; a
        # key split by a delay would be read as a lone Escape.
        keys = ["Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC",
                "F1", "F5", "F12", "BTab"] * 2
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port)])
        host.sock.settimeout(5)
        sock, _ = host.sock.accept()
        self.addCleanup(sock.close)
        sock.sendall(b"ready")
        pane.wait_text("ready")
        sock.settimeout(2)
        received, reads = [], []
        for key in keys:
            pane.send_keys(key)
            data = b""
            count = 0
            # Every key here ends in a letter or a tilde.
            while not (data[-1:].isalpha() or data.endswith(b"~")):
                data += sock.recv(64)
                count += 1
            sock.sendall(b"." * 200)  # the host's redraw, once the key is whole
            received.append(data)
            reads.append(count)
        self.assertTrue(all(k.startswith(ESC) and len(k) >= 3 for k in received), received)
        # Each key came whole in the host's first read: none was split, however
        # slowly the machine ran.
        self.assertEqual(reads, [1] * len(keys), received)
        pane.send_keys("C-c")
        self.assertEqual(pane.wait_exit(), 0)

    def test_a_terminal_resize_sends_nothing_to_the_host(self):
        # With the terminal's own size asked for, each resize shows in the
        # terminal's output as the size asked again: the program has taken it.
        host, pane, conn = self.connected(["-w", "80", "-h", "25"], columns=80, lines=25)
        conn.send(b"x")
        pane.wait_text("x")
        request = ESC + b"[8;25;80t"
        for columns, lines in ((100, 30), (70, 20)):
            asked = pane.raw().count(request)
            pane.resize(columns, lines)
            wait_until(lambda: pane.raw().count(request) > asked, what="the resize taken")
        # The program still answers, at its new size.
        conn.send(ESC + b"=" + bytes([0x20 + 19, 0x20 + 69]) + ESC + b"?")
        conn.wait_received(b"\r")
        self.assertEqual(conn.received, bytes([0x20 + 19, 0x20 + 69, 0x0D]))
        self.interrupt(pane)


class Interrupt(TerminalTestCase):
    def test_ctrl_c_ends_the_run_quietly(self):
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port)])
        host.accept().wait_screen(pane)
        self.interrupt(pane)
        self.assertEqual(pane.text().strip(), "")
        self.assertNormalModes(pane)

    def test_a_silent_host_until_ctrl_c(self):
        host, pane, conn = self.connected(["-k"])
        wait_until(lambda: pane.alternate_screen(), what="the screen to open")
        # Asleep, waiting for the host or a key, and not ended.
        wait_until(lambda: asleep(pane.pid()), what="the loop to sleep")
        self.assertTrue(pane.running())
        self.interrupt(pane)
        self.assertEqual(conn.received, b"")
        self.assertNormalModes(pane)


class Connecting(TerminalTestCase):
    def test_a_host_that_is_down_is_reached_once_it_listens_and_waiting_costs_little(self):
        port = free_port()
        pane = self.pane(["127.0.0.1", str(port)])
        pid = pane.pid()
        before = cpu_seconds(pid)
        time.sleep(1.0)
        used = cpu_seconds(pid) - before
        self.assertLess(used, 0.1, "connect attempts used %.2f s of CPU in 1 s" % used)
        self.assertEqual(pane.text().strip(), "")  # attempts are silent
        host = self.host(port)
        conn = host.accept(timeout=3)
        conn.send(b"up")
        pane.wait_text("up")
        conn.close()
        self.assertEqual(pane.wait_exit(), 0)


    def test_ctrl_d_while_connecting_is_a_key_not_an_end(self):
        # Before the screen opens the terminal is in line mode, where Ctrl-D
        # makes the input readable with nothing in it.
        port = free_port()
        pane = self.pane(["127.0.0.1", str(port), "-k"])
        pid = pane.pid()
        pane.send_keys("C-d")
        host = self.host(port)
        conn = host.accept(timeout=5)
        conn.wait_screen(pane)
        self.assertTrue(pane.running())
        # The screen then sleeps while nothing comes (it does not spin on the
        # typed end of file), and keys reach the host.
        wait_until(lambda: asleep(pid), what="the loop to sleep")
        conn.send(b"later")
        pane.wait_text("later")
        pane.send_keys("k")
        conn.wait_received(b"k")
        self.interrupt(pane)


class WindowSize(TerminalTestCase):
    def test_a_width_the_terminal_cannot_take_ends_the_connection(self):
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-w", "1"])
        host.accept()
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.text().strip(), "connection terminated")
        self.assertNormalModes(pane)

    def test_with_keep_trying_each_connection_ends_on_the_width_and_the_next_comes(self):
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-w", "1", "-k"])
        for _ in range(3):
            host.accept()
        wait_until(lambda: pane.text().count("retrying connection") >= 3, what="three retries")
        self.assertEqual(pane.text().split("\n")[:2], ["connection terminated", "retrying connection"])
        self.interrupt(pane)
        self.assertNormalModes(pane)

    def test_the_largest_width_and_height_take_the_whole_terminal(self):
        host, pane, conn = self.connected(["-w", "4294967295", "-h", "4294967295"], columns=80,
                                          lines=25)
        conn.send(ESC + b"=" + bytes([0x20 + 24, 0x20 + 78]) + b"Z" + ESC + b"?")
        conn.wait_received(b"\r")
        self.assertEqual(conn.received, bytes([0x20 + 24, 0x20 + 79, 0x0D]))
        self.assertEqual(pane.screen()[24][78], "Z")
        self.interrupt(pane)

    def test_width_100_in_a_wider_terminal(self):
        host, pane, conn = self.connected(["-w", "100"], columns=120, lines=30)
        # 110 letters wrap after column 99, and the bottom row is row 24.
        conn.send(b"x" * 110 + ESC + b"?" + ESC + b"=" + bytes([0x20 + 24, 0x20]) + ESC + b"?")
        conn.wait_received(b"\r\x38\x20\r")
        self.assertEqual(conn.received, b"\x21\x2a\r\x38\x20\r")
        screen = pane.screen()
        self.assertEqual(screen[0].rstrip(), "x" * 100)
        self.assertEqual(screen[1].rstrip(), "x" * 10)
        self.interrupt(pane)

    def test_a_shorter_screen_scrolls_within_its_own_rows(self):
        host, pane, conn = self.connected(["-h", "8", "-e", "none"], columns=80, lines=25)
        conn.send(b"".join(b"line %02d\n" % i for i in range(20)) + b"end")
        pane.wait_text("end")
        screen = [l.rstrip() for l in pane.screen()]
        self.assertEqual(screen[:8], ["line %02d" % i for i in range(13, 20)] + ["end"])
        self.assertEqual(screen[8:], [""] * 17)
        self.interrupt(pane)
        self.assertNormalModes(pane)

    def test_a_resized_terminal_gets_the_asked_size_again(self):
        host, pane, conn = self.connected(["-w", "60", "-h", "20"], columns=80, lines=25)
        # The first request may come before the pane's output is recorded.
        conn.wait_screen(pane)
        request = ESC + b"[8;20;60t"
        asked = pane.raw().count(request)
        pane.resize(90, 28)
        wait_until(lambda: pane.raw().count(request) > asked, what="the size asked again")
        conn.send(ESC + b"=" + bytes([0x20 + 19, 0x20 + 59]) + ESC + b"?")
        conn.wait_received(b"\r")
        self.assertEqual(conn.received, bytes([0x20 + 19, 0x20 + 59, 0x0D]))
        conn.send(ESC + b"=" + bytes([0x20 + 20, 0x20]))  # row 20 is outside 60x20
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.text().strip(), "connection terminated")


class Log(TerminalTestCase):
    def test_the_log_on_disk_is_complete_after_an_idle_pass(self):
        host, pane, conn = self.connected(["-l", "out.log", "-e", "none"])
        data = bytes(range(256)) * 4
        conn.send(data)
        path = os.path.join(pane.dir, "out.log")
        wait_until(lambda: os.path.getsize(path) == len(data), what="the log to hold every byte")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertTrue(pane.running())
        self.interrupt(pane)

    def test_an_existing_log_is_emptied_at_start(self):
        port = free_port()
        # The log holds a former run's bytes, which the run must drop.
        pane = self.pane(["127.0.0.1", str(port), "-l", "old.log"],
                         before="printf 'a former run' > old.log")
        path = os.path.join(pane.dir, "old.log")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == 0,
                   what="the log emptied")
        pane.send_keys("C-c")
        self.host(port).accept(timeout=3)  # the stop takes effect once connected
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(os.path.getsize(path), 0)


class StartupFailures(TerminalTestCase):
    def test_a_log_in_a_missing_folder(self):
        pane = self.pane(["127.0.0.1", "23", "-l", "no/such/dir/x.log"])
        self.assertEqual(pane.wait_exit(), 1)
        self.assertEqual(pane.text().strip(), "Can't open log file: no/such/dir/x.log")

    def test_an_unresolvable_host(self):
        for extra in ([], ["-k"]):
            with self.subTest(extra=extra):
                pane = self.pane(["no-such-host.invalid", "23"] + extra)
                self.assertEqual(pane.wait_exit(), 1)
                # The resolver's own words: authoritative where a name server
                # answered, not where none could be asked.
                self.assertRegex(pane.text().strip(),
                                 r"^Can't resolve host-name with error: resolve: Host not found "
                                 r"\((authoritative\)|non-authoritative\), try again later)$")

    def test_a_terminal_that_cannot_hold_the_screen_is_refused_before_connecting(self):
        cases = [
            ("standard input", "%s < /dev/null", "ravelterm: standard input is not a terminal"),
            ("standard output", "%s > out.txt", "ravelterm: standard output is not a terminal"),
            ("dumb", "TERM=dumb %s", "ravelterm: terminal type dumb cannot address the cursor"),
            ("no description", "TERM=no-such-terminal %s",
             "Error opening terminal: no-such-terminal."),
            ("unset", "env -u TERM %s", "Error opening terminal: unknown."),
        ]
        host = self.host()
        program = " ".join([RAVELTERM, "127.0.0.1", str(host.port), "-k"])
        for name, command, message in cases:
            with self.subTest(name):
                pane = self.pane([], command=command % program)
                self.assertEqual(pane.wait_exit(), 1)
                shown = pane.text().strip()
                if name == "standard output":
                    with open(os.path.join(pane.dir, "out.txt")) as f:
                        shown = f.read().strip()
                self.assertEqual(shown, message)
        # The host never saw a connection.
        host.sock.settimeout(0.2)
        self.assertRaises(OSError, host.sock.accept)

    def test_a_rejected_command_line(self):
        pane = self.pane(["host", "23", "-kk"])
        self.assertEqual(pane.wait_exit(), 1)
        lines = pane.text().split("\n")
        self.assertEqual(lines[0], "Error: Unkown option")
        self.assertTrue(lines[1].startswith("Usage: /") and lines[1].endswith("ravelterm <host> <port> [options]"))
        self.assertEqual(len(lines), 16)


if __name__ == "__main__":
    unittest.main()
