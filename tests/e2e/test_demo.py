"""The README's first command: the demonstration host and the terminal against
it, in a real pane."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from .harness import (ESC, RAVELHOST, RAVELTERM, ROOT, TerminalTestCase, asleep, free_port,
                      namespace_refusal, needing, readme_block, wait_until)


class Demo(TerminalTestCase):
    def test_the_demo_screen_echoes_keys_and_q_ends_it(self):
        # 78x23 is all the demonstration draws on.
        build = os.path.dirname(RAVELTERM)
        pane = self.pane([os.path.join(ROOT, "scripts", "demo"), build], program="bash",
                         columns=78, lines=23)
        pane.wait_text("ravelterm: Wyse-50 demonstration")
        text = pane.text()
        self.assertIn("\u250c" + "\u2500" * 74 + "\u2510", text)  # the frame's top
        # The replies the terminal gave, as the host shows them.
        pane.wait_text("Terminal identification reply:  50<0D>")
        pane.wait_text("Cursor address reply:           *D<0D>  (row 10, column 36)")
        pane.send_keys("h", "i")
        pane.wait_text("Last key: 0x69")
        self.assertIn("Type here (q ends):     hi", pane.text())
        pane.send_keys("q")
        pane.wait_text("Goodbye.")  # the closing screen stays up a moment
        self.assertTrue(pane.running())
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.text().strip(), "connection terminated")
        self.assertNormalModes(pane)


    def test_with_the_whole_screen_the_demo_shows_the_status_line_and_prints(self):
        folder = tempfile.mkdtemp(prefix="ravelterm-demo-printer-")
        self.addCleanup(shutil.rmtree, folder, True)
        printed = os.path.join(folder, "page")
        build = os.path.dirname(RAVELTERM)
        pane = self.pane([os.path.join(ROOT, "scripts", "demo"), build], program="bash",
                         columns=78, lines=24,
                         env={"RAVELTERM_SCREEN": "wy50", "RAVELTERM_PRINTER": "cat > " + printed})
        pane.wait_text("ravelhost demonstration: the status line")
        self.assertEqual(pane.screen()[23].rstrip(), "ravelhost demonstration: the status line")
        pane.wait_text("(row 10, column 36)")
        pane.send_keys("p")
        pane.wait_text("the page went to the printer")
        page = wait_until(lambda: os.path.exists(printed) and open(printed).read(), 10,
                          what="the printed page")
        self.assertIn("Type here (q ends):", page)
        self.assertEqual(len(page.split("\n")), 24)  # 23 rows, each a line
        pane.send_keys("q")
        self.assertEqual(pane.wait_exit(), 0)


class DemoWindow(TerminalTestCase):
    def test_a_window_smaller_than_78x23_is_refused_before_the_demo_starts(self):
        build = os.path.dirname(RAVELTERM)
        for columns, lines in ((77, 25), (80, 22)):
            with self.subTest(size=(columns, lines)):
                pane = self.pane([os.path.join(ROOT, "scripts", "demo"), build], program="bash",
                                 columns=columns, lines=lines)
                self.assertEqual(pane.wait_exit(), 1)
                self.assertEqual(pane.text().replace("\n", ""),
                                 "demo: the demonstration needs a window of at least 78x23; "
                                 "this one is %dx%d" % (columns, lines))

    def test_a_terminal_type_this_machine_does_not_know_is_named(self):
        build = os.path.dirname(RAVELTERM)
        pane = self.pane(["TERM=no-such-terminal", "bash", os.path.join(ROOT, "scripts", "demo"),
                          build], program="env")
        self.assertEqual(pane.wait_exit(), 1)
        self.assertEqual(pane.text().replace("\n", ""),
                         "demo: this machine has no description of the terminal type "
                         "TERM=no-such-terminal: install Debian's ncurses-term, or run with "
                         "TERM=xterm-256color")


class DemoTerminals(TerminalTestCase):
    def test_each_terminal_that_connects_gets_its_own_demonstration(self):
        demo = subprocess.Popen([RAVELHOST, "demo"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(demo.wait)
        self.addCleanup(demo.kill)
        port = re.match(r"ravelhost: listening on 127.0.0.1 port (\d+)$",
                        demo.stdout.readline()).group(1)
        # Once its replies are shown, a demonstration waits for keys.
        first = self.pane(["127.0.0.1", port])
        first.wait_text("(row 10, column 36)")
        # The first waits for its keys; the second is served all the same.
        second = self.pane(["127.0.0.1", port])
        second.wait_text("(row 10, column 36)")
        second.send_keys("x")
        second.wait_text("Last key: 0x78")
        for pane in (second, first):
            pane.send_keys("q")
            self.assertEqual(pane.wait_exit(), 0)


class Replay(TerminalTestCase):
    def test_a_recorded_session_plays_back_to_the_same_screen(self):
        host = self.host()
        recording = self.pane(["127.0.0.1", str(host.port), "-l", "session.log"])
        conn = host.accept()
        # With requests for the terminal's replies, as every recording of the
        # demo has: the replies to them are not the key that ends the hold.
        conn.send(b"\x1a" + ESC + b"=%*recorded" + ESC + b"G4 reverse " + ESC + b"G0" + ESC + b"GA" +
                  ESC + b" " + ESC + b"?")
        recording.wait_text("recorded reverse \u250c")
        conn.wait_received(b"50\r")
        conn.wait_received(bytes([0x20 + 5, 0x20 + 28, 0x0D]))
        recorded_screen = recording.screen(attributes=True)
        conn.close()
        self.assertEqual(recording.wait_exit(), 0)
        log = os.path.join(recording.dir, "session.log")

        player = subprocess.Popen([RAVELHOST, "replay", log, "--bytes-per-second", "500", "--hold"],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(player.stdout.close)
        self.addCleanup(player.kill)
        port = re.match(r"ravelhost: listening on 127.0.0.1 port (\d+)$", player.stdout.readline()).group(1)
        # Everything it has to say comes before the terminal connects.
        self.assertEqual(player.stdout.readline(),
                         "ravelhost: sends 35 bytes to the first terminal that connects, then "
                         "holds the connection until a key or the terminal ends it\n")
        replay = self.pane(["127.0.0.1", port])
        replay.wait_text("recorded")
        wait_until(lambda: replay.screen(attributes=True) == recorded_screen, what="the replayed screen")
        # The replayed screen stays up until the user types a key: the
        # terminal sleeps, connected.
        wait_until(lambda: asleep(replay.pid()), what="the terminal to sleep")
        self.assertTrue(replay.running())
        self.assertIsNone(player.poll())
        replay.send_keys("x")
        self.assertEqual(player.wait(20), 0)
        self.assertEqual(replay.wait_exit(), 0)
        self.assertEqual(replay.text().strip(), "connection terminated")


@needing(namespace_refusal, "-n")
class ReplayOfRequests(TerminalTestCase):
    def test_a_log_full_of_requests_replays_whole_and_the_hold_waits_for_a_key(self):
        # In a network namespace whose connections have buffers of 4 KiB, the
        # terminal's replies to 100,000 requests (300 KB) fill the connection
        # at once unless replay takes them as it sends.
        count = 100000
        pane = self.pane([], command="unshare -n bash -c " + shlex.quote(
            "ip link set lo up; sysctl -q -w net.ipv4.tcp_rmem='4096 4096 4096' "
            "net.ipv4.tcp_wmem='4096 4096 4096'; "
            "printf '\\033?%%.0s' $(seq %d) > requests.log; "
            "%s replay requests.log --hold --port 4000 > replay.out & "
            "while ! grep -qs listening replay.out; do sleep 0.05; done; "
            "%s 127.0.0.1 4000 -l again.log; s=$?; wait; exit $s"
            % (count, shlex.quote(RAVELHOST), shlex.quote(RAVELTERM))))
        again = os.path.join(pane.dir, "again.log")
        wait_until(lambda: os.path.exists(again) and os.path.getsize(again) == 2 * count, 60,
                   what="the whole log replayed")
        self.assertTrue(pane.running())
        pane.send_keys("k")
        self.assertEqual(pane.wait_exit(), 0)
        with open(again, "rb") as f:
            self.assertEqual(f.read(), (ESC + b"?") * count)


class HostCommandLine(TerminalTestCase):
    def test_a_wrong_command_line_ends_with_status_2_and_says_what(self):
        log = os.path.join(self.pane([], command="true").dir, "some.log")
        with open(log, "wb") as f:
            f.write(b"x")
        cases = (
            (["demo", "--port", "abc"], "--port wants a number from 0 to 65535, not abc"),
            (["demo", "--port", "70000"], "--port wants a number from 0 to 65535, not 70000"),
            (["demo", "--port", "0x7fff"], "--port wants a number from 0 to 65535, not 0x7fff"),
            (["demo", "--port"], "--port wants a value"),
            (["demo", "extra"], "demo does not take extra"),
            (["table", "--port", "5"], "table does not take --port"),
            (["decode", log, "--bytes-per-second", "9"], "decode does not take --bytes-per-second"),
            (["decode"], "decode wants a FILE"),
            (["replay", log, "--bytes-per-second", "-1"],
             "--bytes-per-second wants a number from 0 to 4294967295, not -1"),
            (["terminfo", "--hold"], "terminfo does not take --hold"),
            (["serve", "--port", "-18446744073709551535", "--", "sh"],
             "--port wants a number from 0 to 65535, not -18446744073709551535"),
            (["serve", "--port", "+81", "--", "sh"], "--port wants a number from 0 to 65535, not +81"),
            (["serve", "--size", "100x30", "--", "sh"], "--size wants COLSxROWS, each from 2 to "
             "96 (a cursor address reaches row and column 95)"),
            (["serve", "--size", "80", "--", "sh"], "--size wants COLSxROWS, for example 80x25"),
            (["serve", "--term", "a;b", "--", "sh"], "--term wants a plain terminal name, not a;b"),
            (["serve", "--bind", "host.example", "--", "sh"],
             "--bind wants an IPv4 or IPv6 address, or localhost: not host.example"),
            (["serve", "--allow", "10.0.0.0/33", "--", "sh"],
             "--allow wants NET[,NET...], each A.B.C.D/BITS: not 10.0.0.0/33"),
            (["serve", "--frob", "1", "--", "sh"], "serve does not take --frob"),
            (["serve", "--port", "5"], "the program to serve follows --"),
            (["frob"], "no command frob"),
            ([], "which command?"),
        )
        for words, said in cases:
            with self.subTest(words=words):
                done = subprocess.run([RAVELHOST] + words, capture_output=True, text=True,
                                      timeout=10)
                # Said on standard error, so that a redirected output holds
                # none of it.
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertEqual(done.stderr.splitlines()[0], "ravelhost: " + said)
                self.assertTrue(done.stderr.splitlines()[1].startswith("Usage: ravelhost demo"))

    def test_help_and_version_on_standard_output_and_reasons_for_failures(self):
        for words in (["--help"], ["-h"], ["help"]):
            with self.subTest(words=words):
                done = subprocess.run([RAVELHOST] + words, capture_output=True, text=True, timeout=10)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith("Usage: ravelhost demo"), done.stdout)
        done = subprocess.run([RAVELHOST, "--version"], capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout, r"^ravelhost \d+\.\d+\.\d+\n$")
        for command in ("replay", "decode"):
            with self.subTest(command):
                done = subprocess.run([RAVELHOST, command, "/nonexistent/log"], capture_output=True,
                                      text=True, timeout=10)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, "ravelhost: cannot read /nonexistent/log: "
                                 "No such file or directory\n")


class ReadmeRecording(TerminalTestCase):
    def test_the_readme_recording_commands_work_as_written(self):
        # Typed into a shell as the README has them; only the ports and the
        # programs' folder are changed.
        ports = {"2323": str(free_port()), "4000": str(free_port())}
        lines = [re.sub(r"\b(2323|4000)\b", lambda m: ports[m.group(1)], line)
                 for line in readme_block("recording")]
        self.assertEqual(len(lines), 6, lines)
        demo, record, end_demo, replay, watch, decode = lines
        pane = self.shell(demo, columns=100, lines=30)
        pane.wait_text("listening on 127.0.0.1 port " + ports["2323"])
        pane.send_keys(record, "Enter")
        pane.wait_text("(row 10, column 36)")
        pane.send_keys("q")
        pane.wait_text("connection terminated")
        pane.send_keys(end_demo, "Enter")
        pane.send_keys("wait; echo demo-ended", "Enter")
        pane.wait_text("\ndemo-ended")
        pane.send_keys("clear; " + replay, "Enter")
        pane.wait_text("then holds the connection")
        pane.send_keys(watch, "Enter")
        pane.wait_text("(row 10, column 36)")
        pane.send_keys("x")
        pane.wait_text("connection terminated")
        pane.send_keys("clear; " + decode, "Enter")
        pane.wait_text("read terminal identification")
        with open(os.path.join(pane.dir, "session.log"), "rb") as f:
            self.assertIn(b"Wyse-50 demonstration", f.read())


if __name__ == "__main__":
    unittest.main()


class SkippedTests(unittest.TestCase):
    """make test's last line: what ctest counted as passed without running."""

    LOG = ("Output:\n"
           "test_a (e2e.test_programs.TelnetHost.test_a) ... skipped 'needs root: telnetd's login works only as root'\n"
           "test_b (e2e.test_keyboard.Rxvt.test_b)\nIts docstring. ... skipped 'needs rxvt-unicode'\n"
           "test_c (e2e.test_keyboard.Rxvt.test_c) ... ok\n")

    def run_on(self, log):
        build = tempfile.mkdtemp(prefix="ravelterm-skips-")
        self.addCleanup(shutil.rmtree, build, True)
        if log is not None:
            os.makedirs(os.path.join(build, "Testing", "Temporary"))
            with open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), "w") as f:
                f.write(log)
        done = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "skipped-tests"), build],
                              capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_each_skip_is_named_with_its_reason(self):
        self.assertEqual(self.run_on(self.LOG),
                         "make test: 2 skipped (counted as passed above):\n"
                         "  e2e.test_keyboard.Rxvt.test_b: needs rxvt-unicode\n"
                         "  e2e.test_programs.TelnetHost.test_a: needs root: telnetd's login works "
                         "only as root\n")
        self.assertEqual(self.run_on("test_c (e2e.x.Y.test_c) ... ok\n"),
                         "make test: nothing was skipped\n")
        self.assertIn("cannot read", self.run_on(None))
