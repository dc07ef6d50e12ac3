"""The machines users really have: any locale, a network of loopback only,
ports out of range, hosts that flap or stop reading, a log on a full disk."""

import array
import fcntl
import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest

from .harness import (ESC, RAVELHOST, RAVELTERM, TerminalTestCase, free_port, in_bounded_wait,
                      mount_refusal, namespace_refusal, needing, process_with_argument,
                      wait_until)

# A test's way of starting serve, run with the terminal the tests were
# started from as its input: the program gets serve's own size, never that
# terminal's.
STARTED_FROM_A_TERMINAL = """
import socket, subprocess, sys
from e2e.harness import RAVELHOST, free_port, stop_serve
port = free_port()
serve = subprocess.Popen([RAVELHOST, "serve", "--port", str(port), "--", "sh", "-c",
                          "stty size; echo MARK"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
serve.stdout.readline()
received = b""
with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
    while b"MARK" not in received:
        data = client.recv(4096)
        if not data:
            break
        received += data
stop_serve(serve)
sys.stdout.write(received.decode().split("\\r\\n")[0])
"""


class TheTestsOwnTerminal(unittest.TestCase):
    def test_nothing_a_test_starts_takes_the_size_of_the_terminal_the_tests_run_in(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        tests = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        done = subprocess.run([sys.executable, "-c", STARTED_FROM_A_TERMINAL], stdin=slave,
                              capture_output=True, text=True, cwd=tests, timeout=30)
        os.close(slave)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "24 80")


class Locales(TerminalTestCase):
    def test_every_high_byte_takes_exactly_one_cell(self):
        # Where the locale lacks the Latin-1 character a stand-in keeps its
        # cell, so the rest of the row stays where the host put it.
        cases = (("C.UTF-8", "caf\u00e9 au lait|"), ("C", "caf? au lait|"))
        for locale, shown in cases:
            for mode in ("wy50", "none"):
                with self.subTest(locale=locale, mode=mode):
                    host, pane, conn = self.connected(
                        ["-e", mode], env={"LANG": locale, "LC_ALL": locale})
                    newline = b"\r\n" if mode == "wy50" else b"\n"
                    conn.send(b"caf\xe9 au lait|" + newline + bytes(range(0xA0, 0x100)) + b"|")
                    pane.wait_text("lait|")
                    wait_until(lambda: pane.screen()[2].rstrip().endswith("|"),
                               what="the second row")
                    rows = pane.screen()
                    self.assertEqual(rows[0].rstrip(), shown)
                    # 96 high bytes, then the bar in column 96 (the row wraps at 80).
                    self.assertEqual(len(rows[1]), 80)
                    self.assertEqual(len(rows[2].rstrip()), 17)
                    self.assertTrue(rows[2].rstrip().endswith("|"))
                    # The cursor is where the host believes it is.
                    self.assertEqual(pane.cursor(), (2, 17))
                    self.interrupt(pane)


@needing(namespace_refusal, "-n")
class LoopbackOnlyNetwork(TerminalTestCase):
    def test_numeric_address_and_localhost_connect(self):
        for name in ("127.0.0.1", "localhost"):
            with self.subTest(host=name):
                # The host and the terminal share a namespace whose only
                # network is loopback; the host ends with the namespace's shell.
                inner = ("trap : INT; ip link set lo up; %s demo --port 2323 >/dev/null & h=$!; sleep 0.2; "
                         "%s %s 2323; s=$?; kill $h; exit $s"
                         % (shlex.quote(RAVELHOST), shlex.quote(RAVELTERM), name))
                pane = self.pane([], command="unshare -n sh -c " + shlex.quote(inner))
                pane.wait_text("Wyse-50 demonstration")
                self.interrupt(pane)
                self.assertEqual(pane.text().strip(), "")


# A name server on the namespace's loopback that takes every query and never
# answers, as one behind a dead network does: each lookup then waits for the
# resolver's own time-outs (about 10 s). It says when the first query came.
SILENT_DNS = ("import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
              "s.bind(('127.0.0.1', 53)); print('listening', flush=True)\n"
              "while True: s.recv(512); print('asked', flush=True)")


@needing(namespace_refusal, "-n", "-m")
class SlowNameLookup(TerminalTestCase):
    """A lookup that the resolver would keep for about 10 s."""

    def lookup(self, name, line):
        """A shell in a network and mount namespace whose only name server
        never answers; line runs the terminal there, asking for name. Returns
        the pane and the program once the lookup is under way."""
        setup = ("ip link set lo up; echo 'nameserver 127.0.0.1' > resolv.conf; "
                 "mount --bind resolv.conf /etc/resolv.conf; "
                 ": > dns.out; python3 -c %s > dns.out & "
                 "while ! grep -qs listening dns.out; do sleep 0.05; done" % shlex.quote(SILENT_DNS))
        pane = self.shell(line % ("%s %s 23" % (shlex.quote(RAVELTERM), name)), setup,
                          "unshare -n -m bash -c", columns=200)
        pid = process_with_argument(name)
        wait_until(lambda: "asked" in open(os.path.join(pane.dir, "dns.out")).read(),
                   what="the lookup to reach the name server")
        return pane, pid

    def name(self, number):
        # A name of this run's own, so that the process found is this test's
        # even when another run of the tests shares the machine.
        return "name-%d-%d.that-never-answers.example" % (os.getpid(), number)

    def test_stop_signals_end_a_lookup_at_once(self):
        cases = (("C-c", 0), ("C-\\", 0), ("TERM", 143), ("HUP", 129))
        for number, (how, status) in enumerate(cases):
            with self.subTest(how=how):
                pane, pid = self.lookup(self.name(number), "%s; s=$?; echo; echo status=$s")
                asked = time.monotonic()
                if how.startswith("C-"):
                    pane.send_keys(how)
                else:
                    os.kill(pid, getattr(signal, "SIG" + how))
                pane.wait_text("status=%d" % status)
                self.assertLess(time.monotonic() - asked, 1.0)
                # Nothing of ours between the command line and its status: at
                # most the ordinary terminal's echo of the key, or the shell's
                # report of the signal.
                lines = pane.text().split("\n")
                shown = "\n".join(lines[1:lines.index("status=%d" % status)]).strip()
                self.assertIn(shown, ("", "^C", "^\\", "Terminated", "Hangup"))

    def test_ctrl_z_stops_a_lookup_and_fg_resumes_it(self):
        pane, pid = self.lookup(self.name(10), "%s")
        pane.send_keys("C-z")
        wait_until(lambda: pane.process_state(pid) == "T", what="the program to stop")
        pane.send_keys("fg", "Enter")
        wait_until(lambda: pane.process_state(pid) not in ("T", ""), what="the program to go on")
        pane.send_keys("C-c")
        wait_until(lambda: pane.process_state(pid) == "", what="the program to end")

    def test_a_closed_terminal_ends_a_lookup_when_sighup_is_ignored(self):
        pane, pid = self.lookup(self.name(11), "trap '' HUP; exec %s")
        pane.tmux("kill-server")
        wait_until(lambda: pane.process_state(pid) == "", timeout=3, what="the program to end")


@needing(namespace_refusal, "-m")
class SilentAddress(TerminalTestCase):
    def test_a_name_whose_first_address_never_answers_reaches_the_second_in_10_s(self):
        # The name's first address takes the connection's first packet and
        # never answers (a listener whose queue is full drops it), as an
        # address behind a dead network does.
        # The resolver puts 127.0.0.1 first (its source address matches
        # best), so the silent address is that one and the host is on
        # 127.0.0.2.
        silent = socket.socket()
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", 0))
        port = silent.getsockname()[1]
        silent.listen(0)
        filler = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(filler.close)
        live = socket.socket()
        self.addCleanup(live.close)
        live.bind(("127.0.0.2", port))
        live.listen(1)
        live.settimeout(20)
        hosts = "127.0.0.1 two-addresses.test\n127.0.0.2 two-addresses.test\n"
        pane = self.pane([], command="unshare -m sh -c " + shlex.quote(
            "printf %s > hosts; mount --bind hosts /etc/hosts; exec %s two-addresses.test %d"
            % (shlex.quote(hosts), shlex.quote(RAVELTERM), port)))
        started = time.monotonic()
        conn, _ = live.accept()
        self.addCleanup(conn.close)
        waited = time.monotonic() - started
        self.assertGreater(waited, 9)
        self.assertLess(waited, 14)
        conn.sendall(b"second address")
        pane.wait_text("second address")
        self.interrupt(pane)


@needing(namespace_refusal, "-n")
class VanishedNetwork(TerminalTestCase):
    def namespaces(self):
        """Two network namespaces joined by a veth pair: the terminal's
        (10.200.0.1) and the host's (10.200.0.2), each held by a process of
        the test's own, so that they end with it and nothing is mounted.
        Returns the two processes' ids, for nsenter."""
        holders = []
        for _ in range(2):
            holder = subprocess.Popen(["unshare", "-n", "sleep", "600"])
            self.addCleanup(holder.wait)
            self.addCleanup(holder.kill)
            holders.append(holder.pid)
        # unshare has made its namespace once the process runs sleep.
        for pid in holders:
            wait_until(lambda: os.readlink("/proc/%d/ns/net" % pid) != os.readlink("/proc/self/ns/net")
                       and open("/proc/%d/comm" % pid).read().strip() == "sleep",
                       what="the namespaces")
        term, host = holders
        for command in (
                ["ip", "link", "add", "rt-a", "netns", str(term), "type", "veth", "peer", "name",
                 "rt-b", "netns", str(host)],
                self.inside(term, "ip", "addr", "add", "10.200.0.1/24", "dev", "rt-a"),
                self.inside(host, "ip", "addr", "add", "10.200.0.2/24", "dev", "rt-b"),
                self.inside(term, "ip", "link", "set", "rt-a", "up"),
                self.inside(host, "ip", "link", "set", "rt-b", "up")):
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                self.skipTest("cannot join network namespaces with veth: " + done.stderr.strip())
        return term, host

    @staticmethod
    def inside(pid, *command):
        return ["nsenter", "-t", str(pid), "-n"] + list(command)

    def test_typing_into_a_host_whose_network_is_gone_ends_within_about_a_minute(self):
        term, host_ns = self.namespaces()
        port = free_port()
        # The host, inside its namespace: it accepts, says "ready" and then
        # only reads.
        host = subprocess.Popen(
            self.inside(host_ns, "python3", "-c",
             "import socket, time\n"
             "s = socket.socket(); s.bind(('10.200.0.2', %d)); s.listen(1)\n"
             "print('listening', flush=True)\n"
             "c, _ = s.accept(); c.sendall(b'ready')\n"
             "while c.recv(100): pass\n" % port),
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(host.wait, 5)
        self.addCleanup(host.kill)
        self.addCleanup(host.stdout.close)
        self.assertEqual(host.stdout.readline().strip(), "listening")
        pane = self.pane([], command="nsenter -t %d -n %s 10.200.0.2 %d" % (
            term, shlex.quote(RAVELTERM), port))
        pane.wait_text("ready", timeout=10)
        # The host's network goes away: no close, no reset, nothing more.
        subprocess.run(self.inside(host_ns, "ip", "link", "set", "rt-b", "down"), check=True)
        gone = time.monotonic()
        pane.send_keys("x")
        self.assertEqual(pane.wait_exit(timeout=100), 0)
        waited = time.monotonic() - gone
        self.assertEqual(pane.text().strip(), "connection terminated")
        self.assertGreater(waited, 50)
        self.assertLess(waited, 80)


class VanishedHost(TerminalTestCase):
    def test_the_kernel_probes_a_silent_connection_after_a_minute(self):
        # A host whose network is gone sends nothing, not even a close: the
        # keep-alive timer the kernel runs for the connection is what notices.
        # Its first probe is due 60 s after the last traffic, not 2 hours.
        if not shutil.which("ss"):
            self.skipTest("needs ss (iproute2)")
        host, pane, conn = self.connected()
        conn.wait_screen(pane)
        port = conn.sock.getsockname()[1]
        out = subprocess.run(["ss", "-tno", "state", "established", "dport", "= :%d" % port],
                             capture_output=True, text=True, check=True).stdout
        timer = re.search(r"timer:\(keepalive,(\d+)(min|sec)", out)
        self.assertIsNotNone(timer, out)
        seconds = int(timer.group(1)) * (60 if timer.group(2) == "min" else 1)
        self.assertLessEqual(seconds, 60, out)
        self.assertGreater(seconds, 50, out)
        self.interrupt(pane)


class LogFifo(TerminalTestCase):
    def test_an_open_that_waits_for_a_reader_takes_ctrl_z_and_ends_at_ctrl_c(self):
        # A name of this run's own, so that the process found is this test's.
        fifo = "log-%d.fifo" % os.getpid()
        pane = self.shell("mkfifo %s; %s 127.0.0.1 23 -l %s" % (fifo, RAVELTERM, fifo),
                          columns=200)
        pid = process_with_argument(fifo)
        wait_until(lambda: in_bounded_wait(pid), what="the open to wait for a reader")
        pane.send_keys("C-z")
        wait_until(lambda: pane.process_state(pid) == "T", what="the program to stop")
        pane.send_keys("fg", "Enter")
        wait_until(lambda: in_bounded_wait(pid), what="the open to wait again")
        pane.send_keys("C-c")
        wait_until(lambda: pane.process_state(pid) == "", what="the program to end")
        # fg gives the job's status.
        pane.send_keys("echo status=$?", "Enter")
        pane.wait_text("status=0")
        self.assertNotIn("Can't", pane.text())

    def fifo_session(self, after_reading):
        """The terminal logging to a FIFO whose reader takes the first 100
        bytes, runs after_reading, then sleeps; the stream goes on."""
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-e", "none", "-l", "fifo"],
                         before="mkfifo fifo; (exec 3< fifo; head -c 100 <&3 > got; %s; "
                                "touch reader-done; sleep 60) &" % after_reading)
        conn = host.accept()
        conn.wait_screen(pane)
        conn.send(b"x" * 20000)
        done = os.path.join(pane.dir, "reader-done")
        wait_until(lambda: os.path.exists(done), what="the reader to take its bytes")
        return host, pane, conn

    def assertEndsWithAnIncompleteLog(self, pane):
        asked = time.monotonic()
        pane.send_keys("C-c")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertLess(time.monotonic() - asked, 1.5)
        self.assertEqual(pane.text().strip(), "Can't write log file: fifo")
        self.assertNormalModes(pane)

    def test_ctrl_c_ends_a_session_held_by_a_reader_that_stopped(self):
        host, pane, conn = self.fifo_session(":")
        # A reader of the test's own that never reads shows when the FIFO is
        # full: the terminal's next write of its log waits from then on.
        watch = os.open(os.path.join(pane.dir, "fifo"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, watch)
        capacity = fcntl.fcntl(watch, 1032)  # F_GETPIPE_SZ
        conn.send_in_background(b"y" * (capacity + 65536))

        def filled():
            waiting = array.array("i", [0])
            fcntl.ioctl(watch, termios.FIONREAD, waiting)
            # Pages of the pipe that a read emptied in part are not filled
            # again, so full is a little short of its capacity.
            return waiting[0] >= capacity - 8192
        wait_until(filled, 60, what="the FIFO to fill")
        self.assertEndsWithAnIncompleteLog(pane)

    def test_ctrl_c_ends_a_session_whose_log_reader_went_away(self):
        # The reader closes the FIFO; the terminal's writes then fail (no
        # SIGPIPE ends the run). Bytes received after that are lost.
        host, pane, conn = self.fifo_session("exec 3<&-")
        conn.send(b"y" * 20000 + b"MARK")
        pane.wait_text("MARK", timeout=30)
        self.assertTrue(pane.running())
        self.assertEndsWithAnIncompleteLog(pane)


class Ports(TerminalTestCase):
    def test_a_numeric_port_out_of_range_is_a_startup_failure(self):
        for port in ("70000", "0", "65536", "+99999", " -0"):
            with self.subTest(port=port):
                pane = self.pane(["127.0.0.1", port, "-k"], columns=120)
                self.assertEqual(pane.wait_exit(), 1)
                self.assertEqual(pane.text().strip(),
                                 "Can't resolve host-name with error: resolve: port %s is outside "
                                 "the range 1 to 65535" % port)


class Reconnection(TerminalTestCase):
    def test_a_host_that_closes_at_once_gets_about_ten_connections_a_second(self):
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-k"])
        stop = time.monotonic() + 2.0
        count = 0
        while time.monotonic() < stop:
            try:
                conn = host.accept(timeout=0.5)
            except socket.timeout:
                continue
            count += 1
            conn.close()
        self.assertGreaterEqual(count, 5)
        self.assertLessEqual(count, 22, "%d connections in 2 s" % count)
        pane.send_keys("C-c")
        # Between connections the terminal is in its ordinary mode, so the
        # wrapper's trap may see the key; the run ends all the same.
        self.assertEqual(pane.wait_exit(), 0)


class BlockedSend(TerminalTestCase):
    def test_a_send_blocked_by_a_host_that_stops_reading_survives_signals(self):
        host = self.host(receive_buffer=4096)
        pane = self.pane(["127.0.0.1", str(host.port)])
        conn = host.accept()
        conn.wait_screen(pane)
        # The host stops reading and asks for the identification many times,
        # so the terminal's replies fill the connection and its send blocks.
        conn.pause_reading()
        requests = 1500000
        sender = threading.Thread(target=lambda: conn.sock.sendall((ESC + b" ") * requests),
                                  daemon=True)
        sender.start()
        pid = pane.pid()
        wait_until(lambda: in_bounded_wait(pid), timeout=30, what="the terminal's send to block")
        for columns, lines in ((90, 30), (80, 25), (100, 28)):
            pane.resize(columns, lines)  # each resize is a signal
            wait_until(lambda: in_bounded_wait(pid), what="the send to wait again")
        pane.send_keys("k")
        wait_until(lambda: in_bounded_wait(pid), what="the send to wait again")
        self.assertTrue(pane.running())
        conn.resume_reading()
        wait_until(lambda: conn.received.count(b"50\r") == requests, timeout=30,
                   what="every reply")
        conn.wait_received(b"k")
        self.assertEqual(conn.received.replace(b"50\r", b""), b"k")
        self.assertFalse(conn.closed_by_peer.is_set())
        self.interrupt(pane)
        self.assertEqual(pane.text().strip(), "")


@needing(mount_refusal)
class FullDisk(TerminalTestCase):
    def test_a_log_that_cannot_be_written_is_reported_after_the_screen_closes(self):
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port), "-e", "none", "-l", "full/run.log"],
                         before="mkdir full && mount -t tmpfs -o size=16k tmpfs full",
                         after="umount full")
        conn = host.accept()
        data = b"x" * 79 + b"\n"
        conn.send(data * 250)  # 20,000 bytes
        wait_until(lambda: pane.text().count("x" * 79) >= 24, what="the stream on screen")
        conn.send(b"end")
        pane.wait_text("end")
        self.assertTrue(pane.running())  # the session goes on
        self.interrupt(pane)
        self.assertEqual(pane.text().strip(), "Can't write log file: full/run.log")


if __name__ == "__main__":
    unittest.main()
