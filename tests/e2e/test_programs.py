"""Real Unix programs on a host, through the ravelterm terminal description:
the entry decodes to supported sequences only, and bash, less, vim and nano on
a pseudo-terminal host on 127.0.0.1 show the same screens through ravelterm as
they do run directly in a tmux pane of the same size."""

import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from .harness import (ESC, RAVELHOST, RAVELTERM, ROOT, TerminalTestCase, descendants, each_process,
                      free_port, held, kill_held, readme_block, stop_serve, wait_until)

SOURCE = os.path.join(ROOT, "terminfo", "ravelterm.terminfo")
PROMPT = "host$ "
KEYS_FROM_TMUX = {
    "kcuu1": b"\x1b[A", "kcud1": b"\x1b[B", "kcuf1": b"\x1b[C", "kcub1": b"\x1b[D",
    "khome": b"\x1b[1~", "kend": b"\x1b[4~", "kpp": b"\x1b[5~", "knp": b"\x1b[6~",
    "kich1": b"\x1b[2~", "kdch1": b"\x1b[3~", "kbs": b"\x7f", "kcbt": b"\x1b[Z",
    "kf1": b"\x1bOP", "kf5": b"\x1b[15~", "kf12": b"\x1b[24~",
}


# The same keys as the entry's source writes them.
KEYS_SOURCE_TMUX = {"khome": "\\E[1~", "kend": "\\E[4~", "kcuu1": "\\E[A", "kf1": "\\EOP"}


def compiled_entry(test):
    folder = tempfile.mkdtemp(prefix="ravelterm-terminfo-")
    test.addCleanup(shutil.rmtree, folder, True)
    subprocess.run(["tic", "-x", "-o", folder, SOURCE], check=True, capture_output=True)
    return folder


class TerminfoEntry(unittest.TestCase):
    def test_tic_finds_nothing_to_say(self):
        result = subprocess.run(["tic", "-c", "-x", SOURCE], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_every_output_capability_decodes_to_supported_sequences_only(self):
        folder = compiled_entry(self)
        listing = subprocess.run(["infocmp", "-1", "-x", "-A", folder, "ravelterm"],
                                 check=True, capture_output=True, text=True).stdout
        names = [line.strip().split("=")[0] for line in listing.splitlines()[2:]
                 if "=" in line]
        # Expanded here with the entry itself (ncurses' tparm, as programs do).
        script = r"""
import curses, sys
curses.setupterm("ravelterm", 1)
out = sys.stdout.buffer
for name in sys.argv[1:]:
    cap = curses.tigetstr(name)
    if name == "cup":
        for r in list(range(25)) + [25, 30, 200]:
            for c in list(range(80)) + [80, 100, 200]:
                out.write(curses.tparm(cap, r, c))
    elif name == "sgr":
        for bits in range(512):
            out.write(curses.tparm(cap, *[(bits >> i) & 1 for i in range(9)]))
    else:
        out.write(curses.tparm(cap))
"""
        outputs = [n for n in names if not n.startswith("k")]
        self.assertIn("cup", outputs)
        expanded = subprocess.run(["python3", "-c", script] + outputs, check=True,
                                  capture_output=True, env=dict(os.environ, TERMINFO=folder)).stdout
        log = os.path.join(folder, "expanded.log")
        with open(log, "wb") as f:
            f.write(expanded)
        events = subprocess.run([RAVELHOST, "decode", log], check=True, capture_output=True,
                                text=True).stdout.splitlines()
        bad = [e for e in events if any(w in e for w in
               ("unsupported", "undefined", "unfinished", "longer than"))]
        self.assertEqual(bad, [])
        # cup stays inside the default 80x25 window, clamping what is outside.
        # An address repeated is one event with its count: "(x3)".
        addresses = [re.match(r"(cursor address row (\d+) column (\d+))(?: \(x(\d+)\))?$", e)
                     for e in events if e.startswith("cursor address")]
        self.assertEqual(sum(int(a.group(4) or 1) for a in addresses), 28 * 83)
        self.assertIn("cursor address row 24 column 79", [a.group(1) for a in addresses])
        for address in addresses:
            row, column = int(address.group(2)), int(address.group(3))
            self.assertTrue(0 <= row <= 24 and 0 <= column <= 79, address.group(0))

    def test_tab_stops_are_every_8_columns(self):
        # tack and tabs(1) read init_tabs: the emulation's tab stops stand at
        # every multiple of 8.
        folder = compiled_entry(self)
        shown = subprocess.run(["tput", "-T", "ravelterm", "it"], check=True, capture_output=True,
                               text=True, env=dict(os.environ, TERMINFO=folder)).stdout
        self.assertEqual(shown.strip(), "8")

    def test_the_keys_are_those_tmux_sends(self):
        folder = compiled_entry(self)
        script = "import curses, sys; curses.setupterm('ravelterm', 1); " \
                 "[print(n, curses.tigetstr(n)) for n in sys.argv[1:]]"
        lines = subprocess.run(["python3", "-c", script] + list(KEYS_FROM_TMUX), check=True,
                               capture_output=True, text=True,
                               env=dict(os.environ, TERMINFO=folder)).stdout.splitlines()
        self.assertEqual(lines, ["%s %r" % (n, v) for n, v in KEYS_FROM_TMUX.items()])

    def test_ravelhost_prints_the_entry(self):
        # tmux's own keys are the entry's: only the comment that says so is
        # added.
        printed = subprocess.run([RAVELHOST, "terminfo", "--keys-of", "tmux-256color"], check=True,
                                 capture_output=True, text=True).stdout.splitlines(True)
        with open(SOURCE) as f:
            source = f.read().splitlines(True)
        comment = [
            "# Keys: those of tmux-256color (from its own description), as it sends them with\n",
            "# the keypad not enabled; a key it lacks is tmux's.\n"]
        # The comment stands just before the entry's first line, and the keys
        # with Shift, Ctrl or Alt that tmux has follow the entry's own lines.
        at = printed.index(comment[0])
        self.assertEqual(printed[at:at + 2], comment)
        added = printed[len(source) + 2:]
        self.assertEqual(printed[:at] + printed[at + 2:len(source) + 2], source)
        self.assertFalse(printed[at + 2].startswith("#"))
        modified = dict(re.findall(r"(\w+)=([^,]*),", "".join(added)))
        self.assertEqual((modified["kLFT"], modified["kRIT5"], modified["kf13"]),
                         (r"\E[1;2D", r"\E[1;5C", r"\E[1;2P"))
        # --size changes the size and the bounds of the cursor address alone.
        sized = subprocess.run([RAVELHOST, "terminfo", "--keys-of", "tmux-256color", "--size", "90x30"],
                               check=True, capture_output=True, text=True).stdout
        self.assertEqual(sized.replace("cols#90, lines#30,", "cols#80, lines#25,")
                         .replace("%{29}%>%t%{61}", "%{24}%>%t%{56}").replace("%{89}%>%t%{121}", "%{79}%>%t%{111}"),
                         "".join(printed))

    def test_a_name_that_is_not_a_terminal_name_adds_no_line(self):
        printed = subprocess.run([RAVELHOST, "terminfo", "--keys-of", "x\nkf1=bad"], check=True,
                                 capture_output=True, text=True).stdout
        self.assertNotIn("kf1=bad", printed)
        self.assertIn("# Keys: tmux's (no description of \"(not a terminal name)\" was found).\n",
                      printed)

    def test_the_keys_of_other_terminals_as_they_send_them(self):
        # Measured: xterm's Home and End are ESC [ H and ESC [ F without the
        # keypad enabled; rxvt-unicode's ESC [ 7 ~, ESC [ 8 ~, and F1-F4
        # ESC [ 11 ~ to ESC [ 14 ~.
        cases = {
            "xterm-256color": {"khome": "\\E[H", "kend": "\\E[F", "kcuu1": "\\E[A", "kf1": "\\EOP"},
            "rxvt-unicode-256color": {"khome": "\\E[7~", "kend": "\\E[8~", "kcuu1": "\\E[A",
                                      "kf1": "\\E[11~", "kf4": "\\E[14~"},
            "no-such-terminal": dict(KEYS_SOURCE_TMUX),
        }
        for term, keys in cases.items():
            with self.subTest(term=term):
                printed = subprocess.run([RAVELHOST, "terminfo", "--keys-of", term], check=True,
                                         capture_output=True, text=True).stdout
                found = dict(re.findall(r"\b(k\w+)=([^,]*),", printed))
                for name, value in keys.items():
                    self.assertEqual(found[name], value, name)


def terminfo_bytes(value):
    """A capability's value in terminfo source form as the bytes it stands for."""
    out, i = bytearray(), 0
    while i < len(value):
        if value.startswith("\\E", i):
            out += b"\x1b"
            i += 2
        elif value[i] == "^":
            out.append(0x7F if value[i + 1] == "?" else ord(value[i + 1]) & 0x1F)
            i += 2
        else:
            out.append(ord(value[i]))
            i += 1
    return bytes(out)


# The keys a host program reads from the entry, by capability, as tmux and
# xdotool name them.
ENTRY_KEYS = [
    ("kcuu1", "Up", "Up"), ("kcud1", "Down", "Down"), ("kcuf1", "Right", "Right"),
    ("kcub1", "Left", "Left"), ("khome", "Home", "Home"), ("kend", "End", "End"),
    ("kich1", "IC", "Insert"), ("kdch1", "DC", "Delete"), ("kpp", "PPage", "Prior"),
    ("knp", "NPage", "Next"), ("kbs", "BSpace", "BackSpace"), ("kcbt", "BTab", "shift+Tab"),
] + [("kf%d" % n, "F%d" % n, "F%d" % n) for n in range(1, 13)]


class KeysOfTheTerminal(TerminalTestCase):
    """ravelhost terminfo and ravelterm run in the same real terminal: the bytes
    each key sends through ravelterm are those the printed entry names."""

    def keys_arrive_as_the_entry_says(self, terminal):
        host = self.host()
        command = "%s terminfo > entry.src; %s 127.0.0.1 %d" % (
            shlex.quote(RAVELHOST), shlex.quote(RAVELTERM), host.port)
        if terminal == "tmux":
            window = self.pane([], command=command)
            type_key = lambda names: window.send_keys(names[0])  # noqa: E731
        else:
            window = self.x_terminal(terminal, command)
            type_key = lambda names: window.keys(names[1])  # noqa: E731
        conn = host.accept(timeout=10)
        # The screen is up once the terminal answers a cursor-address request.
        conn.send(ESC + b"?")
        conn.wait_received(b"\r")
        start = len(conn.received)
        with open(os.path.join(window.dir, "entry.src")) as f:
            printed = f.read()
        entry = dict(re.findall(r"\b(k\w+)=([^,]*),", printed))
        expected = b""
        for name, *names in ENTRY_KEYS:
            type_key(names)
            expected += terminfo_bytes(entry[name])
            wait_until(lambda: conn.received[start:] == expected, 5,
                       what="%s as %r, got %r" % (name, entry[name], conn.received[start:]))
        return printed

    def test_tmux(self):
        self.keys_arrive_as_the_entry_says("tmux")

    def test_xterm(self):
        printed = self.keys_arrive_as_the_entry_says("xterm")
        self.assertRegex(printed, r"khome=\\E\[H,")

    def test_rxvt_unicode(self):
        printed = self.keys_arrive_as_the_entry_says("rxvt-unicode")
        self.assertRegex(printed, r"khome=\\E\[7~,")


class DecodeLargeLogs(unittest.TestCase):
    def test_decode_streams_a_large_log_in_bounded_memory(self):
        # 20 MB of cursor requests: one event repeated, the worst case for a
        # decoder that keeps every event (it took 80 times the log).
        folder = tempfile.mkdtemp(prefix="ravelterm-decode-")
        self.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "requests.log")
        with open(log, "wb") as f:
            f.write(b"\x1b?" * (10 * 1000 * 1000) + b"end")
        # GNU time reports the decoder's own peak; a child forked from this
        # test would count the test's memory too.
        if not os.path.exists("/usr/bin/time"):
            self.skipTest("needs GNU time (Debian's time)")
        # A sanitizer build keeps freed memory in quarantine (up to 256 MB);
        # without it, the peak is the decoder's own.
        sanitizer = os.environ.get("ASAN_OPTIONS", "")
        decoded = subprocess.run(["/usr/bin/time", "-f", "%M", RAVELHOST, "decode", log],
                                 capture_output=True, text=True, timeout=120,
                                 env=dict(os.environ, ASAN_OPTIONS=(sanitizer + ":" if sanitizer else "")
                                          + "quarantine_size_mb=0"))
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        self.assertEqual(decoded.stdout, "read cursor address (x10000000)\ntext \"end\"\n")
        self.assertLess(int(decoded.stderr.split()[-1]), 50 * 1024, "peak RSS in KB")


class ReadmeTryOut(TerminalTestCase):
    def test_the_readme_try_out_works_as_written(self):
        # Typed into one shell as the README has them, so a guide that falls
        # behind the programs fails here. Only the port and the programs'
        # folder are changed.
        port = str(free_port())
        lines = [line.replace("2323", port) for line in readme_block("try-out")]
        self.assertEqual(len(lines), 3, lines)
        serve, terminal, end = lines
        pane = self.shell(serve)
        pane.wait_text("port " + port)
        pane.send_keys(terminal, "Enter")
        # bash's own prompt without a startup file: bash-5.2$ (or # for root).
        wait_until(lambda: re.search(r"^bash-[\d.]+[#$]", pane.text(), re.M),
                   what=lambda: "the host's prompt; screen is:\n" + pane.text())
        pane.send_keys("echo readme-$((6*7)) $TERM", "Enter")
        pane.wait_text("readme-42 ravelterm")
        self.assertNotIn("[?2004", pane.text())
        pane.send_keys("exit", "Enter")
        pane.wait_text("connection terminated")
        pane.send_keys(end, "Enter")
        pane.send_keys("wait; echo serve-ended", "Enter")
        pane.wait_text("\nserve-ended")


def sleep_in_foreground(seconds):
    """Whether a sleep of that many seconds runs as the foreground job of its
    terminal."""
    for pid, words in each_process():
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if words[:2] == [b"sleep", seconds.encode()] and fields[2] == fields[5]:
            return True
    return False


class SignalKeysForTheHost(TerminalTestCase):
    def test_the_readme_signal_keys_block_works_as_written(self):
        # Typed into one shell as the README has them: with intr, quit and
        # susp undefined, Ctrl-C and Ctrl-\ interrupt the host's program, and
        # the terminal's modes come back exactly. Only the port and the
        # programs' folder are changed.
        port = str(free_port())
        lines = [line.replace("2323", port) for line in readme_block("signal-keys")]
        self.assertEqual(len(lines), 6, lines)
        serve, save, undefine, terminal, restore, end = lines
        pane = self.shell("stty -g > before; echo saved")
        pane.wait_text("\nsaved")
        pane.send_keys(serve, "Enter")
        pane.wait_text("port " + port)
        for line in (save, undefine, terminal):
            pane.send_keys(line, "Enter")
        wait_until(lambda: re.search(r"^bash-[\d.]+[#$]", pane.text(), re.M),
                   what=lambda: "the host's prompt; screen is:\n" + pane.text())
        for key in ("C-c", "C-\\"):
            prompts = len(re.findall(r"bash-[\d.]+[#$]", pane.text()))
            pane.send_keys("sleep 30 && echo $((40 + 2))", "Enter")
            # The key is for sleep once it has the host's terminal.
            wait_until(lambda: sleep_in_foreground("30"), 10, what="sleep 30 in the foreground")
            pane.send_keys(key)
            wait_until(lambda: len(re.findall(r"bash-[\d.]+[#$]", pane.text())) > prompts,
                       what=lambda: "the prompt after %s:\n%s" % (key, pane.text()))
        # Interrupted, so the echo never ran.
        self.assertNotIn("42", pane.text())
        pane.send_keys("exit", "Enter")
        pane.wait_text("connection terminated")
        pane.send_keys(restore, "Enter", end, "Enter")
        pane.send_keys("stty -g > after; wait; echo restored", "Enter")
        pane.wait_text("\nrestored")
        with open(os.path.join(pane.dir, "before")) as f:
            before = f.read()
        with open(os.path.join(pane.dir, "after")) as f:
            self.assertEqual(f.read(), before)


class ServeFreePort(TerminalTestCase):
    def test_port_0_serves_on_the_free_port_it_names(self):
        # serve listens on the port the kernel picks, and names it.
        host = subprocess.Popen([RAVELHOST, "serve", "--port", "0", "--", "sh", "-c",
                                 "echo on-a-free-port; exec sleep 30"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_serve, host)
        port = re.search(r"on 127.0.0.1 port (\d+) ", host.stdout.readline()).group(1)
        pane = self.pane(["127.0.0.1", port])
        pane.wait_text("on-a-free-port")
        self.interrupt(pane)


class ServeEnds(TerminalTestCase):
    def test_serve_ends_its_programs_and_leaves_no_folder(self):
        port = free_port()
        token = "served-%d" % port

        # serve makes its folder in TMPDIR; a private one shows what is left.
        tmp = tempfile.mkdtemp(prefix="ravelterm-serve-tmp-")
        self.addCleanup(shutil.rmtree, tmp, True)

        def own_folders():
            return [name for name in os.listdir(tmp) if name.startswith("ravelhost-serve-")]
        host = subprocess.Popen([RAVELHOST, "serve", "--port", str(port), "--", "sh", "-c",
                                 "echo %s $$; exec sleep 300" % token],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=dict(os.environ, TMPDIR=tmp))
        self.addCleanup(stop_serve, host)
        self.assertIn("port %d" % port, host.stdout.readline())
        self.assertEqual(len(own_folders()), 1)  # its private description
        pane = self.pane(["127.0.0.1", str(port)])
        pane.wait_text(token)
        served = int(re.search(token + r" (\d+)", pane.text()).group(1))
        host.terminate()
        self.assertEqual(host.wait(5), 0)
        # The program's end closes the connection.
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.text().strip(), "connection terminated")
        self.assertIn(pane.process_state(served), ("", "Z"))
        self.assertEqual(own_folders(), [])


class RealPrograms(TerminalTestCase):
    """Each program runs twice on the same files at 80x25: on a pseudo-terminal
    host (socat's pty) with TERM=ravelterm, shown through ravelterm in one pane, and
    directly in a second pane. Their screens must match row for row."""

    def setUp(self):
        if not shutil.which("socat"):
            self.skipTest("needs socat")
        self.work = tempfile.mkdtemp(prefix="ravelterm-programs-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.terminfo = compiled_entry(self)
        home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(home, "tmp"))
        with open(os.path.join(home, ".inputrc"), "w") as f:
            f.write("set enable-bracketed-paste off\n")
        with open(os.path.join(self.work, "notes.txt"), "w") as f:
            f.write("".join("line %03d of the notes file\n" % i for i in range(1, 121)))
        for name in ("alpha", "beta", "gamma"):
            open(os.path.join(self.work, name), "w").close()
        # less warns of a "dumb" terminal without clear-to-end-of-screen, which
        # the emulation lacks; -d leaves the warning out, and less repaints.
        self.env = {"HOME": home, "TMPDIR": os.path.join(home, "tmp"), "LESSHISTFILE": "-",
                    "LESS": "-d",
                    "INPUTRC": os.path.join(home, ".inputrc"),
                    "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

    def program_command(self, program):
        return "cd %s && stty rows 25 cols 80 && exec %s" % (shlex.quote(self.work), program)

    def start(self, program):
        port = free_port()
        env = dict(os.environ, TERM="ravelterm", TERMINFO=self.terminfo, PS1=PROMPT, **self.env)
        inner = self.program_command(program)
        host = subprocess.Popen(
            ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
             "SYSTEM:%s,pty,setsid,ctty,stderr,sane" % inner],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(host.wait, 5)
        self.addCleanup(host.kill)
        through = self.pane(["127.0.0.1", str(port)])
        direct = self.pane([], env=self.env,
                           command="export PS1=%s; sh -c %s" % (shlex.quote(PROMPT), shlex.quote(inner)))
        return through, direct

    def start_served(self, program, mode):
        """The program behind ravelhost serve, and the same program in a pane
        with the locale serve gives it."""
        port = free_port()
        env = dict(os.environ, PS1=PROMPT, **self.env)
        host = subprocess.Popen(
            [RAVELHOST, "serve", "--port", str(port), "--", "sh", "-c",
             "cd %s && exec %s" % (shlex.quote(self.work), program)],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_serve, host)
        self.assertIn("port %d" % port, host.stdout.readline())
        through = self.pane(["127.0.0.1", str(port), "-e", mode])
        direct = self.pane([], env=dict(self.env, LANG="C", LC_ALL="C"),
                           command="export PS1=%s; sh -c %s" % (
                               shlex.quote(PROMPT), shlex.quote(self.program_command(program))))
        return through, direct

    def settled(self, pane):
        """The screen and cursor once they have stopped changing."""
        last = None
        for _ in range(40):
            now = ([row.rstrip() for row in pane.screen()], pane.cursor())
            if now == last:
                return now
            last = now
            time.sleep(0.15)
        return last

    def compare(self, program, steps, quit_keys=None, mode=None):
        through, direct = self.start_served(program, mode) if mode else self.start(program)
        for pane in (through, direct):
            wait_until(lambda: pane.text().strip(), what="the program's first screen")
        for keys in steps:
            for pane in (through, direct):
                if keys:
                    pane.send_keys(*keys)
            with self.subTest(program=program, keys=keys):
                expected = self.settled(direct)
                got = self.settled(through)
                differing = [i for i, (a, b) in enumerate(zip(got[0], expected[0])) if a != b]
                self.assertEqual(differing, [], "\n".join(got[0]) + "\n---\n" + "\n".join(expected[0]))
                self.assertEqual(got[1], expected[1])
        if quit_keys:
            # The program ends, and with it the host's side of the connection.
            through.send_keys(*quit_keys)
            self.assertEqual(through.wait_exit(), 0)
            self.assertEqual(through.text().strip(), "connection terminated")
            self.assertNormalModes(through)

    def test_bash(self):
        self.compare("bash --norc --noprofile -i", [
            (), ("echo hello", "Enter"), ("ls", "Enter"), ("clear", "Enter"),
            ("echo after clear", "Enter"), ("Up", "Left", "Left", "BSpace"), ("C-u",),
            ("reset", "Enter"),
        ], quit_keys=("exit", "Enter"))

    def test_bash_in_mode_none_keeps_every_line(self):
        # Every line a pseudo-terminal host sends ends in CR LF.
        self.compare("bash --norc --noprofile -i", [
            (), ("printf 'one\\ntwo\\nthree\\n'", "Enter"), ("seq 1 30", "Enter"),
            ("echo done", "Enter"),
        ], quit_keys=("exit", "Enter"), mode="none")

    def test_less(self):
        self.compare("less notes.txt", [
            (), ("NPage",), ("PPage",), ("/of the notes", "Enter"), ("Down",), ("End",),
            ("Home",),
        ], quit_keys=("q",))

    def test_vim(self):
        self.compare("vim -u NONE -i NONE -n notes.txt", [
            (), ("Down", "Down", "Right"), ("C-f",), ("i", "typed", "BSpace", "Escape"),
            ("Up",),
        ], quit_keys=(":q!", "Enter"))

    def test_nano(self):
        self.compare("nano --ignorercfiles notes.txt", [
            (), ("Down", "Down", "Right"), ("typed",), ("BSpace",), ("NPage",),
        ], quit_keys=("C-x", "n"))


def reverse_rows(capture):
    """The rows of a tmux capture (capture-pane -e) whose first character is
    drawn in reverse video; tmux does not repeat the SGR state at the start of
    each row, so the state is followed across rows."""
    rows, reverse = [], False
    for number, line in enumerate(capture):
        first = None
        for match in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b])", line):
            if match.group(2) is not None:
                if first is None and match.group(2) != " ":
                    first = reverse
                continue
            for code in (match.group(1) or "0").split(";"):
                if code in ("0", "27", ""):
                    reverse = False
                elif code == "7":
                    reverse = True
        if first:
            rows.append(number)
    return rows


class HostPrograms(TerminalTestCase):
    """Full-screen programs that read keys by their escape sequences, behind
    ravelhost serve, in tmux and in a real xterm: each key must arrive whole,
    or the program takes a lone Escape and acts on the rest."""

    def setUp(self):
        for program in ("socat", "htop", "top", "dialog", "mc"):
            if not shutil.which(program):
                self.skipTest("needs " + program)
        self.work = tempfile.mkdtemp(prefix="ravelterm-host-programs-")
        self.addCleanup(shutil.rmtree, self.work, True)
        home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(home, "tmp"))
        self.env = dict(os.environ, HOME=home, TMPDIR=os.path.join(home, "tmp"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))

    # TERM inside each terminal: the entry the host gets carries its keys.
    TERMS = {"tmux": "screen", "xterm": "xterm", "direct": "screen"}

    def serve(self, command, kind):
        """command: a shell command line run in the work folder for every
        connection, for a terminal of this kind. Returns the port."""
        port = free_port()
        host = subprocess.Popen(
            [RAVELHOST, "serve", "--port", str(port), "--size", "80x25", "--keys-of", self.TERMS[kind],
             "--", "sh", "-c", "cd %s && %s" % (shlex.quote(self.work), command)],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_serve, host)
        self.assertIn("port %d" % port, host.stdout.readline())
        return port

    def terminal(self, kind, port):
        """ravelterm against the port, in a tmux pane or a real xterm; returns
        the window and a function that types keys (tmux's names, xdotool's)."""
        if kind == "tmux":
            window = self.pane(["127.0.0.1", str(port), "-l", "session.log"])
            return window, lambda tmux_key, x_key: window.send_keys(tmux_key)
        command = "%s 127.0.0.1 %d -l session.log" % (shlex.quote(RAVELTERM), port)
        window = self.x_terminal("xterm", command)
        return window, lambda tmux_key, x_key: window.keys(x_key)

    def log(self, window):
        """What the host sent so far; nothing before the terminal made its log."""
        try:
            with open(os.path.join(window.dir, "session.log"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def sleepers(self):
        """Three processes of the test's own, the only ones htop and top are
        shown (both can renice and kill from their keys)."""
        processes = [subprocess.Popen(["sleep", "300"]) for _ in range(3)]
        for p in processes:
            self.addCleanup(p.wait)
            self.addCleanup(p.kill)
        return [p.pid for p in processes]

    def watching(self, program, kind, shown):
        """htop or top behind serve, shown only the test's own sleepers, in a
        terminal of kind. Returns the sleepers, the window and its key press
        once the program's list (with shown in it) has come."""
        pids = self.sleepers()
        port = self.serve("exec %s -p %s" % (program, ",".join(map(str, pids))), kind)
        window, press = self.terminal(kind, port)
        wait_until(lambda: shown in self.log(window), 10, what="%s's list" % program)
        return pids, window, press

    @staticmethod
    def nice(pid):
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[16])

    def test_htop_arrows_move_the_selection_and_renice_nothing(self):
        for kind in ("tmux", "xterm"):
            with self.subTest(terminal=kind):
                pids, window, press = self.watching("htop", kind, b"sleep 300")
                # Read as ESC and "[", each press would be htop's "nice +".
                moves = [("Down", "Down"), ("End", "End"), ("Up", "Up"), ("Home", "Home"),
                         ("NPage", "Next"), ("PPage", "Prior"), ("Down", "Down")]
                expected_rows = [1, 2, 1, 0, 2, 0, 1]
                for (tmux_key, x_key), row in zip(moves, expected_rows):
                    press(tmux_key, x_key)
                    if kind == "tmux":
                        def selected():
                            screen = window.screen(attributes=True)
                            listed = [i for i, line in enumerate(screen)
                                      if re.match(r"\s*\d+ ", line.split("m")[-1] if "\x1b" in line
                                                  else line)]
                            chosen = [i for i in reverse_rows(screen) if i in listed]
                            return chosen and listed.index(chosen[0]) == row
                        wait_until(selected, 5, what="row %d selected after %s" % (row, tmux_key))
                press("q", "q")
                self.assertEqual(window.wait_exit(10), 0)
                # htop has taken every key by the time it ends.
                self.assertEqual([self.nice(pid) for pid in pids], [0, 0, 0])

    def test_top_takes_the_arrow_keys(self):
        for kind in ("tmux", "xterm"):
            with self.subTest(terminal=kind):
                pids, window, press = self.watching("top", kind, b"sleep")
                for tmux_key, x_key in (("Up", "Up"), ("Down", "Down"), ("Left", "Left"),
                                        ("Right", "Right"), ("Home", "Home"), ("End", "End"),
                                        ("PPage", "Prior"), ("NPage", "Next")):
                    press(tmux_key, x_key)
                    # At a user's pace: top takes one key a read, and keys
                    # pressed faster than it reads arrive together, directly
                    # as through the terminal.
                    time.sleep(0.1)
                # A marker after the keys: top's own help screen.
                press("h", "h")
                wait_until(lambda: b"Help for Interactive Commands" in self.log(window), 10,
                           what="top's help")
                self.assertNotIn(b"Unknown command", self.log(window))
                # The first q leaves the help (top draws its list again), the
                # second ends top; pressed together they would reach top as
                # one read, which it does not take as a key.
                listed = self.log(window).count(b"COMMAND")
                press("q", "q")
                wait_until(lambda: self.log(window).count(b"COMMAND") > listed, 10,
                           what="top's list again")
                press("q", "q")
                self.assertEqual(window.wait_exit(10), 0)
                self.assertEqual([self.nice(pid) for pid in pids], [0, 0, 0])

    def test_dialog_menu_home_end_and_arrows_select(self):
        menu = ("dialog --menu Pick 12 40 4 a Alpha b Beta c Gamma d Delta 2> choice; "
                "echo $? > status")
        for kind in ("tmux", "xterm", "direct"):
            with self.subTest(terminal=kind):
                for name in ("choice", "status"):
                    if os.path.exists(os.path.join(self.work, name)):
                        os.remove(os.path.join(self.work, name))
                if kind == "direct":
                    # The same program run directly in a pane, for the same
                    # outcome.
                    window = self.pane([], command="cd %s && %s" % (shlex.quote(self.work), menu),
                                       env={"LANG": "C", "LC_ALL": "C", "HOME": self.env["HOME"]})
                    press = lambda tmux_key, x_key: window.send_keys(tmux_key)  # noqa: E731
                    wait_until(lambda: "Delta" in window.text(), 10, what="the menu")
                else:
                    port = self.serve(menu, kind)
                    window, press = self.terminal(kind, port)
                    wait_until(lambda: b"Delta" in self.log(window), 10, what="the menu")
                for tmux_key, x_key in (("End", "End"), ("Home", "Home"), ("Down", "Down"),
                                        ("Down", "Down"), ("End", "End"), ("Up", "Up")):
                    press(tmux_key, x_key)
                press("Enter", "Return")
                status = os.path.join(self.work, "status")
                wait_until(lambda: os.path.exists(status) and os.path.getsize(status), 10,
                           what="dialog to end")
                with open(status) as f:
                    self.assertEqual(f.read().strip(), "0")
                with open(os.path.join(self.work, "choice")) as f:
                    self.assertEqual(f.read().strip(), "c")

    def test_mc_f10_quits(self):
        for kind in ("tmux", "xterm"):
            with self.subTest(terminal=kind):
                port = self.serve("exec mc -u --nocolor", kind)
                window, press = self.terminal(kind, port)
                wait_until(lambda: b"Quit" in self.log(window), 10, what="mc's key bar")
                press("F10", "F10")
                self.assertEqual(window.wait_exit(10), 0)


class TelnetHost(TerminalTestCase):
    def test_a_telnet_server_is_reached_through_a_telnet_client_behind_serve(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: telnetd's login works only as root")
        # A raw connection to a telnet server would show its option
        # negotiation as bytes and never see the login prompt; a telnet client
        # on serve's pseudo-terminal speaks the protocol for ravelterm.
        telnetd = "/usr/sbin/telnetd"
        if not (os.access(telnetd, os.X_OK) and shutil.which("telnet") and shutil.which("socat")):
            self.skipTest("needs inetutils-telnetd, a telnet client and socat")
        # The test's own super server: one connection, handed to telnetd.
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        servers = []

        def accept_one():
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            servers.append(subprocess.Popen([telnetd], stdin=conn, stdout=conn, stderr=conn,
                                            start_new_session=True))
            conn.close()
        threading.Thread(target=accept_one, daemon=True).start()

        def stop_servers():
            for server in servers:
                kill_held(held([server.pid] + descendants(server.pid)))
                server.wait(5)
        self.addCleanup(stop_servers)
        port = free_port()
        host = subprocess.Popen([RAVELHOST, "serve", "--port", str(port), "--term", "ravelterm", "--",
                                 "telnet", "127.0.0.1", str(listener.getsockname()[1])],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_serve, host)
        self.assertIn("port %d" % port, host.stdout.readline())
        pane = self.pane(["127.0.0.1", str(port)])
        pane.wait_text("login:", timeout=15)
        self.assertNotIn("\u00ff", pane.text())  # no negotiation bytes drawn
        self.interrupt(pane)
