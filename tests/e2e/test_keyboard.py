"""The Wyse-50 keyboard (RAVELTERM_KEYBOARD=wy50): every key of the table
reaches a host on 127.0.0.1 as a Wyse-50 sends it, typed into tmux, xterm
and rxvt-unicode, in normal and in application cursor mode; a curses program
served with the Wyse-50 entry decodes them; the system's own wy50 entry names
the same bytes; without the variable, and in mode none, keys go as typed."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from .harness import RAVELTERM, TerminalTestCase, wait_until
from .test_serve_access import Serve

# Each row: the key, its tmux name, its xdotool name, what the host gets,
# and the capability of the system's wy50 description for those bytes.
ROWS = [
    ("Up", "Up", "Up", b"\x0b", "kcuu1"),
    ("Down", "Down", "Down", b"\n", "kcud1"),
    ("Left", "Left", "Left", b"\b", "kcub1"),
    ("Right", "Right", "Right", b"\x0c", "kcuf1"),
    ("Ctrl-Up", "C-Up", "ctrl+Up", b"\x0b", "kcuu1"),
    ("Shift-Left", "S-Left", "shift+Left", b"\b", "kcub1"),
    ("Home", "Home", "Home", b"\x1e", "khome"),
    ("Shift-Home", "S-Home", "shift+Home", b"\x1b{", "kHOM"),
    ("End", "End", "End", b"\x1bT", "kel"),
    ("Shift-End", "S-End", "shift+End", b"\x1bY", "ked"),
    ("Page Up", "PPage", "Prior", b"\x1bJ", "kpp"),
    ("Page Down", "NPage", "Next", b"\x1bK", "knp"),
    ("Insert", "IC", "Insert", b"\x1bQ", "kich1"),
    ("Shift-Insert", "S-IC", "shift+Insert", b"\x1bE", "kil1"),
    ("Delete", "DC", "Delete", b"\x1bW", "kdch1"),
    ("Shift-Delete", "S-DC", "shift+Delete", b"\x1bR", "kdl1"),
    ("Ctrl-Delete", "C-DC", "ctrl+Delete", b"\x1bR", "kdl1"),
    ("Backspace", "BSpace", "BackSpace", b"\b", "kbs"),
    ("Tab", "Tab", "Tab", b"\t", None),
    ("Shift-Tab", "BTab", "shift+Tab", b"\x1bI", "kcbt"),
    ("Enter", "Enter", "Return", b"\r", None),
    ("keypad Enter", "KPEnter", "KP_Enter", b"\r", None),
    ("Ctrl-J", "C-j", "ctrl+j", b"\n", None),
    ("F1", "F1", "F1", b"\x01@\r", "kf1"),
    ("F5", "F5", "F5", b"\x01D\r", "kf5"),
    ("F12", "F12", "F12", b"\x01K\r", "kf12"),
    ("Shift-F1", "S-F1", "shift+F1", b"\x01`\r", "kF1"),
    ("Shift-F3", "S-F3", "shift+F3", b"\x01b\r", "kF3"),
    ("Shift-F10", "S-F10", "shift+F10", b"\x01i\r", "kF10"),
    ("Shift-F12", "S-F12", "shift+F12", b"\x01k\r", "kF12"),
    ("Ctrl-F1", "C-F1", "ctrl+F1", b"\x01L\r", "kf13"),
    ("Ctrl-F4", "C-F4", "ctrl+F4", b"\x01O\r", "kf16"),
    ("Ctrl-Shift-F1", "C-S-F1", "ctrl+shift+F1", b"\x01l\r", "kF13"),
    ("Ctrl-Shift-F4", "C-S-F4", "ctrl+shift+F4", b"\x01o\r", "kF16"),
    ("Alt-Up", "M-Up", "alt+Up", b"\x0b", "kcuu1"),
    ("Alt-F1, no such key", "M-F1", "alt+F1", b"", None),
    ("keypad 5", "KP5", "KP_5", b"5", None),
    ("keypad +", "KP+", "KP_Add", b"+", None),
    ("Esc", "Escape", "Escape", b"\x1b", None),
    ("Alt-x", "M-x", "alt+x", b"\x1bx", None),
    ("Ctrl-F12, no such key", "C-F12", "ctrl+F12", b"", None),
    ("Ctrl-A", "C-a", "ctrl+a", b"\x01", None),
]

# What a terminal sends otherwise for these keys, where its defaults differ:
# tmux sends the keypad's Enter as LF (Ctrl-J) in the keypad's normal mode;
# xterm and rxvt-unicode paste on Shift-Insert; xterm sends Alt-x as one 8-bit
# byte and keeps the keypad's Enter and operators for its numeric mode under
# Xvfb; rxvt-unicode sends Shift-F1 as its F11 and Ctrl-F12 as its
# Ctrl-Shift-F2.
NOT_IN = {
    ("tmux", "normal"): {"keypad Enter"},
    ("tmux", "application"): set(),
    ("xterm", "normal"): {"Shift-Insert", "Alt-x", "keypad Enter", "keypad 5", "keypad +"},
    ("rxvt-unicode", "normal"): {"Shift-Insert", "Shift-F1", "keypad 5", "keypad +",
                                 "keypad Enter", "Ctrl-F12, no such key"},
}
NOT_IN[("xterm", "application")] = NOT_IN[("xterm", "normal")]
NOT_IN[("rxvt-unicode", "application")] = NOT_IN[("rxvt-unicode", "normal")]

# The keypad and the cursor keys in application mode, as a program on the
# user's terminal may have left them; and in normal mode.
MODES = {"normal": "", "application": "printf '\\033[?1h\\033='; "}
MARK = b"~"


def system_wy50():
    """The key strings of the system's own wy50 description, by capability."""
    script = ("import curses, os, sys\n"
              "curses.setupterm('wy50', os.open('/dev/null', os.O_WRONLY))\n"
              "for name in sys.argv[1:]:\n"
              "    value = curses.tigetstr(name)\n"
              "    print(name, (value or b'').hex())\n")
    names = sorted({row[4] for row in ROWS if row[4]})
    done = subprocess.run([sys.executable, "-c", script] + names, capture_output=True, text=True,
                          timeout=10)
    if done.returncode != 0:
        return None
    return {name: bytes.fromhex(value) for name, _, value in
            (line.partition(" ") for line in done.stdout.splitlines())}


def assert_refused(test, variable, value, line):
    """ravelterm run with variable=value ends at once with status 1 and line,
    before anything is opened (its log never made)."""
    folder = tempfile.mkdtemp(prefix="ravelterm-refused-")
    test.addCleanup(shutil.rmtree, folder, True)
    log = os.path.join(folder, "never.log")
    done = subprocess.run([RAVELTERM, "127.0.0.1", "1", "-l", log],
                          env=dict(os.environ, **{variable: value}),
                          capture_output=True, text=True, timeout=10)
    test.assertEqual(done.returncode, 1)
    test.assertEqual(done.stdout, line)
    test.assertEqual(os.listdir(folder), [])


class Wyse50Keyboard(TerminalTestCase):
    def type_every_row(self, send, conn, rows):
        """Types each row's key and then the mark; the host must get the
        row's bytes and the mark, in order, and nothing else."""
        expected = b""
        for name, tmux_name, x_name, sends, _ in rows:
            send(tmux_name, x_name)
            send("~", "asciitilde")
            expected += sends + MARK
            wait_until(lambda: conn.received == expected, 5,
                       what=lambda: "%s: %r, the host has %r" % (name, expected[-12:],
                                                                   conn.received[-12:]))

    def test_every_key_in_tmux_in_both_cursor_modes(self):
        for term in ("tmux-256color", "screen"):
            for mode, prepare in MODES.items():
                with self.subTest(term=term, mode=mode):
                    host = self.host()
                    pane = self.pane([], command="%sTERM=%s RAVELTERM_KEYBOARD=wy50 %s 127.0.0.1 %d"
                                     % (prepare, term, RAVELTERM, host.port))
                    conn = host.accept()
                    conn.wait_screen(pane)
                    rows = [row for row in ROWS if row[0] not in NOT_IN[("tmux", mode)]]
                    self.type_every_row(lambda key, _: pane.send_keys(key), conn, rows)
                    self.interrupt(pane)
                    self.assertNormalModes(pane)
                    self.assertIn("icrnl", pane.stty().split())

    def test_every_key_in_xterm_and_rxvt_unicode(self):
        for terminal in ("xterm", "rxvt-unicode"):
            for mode, prepare in MODES.items():
                with self.subTest(terminal=terminal, mode=mode):
                    host = self.host()
                    window = self.x_terminal(terminal, "%sRAVELTERM_KEYBOARD=wy50 %s 127.0.0.1 %d"
                                             % (prepare, RAVELTERM, host.port))
                    conn = host.accept(timeout=10)
                    rows = [row for row in ROWS if row[0] not in NOT_IN[(terminal, mode)]]
                    self.type_every_row(lambda _, key: window.keys(key), conn, rows)

    def test_a_served_curses_program_decodes_the_keys_through_the_entry(self):
        # serve writes the Wyse-50 keys into the entry when the variable is
        # set for it too, and curses on the host reads each key by name.
        program = ("import curses\n"
                   "def main(screen):\n"
                   "    screen.keypad(True)\n"
                   "    screen.addstr(0, 0, 'ready')\n"
                   "    names = []\n"
                   "    while True:\n"
                   "        key = screen.getch()\n"
                   "        if key == ord('q'):\n"
                   "            return\n"
                   "        names.append(curses.keyname(key).decode())\n"
                   "        screen.addstr(1, 0, ' '.join(names))\n"
                   "        screen.refresh()\n"
                   "curses.wrapper(main)\n")
        serve = Serve(self, "--", sys.executable, "-c", program,
                      env={"RAVELTERM_KEYBOARD": "wy50"})
        pane = self.pane(["127.0.0.1", str(serve.port)], env={"RAVELTERM_KEYBOARD": "wy50"})
        pane.wait_text("ready")
        pane.send_keys("Up", "Home", "NPage", "DC", "BTab", "F1", "S-F1")
        pane.wait_text("KEY_UP KEY_HOME KEY_NPAGE KEY_DC KEY_BTAB KEY_F(1) KEY_F(13)")
        pane.send_keys("q")
        self.assertEqual(pane.wait_exit(), 0)
        # serve says at start who these keys are for.
        serve.wait_line("RAVELTERM_KEYBOARD=wy50: the entry names the Wyse-50's keys, which are "
                        "for Wyse-50 applications")

    def test_serve_says_who_the_keys_are_for_only_when_they_are_the_wyse_50s(self):
        for env, args, said in (({}, [], False), ({"RAVELTERM_KEYBOARD": "wy50"}, [], True),
                                ({"RAVELTERM_KEYBOARD": "wy50"}, ["--keys-of", "xterm"], False)):
            with self.subTest(env=env, args=args):
                serve = Serve(self, *args, "--", "true", env=env)
                serve.end()
                self.assertEqual(any("for Wyse-50 applications" in line for line in serve.lines),
                                 said, serve.lines)

    def test_the_system_wy50_entry_names_what_the_host_gets(self):
        wy50 = system_wy50()
        if not wy50:
            self.skipTest("needs ncurses' wy50 description and Python's curses")
        for name, _, _, sends, capability in ROWS:
            if capability:
                with self.subTest(name):
                    self.assertEqual(wy50[capability], sends)

    def test_a_lone_escape_waits_and_a_key_in_two_pieces_is_one_key(self):
        host = self.host()
        pane = self.pane([], command="RAVELTERM_KEYBOARD=wy50 %s 127.0.0.1 %d" % (RAVELTERM, host.port))
        conn = host.accept()
        conn.wait_screen(pane)
        # ESC, then the rest of Up 20 ms later, as two writes of the terminal.
        pane.send_keys("-H", "1b")
        pane.send_keys("[A")
        conn.wait_received(b"\x0b")
        pane.send_keys("Escape")
        conn.wait_received(b"\x0b\x1b")
        self.assertEqual(conn.received, b"\x0b\x1b")
        self.interrupt(pane)

    def test_without_the_variable_and_in_mode_none_keys_go_as_typed(self):
        cases = (("unset", {}, []), ("empty", {"RAVELTERM_KEYBOARD": ""}, []),
                 ("mode none", {"RAVELTERM_KEYBOARD": "wy50"}, ["-e", "none"]))
        for name, env, options in cases:
            with self.subTest(name):
                host = self.host()
                pane = self.pane(["127.0.0.1", str(host.port)] + options, env=env)
                conn = host.accept()
                conn.wait_screen(pane)
                pane.send_keys("Up", "Home", "F1", "BSpace", "C-j")
                conn.wait_received(b"\x1b[A\x1b[1~\x1bOP\x7f\r")
                self.interrupt(pane)

    def test_a_value_it_does_not_take_is_refused_before_anything(self):
        assert_refused(self, "RAVELTERM_KEYBOARD", "vt100",
                       "RAVELTERM_KEYBOARD=vt100 is not a keyboard: it takes wy50 "
                       "(the Wyse-50 keyboard), or nothing for the keys as typed\n")


if __name__ == "__main__":
    unittest.main()
