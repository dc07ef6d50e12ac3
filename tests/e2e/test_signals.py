"""Every way out of a run leaves the terminal and the log whole: Ctrl-C and
Ctrl-\\, SIGTERM and SIGHUP, a second signal, the terminal going away, and a
suspended run that comes back."""

import array
import fcntl
import os
import re
import signal
import termios
import threading
import time
import unittest

from .harness import (ESC, RAVELTERM, TerminalTestCase, context_switches, free_port,
                      in_bounded_wait, process_with_argument, wait_until)

# Printed in the pane after the program has ended: with the terminal's whole
# height as its scrolling region the last of them stands on the bottom rows.
AFTER = "seq -f 'after %g' 1 40"


def process_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def numbered_lines(count):
    return b"".join(b"%06d\n" % i for i in range(count))


def terminate_twice(pid, gap):
    """Two SIGTERMs, gap seconds apart."""
    os.kill(pid, signal.SIGTERM)
    if gap:
        time.sleep(gap)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass  # the orderly end was quicker than the gap


def shown_line(pane):
    """The highest of the numbered lines the pane shows."""
    return max([int(n) for n in re.findall(r"^(\d{6})$", pane.text(), re.M)] + [-1])


class StopSignals(TerminalTestCase):
    def assertTerminalRestored(self, pane):
        self.assertNormalModes(pane)
        self.assertFalse(pane.alternate_screen())
        wait_until(lambda: "after 40" in pane.text(), what="the lines printed after the run")
        rows = [row.rstrip() for row in pane.screen()]
        last = max(i for i, row in enumerate(rows) if row)
        # A scrolling region left at 8 lines would keep the lines in rows 0-7.
        self.assertEqual(rows[last], "after 40")
        self.assertGreaterEqual(last, 23, rows)
        self.assertEqual(rows[last - 7], "after 33", rows)

    def stream_until_signalled(self, send_signal, lines_first=2000):
        """A host streams numbered lines into an 8-line screen with a log; the
        signal comes while bytes keep arriving. Returns the pane, the bytes the
        screen had shown before the signal, and what was sent."""
        host, pane, conn = self.connected(["-e", "none", "-h", "8", "-l", "run.log"], after=AFTER)
        data = numbered_lines(200000)
        conn.send_in_background(data)
        wait_until(lambda: shown_line(pane) > lines_first, what="the stream on screen")
        shown = shown_line(pane)
        send_signal(pane)
        return pane, (shown + 1) * 7, data

    def test_sigterm_and_sighup_end_in_order_and_then_by_the_signal(self):
        for name, number in (("TERM", signal.SIGTERM), ("HUP", signal.SIGHUP)):
            with self.subTest(signal=name):
                pane, shown, data = self.stream_until_signalled(
                    lambda pane: os.kill(pane.pid(), number))
                # The shell reports a process ended by signal N as 128 + N.
                self.assertEqual(pane.wait_exit(), 128 + number)
                with open(os.path.join(pane.dir, "run.log"), "rb") as f:
                    log = f.read()
                # Everything the terminal took is in the log, flushed at the end.
                self.assertGreaterEqual(len(log), shown)
                self.assertEqual(log, data[:len(log)])
                self.assertTerminalRestored(pane)

    def test_a_second_signal_soon_after_the_first_still_restores_the_terminal(self):
        # The second signal ends the process at once, wherever the first one's
        # orderly end has got to; the terminal is put back all the same.
        for gap in (0, 0.001, 0.005):
            for run in range(10):
                with self.subTest(gap=gap, run=run):
                    pane, shown, data = self.stream_until_signalled(
                        lambda pane: terminate_twice(pane.pid(), gap), lines_first=100)
                    self.assertEqual(pane.wait_exit(), 128 + signal.SIGTERM)
                    with open(os.path.join(pane.dir, "run.log"), "rb") as f:
                        log = f.read()
                    self.assertEqual(log, data[:len(log)])
                    self.assertTerminalRestored(pane)
                    pane.close()

    def test_ctrl_backslash_is_a_stop_request_like_ctrl_c(self):
        for key in ("C-c", "C-\\"):
            with self.subTest(key=key):
                host, pane, conn = self.connected(["-h", "8"], after=AFTER)
                conn.wait_screen(pane)
                pane.send_keys(key)
                self.assertEqual(pane.wait_exit(), 0)
                self.assertEqual(conn.received, b"")  # the key is a signal, not a byte
                self.assertTerminalRestored(pane)

    def test_sigterm_ends_connection_attempts_and_a_second_signal_ends_at_once(self):
        # A host that is down: a Ctrl-C takes effect only once a connection is
        # up, so the attempts go on; the second Ctrl-C ends the process at once
        # by its default action. SIGTERM ends the attempts themselves.
        port = free_port()
        pane = self.pane(["127.0.0.1", str(port)])
        pid = pane.pid()
        pane.send_keys("C-c")
        # Still making attempts after the key, with a pause of 100 ms between
        # them: the process goes on waiting.
        waits = context_switches(pid)
        wait_until(lambda: context_switches(pid) >= waits + 3, what="more attempts")
        self.assertTrue(pane.running())
        pane.send_keys("C-c")
        self.assertEqual(pane.wait_exit(), 128 + signal.SIGINT)

        pane = self.pane(["127.0.0.1", str(free_port())])
        os.kill(pane.pid(), signal.SIGTERM)
        self.assertEqual(pane.wait_exit(), 128 + signal.SIGTERM)
        self.assertNormalModes(pane)


class SecondSignalInXterm(TerminalTestCase):
    def test_two_signals_close_together_put_back_the_modes_the_screen_and_the_size(self):
        # A real xterm that takes the size request: the second signal ends the
        # process wherever the first one's orderly end has got to.
        for gap in (0, 0.002, 0.005, 0.010):
            for run in range(3):
                with self.subTest(gap=gap, run=run):
                    host = self.host()
                    window = self.x_terminal("xterm", "%s 127.0.0.1 %d -w 100 -h 30 -l run.log" % (
                        RAVELTERM, host.port))
                    conn = host.accept(timeout=10)
                    # The screen is up once the terminal answers.
                    conn.send(ESC + b"?")
                    conn.wait_received(b"\r")
                    conn.send_in_background(numbered_lines(200000))
                    log = os.path.join(window.dir, "run.log")
                    wait_until(lambda: os.path.getsize(log) >= 16384, 10, what="the stream")
                    terminate_twice(process_with_argument(str(host.port)), gap)
                    self.assertEqual(window.wait_exit(10), 128 + signal.SIGTERM)
                    self.assertNormalModes(window)
                    self.assertEqual(window.size(), (25, 80))
                    window.close()
                    host.close()


class ClosedTerminal(TerminalTestCase):
    def test_a_closed_terminal_ends_the_run_within_a_second_when_sighup_is_ignored(self):
        # As under nohup: the program starts with SIGHUP ignored, so only the
        # look at the terminal can end the run: connected (the log kept
        # whole), and making attempts while the host is down (no screen).
        for phase in ("connected", "connecting"):
            with self.subTest(phase=phase):
                host = self.host()
                port = host.port if phase == "connected" else free_port()
                pane = self.pane(["127.0.0.1", str(port), "-k", "-e", "none", "-l", "run.log"],
                                 before="trap '' HUP")
                pid = pane.pid()
                if phase == "connected":
                    conn = host.accept()
                    conn.send(b"hello")
                    pane.wait_text("hello")
                else:
                    waits = context_switches(pid)
                    wait_until(lambda: context_switches(pid) >= waits + 2, what="attempts")
                log = os.path.join(pane.dir, "run.log")
                closed = time.monotonic()
                pane.tmux("kill-server")
                wait_until(lambda: not process_alive(pid), timeout=3, what="the program to end")
                self.assertLess(time.monotonic() - closed, 1.0)
                with open(log, "rb") as f:
                    self.assertEqual(f.read(), b"hello" if phase == "connected" else b"")
                if phase == "connected":
                    self.assertTrue(conn.closed_by_peer.wait(2))


class Suspend(TerminalTestCase):
    def as_a_job(self, *options):
        """The terminal started from an interactive shell, so it runs as a job
        that can stop; returns the host, the pane and the connection."""
        host = self.host()
        pane = self.shell(" ".join([RAVELTERM, "127.0.0.1", str(host.port)] + list(options)))
        return host, pane, host.accept()

    def test_ctrl_z_during_a_fast_stream_always_suspends_and_nothing_is_lost(self):
        host, pane, conn = self.as_a_job("-e", "none", "-h", "10", "-l", "run.log")
        conn.wait_screen(pane)
        pid = process_with_argument(str(host.port))
        sent = bytearray(b"ready")
        line = 0
        for attempt in range(20):
            # A chunk the terminal takes a while to draw; the stop comes while
            # it is being drawn.
            chunk = b"".join(b"%06d\n" % n for n in range(line, line + 3000))
            line += 3000
            conn.send(chunk)
            sent += chunk
            first = line - 2900
            wait_until(lambda: shown_line(pane) >= first, what="line %d on the screen" % first)
            if attempt % 2:
                os.kill(pid, signal.SIGTSTP)
            else:
                pane.send_keys("C-z")
            wait_until(lambda: pane.process_state(pid) == "T",
                       what="the program to stop (attempt %d)" % attempt)
            wait_until(lambda: not pane.alternate_screen(), what="the screen to close")
            if attempt == 0:
                # The suspended shell has the whole terminal: its output
                # scrolls the whole pane, not the screen's 10 rows.
                pane.send_keys("clear; " + AFTER, "Enter")
                wait_until(lambda: "after 40" in pane.text(), what="the shell's lines")
                rows = [row.rstrip() for row in pane.screen()]
                self.assertIn("after 40", rows[22:], rows)
                self.assertIn("after 30", rows[12:], rows)
            pane.send_keys("fg", "Enter")
            wait_until(lambda: pane.alternate_screen() and pane.process_state(pid) != "T",
                       what="the program to come back")
        conn.send(b"END")
        sent += b"END"
        pane.wait_text("END", timeout=30)
        # Everything that arrived while it was stopped was drawn: the screen
        # holds the stream's last lines.
        rows = [row.rstrip() for row in pane.screen()[:10]]
        self.assertEqual(rows, ["%06d" % n for n in range(line - 9, line)] + ["END"])
        self.end_job_and_shell(pane)
        with open(os.path.join(pane.dir, "run.log"), "rb") as f:
            self.assertEqual(f.read(), bytes(sent))
        self.assertNormalModes(pane)

    def test_ctrl_z_and_fg_repaint_the_screen_and_keys_still_reach_the_host(self):
        host, pane, conn = self.as_a_job()
        conn.send(ESC + b"=" + bytes([0x20 + 3, 0x20 + 10]) + b"painted")
        pane.wait_text("painted")
        pane.send_keys("C-z")
        wait_until(lambda: "Stopped" in pane.text(), what="the job to stop")
        self.assertFalse(pane.alternate_screen())
        pane.send_keys("fg", "Enter")
        wait_until(lambda: pane.screen()[3][10:17] == "painted", what="the screen repainted")
        pane.send_keys("x")
        conn.wait_received(b"x")
        self.end_job_and_shell(pane)
        self.assertNormalModes(pane)


class SuspendInAJob(TerminalTestCase):
    """Ctrl-Z and fg when the terminal is not alone in its job: the other
    process stops at once and the shell takes the terminal back while the
    terminal is still putting its modes back."""

    def rounds(self, line, streaming):
        host = self.host()
        pane = self.shell(line % (RAVELTERM, host.port))
        conn = host.accept()
        conn.wait_screen(pane)
        pid = process_with_argument(str(host.port))
        if streaming:
            conn.send_in_background(numbered_lines(2000000))
        for attempt in range(20):
            # The shell reports the job stopped as soon as the other process
            # is, and its report may land on the screen being closed: the
            # marks are the process stopped and the screen gone.
            pane.send_keys("C-z")
            wait_until(lambda: pane.process_state(pid) == "T" and not pane.alternate_screen(),
                       what=lambda: "the job to stop (round %d):\n%s" % (attempt, pane.text()))
            pane.send_keys("clear", "Enter", "fg", "Enter")
            # Back in the foreground, and it stays there: it never stops again
            # by itself.
            wait_until(lambda: pane.alternate_screen() and pane.process_state(pid) not in ("T", ""),
                       what=lambda: "the terminal to come back (round %d), state %r:\n%s"
                       % (attempt, pane.process_state(pid), pane.text()))
        pane.send_keys("x")
        conn.wait_received(b"x")
        # The host ends it (Ctrl-C would end the wrapper as well).
        conn.close()
        wait_until(lambda: not pane.alternate_screen(), what="the screen to close")
        pane.send_keys("exit", "Enter")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertNormalModes(pane)

    def test_from_a_wrapper_script_idle_and_streaming(self):
        for streaming in (False, True):
            with self.subTest(streaming=streaming):
                self.rounds("sh -c '%s 127.0.0.1 %d; :'", streaming)

    def test_from_a_subshell_idle_and_streaming(self):
        for streaming in (False, True):
            with self.subTest(streaming=streaming):
                self.rounds("(%s 127.0.0.1 %d; :)", streaming)


class InsideAWait(TerminalTestCase):
    """A send to a host that stopped reading and a write of a log whose reader
    stopped wait as long as they must; Ctrl-Z and a closed terminal are acted
    on there all the same."""

    REQUESTS = 1500000

    def blocked_send(self, prefix):
        """The terminal's replies fill a host that asks for the identification
        and never reads. Returns the pane, the program and a check that every
        reply arrives once the host reads again."""
        host = self.host(receive_buffer=4096)
        pane = self.shell(prefix + "%s 127.0.0.1 %d -h 24" % (RAVELTERM, host.port))
        conn = host.accept()
        conn.wait_screen(pane)
        conn.pause_reading()
        threading.Thread(target=lambda: conn.sock.sendall((ESC + b" ") * self.REQUESTS),
                         daemon=True).start()

        def replies_arrive():
            conn.resume_reading()
            wait_until(lambda: conn.received.count(b"50\r") == self.REQUESTS, timeout=30,
                       what="every reply")
        return pane, process_with_argument(str(host.port)), replies_arrive

    def full_log(self, prefix):
        """The terminal logs to a FIFO whose reader took 100 bytes and stopped;
        the host streams until the FIFO is full. Returns the pane, the program
        and a check that the log flows again once it is read."""
        host = self.host()
        pane = self.shell(
            "mkfifo fifo; (exec 3< fifo; head -c 100 <&3 > got; touch reader-done; sleep 60) & "
            + prefix + "%s 127.0.0.1 %d -e none -l fifo -h 24" % (RAVELTERM, host.port))
        conn = host.accept()
        conn.wait_screen(pane)
        conn.send(b"x" * 20000)
        wait_until(lambda: os.path.exists(os.path.join(pane.dir, "reader-done")),
                   what="the reader to take its bytes")
        watch = os.open(os.path.join(pane.dir, "fifo"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, watch)
        conn.send_in_background(b"y" * (fcntl.fcntl(watch, 1032) + 65536))  # F_GETPIPE_SZ

        def log_flows():
            conn.send(b"MARK")

            def read_to_mark():
                waiting = array.array("i", [0])
                fcntl.ioctl(watch, termios.FIONREAD, waiting)
                return waiting[0] > 0 and os.read(watch, waiting[0]).endswith(b"MARK")
            wait_until(read_to_mark, 30, what="the log's last bytes")
        return pane, process_with_argument(str(host.port)), log_flows

    def test_ctrl_z_stops_the_program_and_fg_resumes_the_wait(self):
        for wait in (self.blocked_send, self.full_log):
            with self.subTest(wait=wait.__name__):
                pane, pid, resumed = wait("")
                wait_until(lambda: in_bounded_wait(pid), 30, what="the program to wait")
                pane.send_keys("C-z")
                wait_until(lambda: pane.process_state(pid) == "T", what="the program to stop")
                wait_until(lambda: not pane.alternate_screen(), what="the screen to close")
                # -h 24 is asked for again once the wait is over.
                asked = pane.raw().count(ESC + b"[8;24;80t")
                pane.send_keys("fg", "Enter")
                wait_until(lambda: pane.alternate_screen() and pane.process_state(pid) != "T",
                           what="the program to come back")
                resumed()
                wait_until(lambda: pane.raw().count(ESC + b"[8;24;80t") > asked,
                           what="the size asked for again")
                self.end_job_and_shell(pane)
                self.assertNormalModes(pane)

    def test_a_closed_terminal_ends_the_wait_when_sighup_is_ignored(self):
        for wait in (self.blocked_send, self.full_log):
            with self.subTest(wait=wait.__name__):
                pane, pid, _ = wait("trap '' HUP; exec ")
                wait_until(lambda: in_bounded_wait(pid), 30, what="the program to wait")
                pane.tmux("kill-server")
                wait_until(lambda: not process_alive(pid), timeout=3, what="the program to end")


if __name__ == "__main__":
    unittest.main()
