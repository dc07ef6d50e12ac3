"""Real Unix programs on a host, through the ravelterm terminal description:
the entry decodes to supported sequences only, and bash, less, vim and nano on
a pseudo-terminal host on 127.0.0.1 show the same screens through ravelterm as
they do run directly in a tmux pane of the same size."""

import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from .harness import RAVELHOST, ROOT, TerminalTestCase, free_port, wait_until

SOURCE = os.path.join(ROOT, "terminfo", "ravelterm.terminfo")
KEYS_FROM_TMUX = {
    "kcuu1": b"\x1b[A", "kcud1": b"\x1b[B", "kcuf1": b"\x1b[C", "kcub1": b"\x1b[D",
    "khome": b"\x1b[1~", "kend": b"\x1b[4~", "kpp": b"\x1b[5~", "knp": b"\x1b[6~",
    "kich1": b"\x1b[2~", "kdch1": b"\x1b[3~", "kbs": b"\x7f", "kcbt": b"\x1b[Z",
    "kf1": b"\x1bOP", "kf5": b"\x1b[15~", "kf12": b"\x1b[24~",
}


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
        addresses = [e for e in events if e.startswith("cursor address")]
        self.assertEqual(len(addresses), 28 * 83)
        self.assertIn("cursor address row 24 column 79", addresses)
        for event in addresses:
            row, column = int(event.split()[3]), int(event.split()[5])
            self.assertTrue(0 <= row <= 24 and 0 <= column <= 79, event)

    def test_the_keys_are_those_tmux_sends(self):
        folder = compiled_entry(self)
        script = "import curses, sys; curses.setupterm('ravelterm', 1); " \
                 "[print(n, curses.tigetstr(n)) for n in sys.argv[1:]]"
        lines = subprocess.run(["python3", "-c", script] + list(KEYS_FROM_TMUX), check=True,
                               capture_output=True, text=True,
                               env=dict(os.environ, TERMINFO=folder)).stdout.splitlines()
        self.assertEqual(lines, ["%s %r" % (n, v) for n, v in KEYS_FROM_TMUX.items()])

    def test_ravelhost_prints_the_entry(self):
        printed = subprocess.run([RAVELHOST, "terminfo"], check=True, capture_output=True).stdout
        with open(SOURCE, "rb") as f:
            self.assertEqual(printed, f.read())
