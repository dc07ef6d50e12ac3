"""Real programs through the whole Wyse-50 screen (RAVELTERM_SCREEN=wy50),
served with ncurses' wy50 and wy50-mc entries and with serve's own entry
written for the mode: each runs to its end with the connection up, and with
wy50 and serve's entry its last screen equals the same program's run
directly in a tmux pane of the same size (highlighted where that one is
reverse or standout).

wy50-mc's screens are not compared: through it ncurses draws boxes in ASCII
(its smacs takes a cell), and it sends sgr0, an attribute cell, where it
counts none, so labels after one stand a column to the right; a Wyse-50
does the same with those bytes."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from .harness import TerminalTestCase, wait_until
from .test_serve_access import Serve

ROWS = 24
# Keys and the Wyse-50 keyboard: the entries name the Wyse-50's own keys.
MODE = {"RAVELTERM_SCREEN": "wy50", "RAVELTERM_KEYBOARD": "wy50"}

CURSES = ("import curses\n"
          "def main(screen):\n"
          "    window = curses.newwin(6, 30, 2, 4)\n"
          "    window.box()\n"
          "    window.addstr(2, 2, 'inside the box')\n"
          "    screen.refresh()\n"
          "    window.refresh()\n"
          "    screen.addstr(10, 0, 'standout', curses.A_STANDOUT)\n"
          "    screen.addstr(10, 12, 'reverse', curses.A_REVERSE)\n"
          "    screen.addstr(10, 22, 'plain')\n"
          "    screen.addstr(12, 0, 'CURSES-DRAWN')\n"
          "    screen.refresh()\n"
          "    screen.getch()\n"
          "curses.wrapper(main)\n")

# name, command, the steps (keys, then a text both screens show after them),
# the last screen's marker, the keys that end it, and whether the screen
# shows figures that change from run to run.
PROGRAMS = [
    ("vim", ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "numbers.txt"],
     [((), "numbers.txt"), (("i", "inserted ", "Escape"), "inserted 1"),
      (("v", "l", "l"), "VISUAL"), (("Escape", ":split", "Enter"), "numbers.txt")],
     "inserted 1", (":qa!", "Enter"), False),
    ("nano", ["nano", "--ignorercfiles", "numbers.txt"],
     [((), "GNU nano"), (("typed ",), "typed 1")], "typed 1", ("C-x", "n"), False),
    ("less", ["less", "numbers.txt"],
     [((), "numbers.txt"), (("/", "50", "Enter"), "50")], "50", ("q",), False),
    ("mc", ["mc", "--nosubshell", "--nocolor"], [((), "Left")], "Quit", ("F10",), False),
    ("dialog menu", ["dialog", "--no-shadow", "--menu", "Choose", "15", "40", "5", "a", "one", "b", "two"],
     [((), "Choose"), (("Down",), "two")], "Cancel", ("Escape",), False),
    ("dialog checklist",
     ["dialog", "--no-shadow", "--checklist", "Pick", "15", "40", "5", "a", "one", "off", "b", "two", "on"],
     [((), "Pick"), (("space",), "[*] a")], "Cancel", ("Escape",), False),
    ("whiptail", ["whiptail", "--menu", "Choose", "15", "40", "5", "a", "one", "b", "two"],
     [((), "Choose")], "<Cancel>", ("Escape",), False),
    ("python curses", [sys.executable, "-c", CURSES], [((), "CURSES-DRAWN")], "CURSES-DRAWN",
     ("q",), False),
    ("bash", ["bash", "--noprofile", "--norc", "-i"],
     # Ctrl-B, not Left: the Wyse-50's Left is ^H, Backspace to readline.
     [((), "bash-"), (("echo helo world",) + ("C-b",) * 7 + ("l", "Enter"), "hello world")],
     "hello world", ("exit", "Enter"), False),
    ("htop", ["htop", "-p", "{sleeper}"], [((), "sleep")], "F10Quit", ("F10",), True),
    ("tput init and reset", ["sh", "-c", "tput init; tput reset; echo RESET-DONE; exec sleep 60"],
     [((), "RESET-DONE")], "RESET-DONE", (), False),
]


def figures_masked(rows):
    # Figures and the meters' bars change from one moment to the next; a
    # terminal without colours gets bars of other signs (* @ in place of
    # coloured |) and the sort column's mark in ASCII.
    return [re.sub(r"CPU%.MEM%", "CPU% MEM%", re.sub(r"[0-9|*@]", "#", row)) for row in rows]


class WholeScreenPrograms(TerminalTestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ravelterm-wy50-programs-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # The process htop shows: one the test started.
        self.sleeper = subprocess.Popen(["sleep", "300"])
        self.addCleanup(self.sleeper.wait)
        self.addCleanup(self.sleeper.kill)
        self.file = os.path.join(self.folder, "numbers.txt")
        with open(self.file, "w") as f:
            f.write("".join("%d\n" % n for n in range(1, 101)))

    def entries(self):
        """The entries served, by name: ncurses' own where this machine has
        them, and serve's own (None) written with the mode."""
        have = [term for term in ("wy50", "wy50-mc")
                if subprocess.run(["infocmp", term], capture_output=True).returncode == 0]
        return have + [None]

    def run_both(self, command, term, steps, keys_env, compared):
        command = [word.replace("{sleeper}", str(self.sleeper.pid)) for word in command]
        env = {"HOME": self.folder}
        # Both run in the folder that holds the file.
        served = Serve(self, "--size", "80x%d" % ROWS, *(["--term", term] if term else []),
                       "--", "sh", "-c", 'cd "$HOME" && exec "$@"', "sh", *command,
                       env=dict(env, **keys_env))
        ravel = self.pane(["127.0.0.1", str(served.port), "-w", "80", "-h", str(ROWS)],
                          env=dict(MODE, **env))
        direct = self.pane([], lines=ROWS, env=env, before="cd %s" % self.folder,
                           command=" ".join(shlex.quote(word) for word in command))
        for keys, shown in steps:
            for pane in (ravel, direct):
                if keys:
                    pane.send_keys(*keys)
                if compared or pane is direct:
                    pane.wait_text(shown, 10)
        return ravel, direct

    def assert_same_screen(self, ravel, direct, masked):
        def rows(pane):
            shown = [row.rstrip() for row in pane.screen()[:ROWS]]
            return figures_masked(shown) if masked else shown

        wait_until(lambda: rows(ravel) == rows(direct), 10,
                   what=lambda: "the same screen:\n%s\n---- directly:\n%s" % (
                       "\n".join(rows(ravel)), "\n".join(rows(direct))))
        # Highlighted where the direct run is reverse or standout.
        for row, (a, b) in enumerate(zip(ravel.screen(attributes=True)[:ROWS],
                                         direct.screen(attributes=True)[:ROWS])):
            if "\x1b[7m" in b:
                self.assertIn("\x1b[7m", a, "row %d is highlighted directly" % row)

    def test_each_program_keeps_its_connection_and_draws_its_direct_screen(self):
        for name, command, steps, marker, ending, masked in PROGRAMS:
            if not shutil.which(command[0]):
                with self.subTest(program=name):
                    self.skipTest("needs %s (scripts/install-deps installs it)" % command[0])
            for term in self.entries():
                with self.subTest(program=name, entry=term or "serve's own"):
                    keys_env = MODE if term is None else {}
                    compared = term != "wy50-mc"
                    ravel, direct = self.run_both(command, term, steps, keys_env, compared)
                    direct.wait_text(marker, 10)
                    if compared:
                        self.assert_same_screen(ravel, direct, masked)
                    self.assertTrue(ravel.running())
                    if ending:
                        ravel.send_keys(*ending)
                        self.assertEqual(ravel.wait_exit(10), 0)
                        self.assertIn("connection terminated", ravel.text())


if __name__ == "__main__":
    unittest.main()
