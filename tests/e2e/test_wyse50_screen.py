"""The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50): a program that draws
through ncurses' own wy50 entry keeps its connection, where the default set
ends it; a value the variable does not take is refused before anything."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from .harness import (TerminalTestCase, each_process, held, kill_held, peak_rss_kb,
                      wait_until)
from .test_keyboard import assert_refused
from .test_serve_access import Serve

# What programs send through the wy50 entry at their first screens: the
# cursor off and on, standout and sgr0 (write-protect), insert mode, the
# entry's initialisation, a flash and a box in graphics.
PROGRAM = ["--", "sh", "-c",
           "tput is1; tput is2; tput civis; tput smso; printf standout; tput sgr0; tput smir; "
           "tput rmir; tput cnorm; tput flash; tput smacs; printf 'lqk'; tput rmacs; tput il1; "
           "tput ri; tput cbt; tput hts; tput tbc; echo; echo DRAWN-WHOLE; exec sleep 30"]


def read_file(path):
    """What a file holds, or None while there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class WholeScreen(TerminalTestCase):
    def test_a_program_through_the_wy50_entry_keeps_its_connection(self):
        if subprocess.run(["infocmp", "wy50"], capture_output=True).returncode != 0:
            self.skipTest("needs ncurses' wy50 description (ncurses-base)")
        serve = Serve(self, "--term", "wy50", *PROGRAM)
        pane = self.pane(["127.0.0.1", str(serve.port), "-w", "80", "-h", "24"],
                         env={"RAVELTERM_SCREEN": "wy50"})
        pane.wait_text("DRAWN-WHOLE")
        self.assertIn("standout", pane.text())
        self.assertTrue(pane.running())
        self.interrupt(pane)
        # The default set ends the connection at the first sequence it lacks.
        default = self.pane(["127.0.0.1", str(serve.port), "-w", "80", "-h", "24"])
        self.assertEqual(default.wait_exit(), 0)
        self.assertIn("(false failed)\nconnection terminated", default.text())
        self.assertNotIn("DRAWN-WHOLE", default.text())

    def test_real_programs_through_the_wy50_entry_draw_their_screens(self):
        if subprocess.run(["infocmp", "wy50"], capture_output=True).returncode != 0:
            self.skipTest("needs ncurses' wy50 description (ncurses-base)")
        folder = tempfile.mkdtemp(prefix="ravelterm-screen-programs-")
        self.addCleanup(shutil.rmtree, folder, True)
        text = os.path.join(folder, "numbers.txt")
        with open(text, "w") as f:
            f.write("".join("%d\n" % n for n in range(1, 101)))
        programs = [
            # nano's title on row 0 (written to the last column and backed up
            # over with BS, the entry's bw), its two rows of keys at the
            # bottom (addressed through ll, home and up).
            ("nano", ["nano", "--ignorercfiles", text],
             {0: "  GNU nano", 22: "^G Help      ^O Write Out", 23: "^X Exit      ^R Read File"}),
            ("less", ["less", text], {0: "1", 22: "23", 23: text}),
            ("dialog", ["dialog", "--menu", "Choose", "15", "40", "5", "a", "one", "b", "two"],
             {4: " " * 20 + "\u250c" + "\u2500" * 38 + "\u2510",
              6: " " * 20 + "\u2502 \u250c" + "\u2500" * 34 + "\u2510 \u2502"}),
        ]
        for name, command, rows in programs:
            if not shutil.which(command[0]):
                continue
            with self.subTest(name):
                serve = Serve(self, "--size", "80x24", "--term", "wy50", "--", *command,
                              env={"HOME": folder})
                pane = self.pane(["127.0.0.1", str(serve.port), "-w", "80", "-h", "24"],
                                 env={"RAVELTERM_SCREEN": "wy50"})
                for row, start in rows.items():
                    wait_until(lambda: pane.screen()[row].startswith(start), 10,
                               what=lambda: "%s's row %d %r:\n%s" % (name, row, start, pane.text()))
                self.assertTrue(pane.running())
                self.interrupt(pane)

    def test_serves_own_entry_with_the_variable_draws_boxes_and_inserts(self):
        # A curses program draws an ACS box and inserts a character in the
        # middle of a line: the entry serve writes with the variable names
        # the mode's graphics and insert-character.
        program = ("import curses\n"
                   "def main(screen):\n"
                   "    screen.refresh()\n"
                   "    window = curses.newwin(5, 20, 2, 2)\n"
                   "    window.box()\n"
                   "    window.addstr(2, 2, 'inside')\n"
                   "    window.refresh()\n"
                   "    screen.addstr(10, 0, 'acdef')\n"
                   "    screen.refresh()\n"
                   "    screen.move(10, 1)\n"
                   "    screen.insch('b')\n"
                   "    screen.addstr(14, 0, 'STANDOUT', curses.A_STANDOUT)\n"
                   "    screen.addstr(14, 9, 'plain')\n"
                   "    screen.addstr(12, 0, 'BOX-DRAWN')\n"
                   "    screen.refresh()\n"
                   "    screen.getch()\n"
                   "curses.wrapper(main)\n")
        serve = Serve(self, "--size", "80x24", "--", sys.executable, "-c", program,
                      env={"RAVELTERM_SCREEN": "wy50"})
        pane = self.pane(["127.0.0.1", str(serve.port), "-w", "80", "-h", "24"],
                         env={"RAVELTERM_SCREEN": "wy50"})
        pane.wait_text("BOX-DRAWN")
        screen = pane.screen()
        self.assertEqual(screen[2][2:22], "\u250c" + "\u2500" * 18 + "\u2510")
        self.assertEqual(screen[4][2:11], "\u2502 inside ")
        self.assertEqual(screen[10][:6], "abcdef")
        # Standout is write-protect's reverse, in its own cells.
        self.assertEqual(screen[14][:14], "STANDOUT plain")
        self.assertRegex(pane.screen(attributes=True)[14], r"^\x1b\[7mSTANDOUT\x1b\[0?m")
        pane.send_keys("q")
        self.assertEqual(pane.wait_exit(), 0)

    def test_the_status_line_labels_and_programmed_keys_of_a_host(self):
        # The page is the rows above the status line, at 80x25 as it is and
        # with -h 24; the host's message stays there while the page scrolls,
        # the labels take its row while the label line is on, and F1 sends
        # what the host programmed it to.
        for extra in ([], ["-w", "80", "-h", "24"]):
            with self.subTest(args=extra):
                host = self.host()
                pane = self.pane(["127.0.0.1", str(host.port)] + extra,
                                 env={"RAVELTERM_SCREEN": "wy50", "RAVELTERM_KEYBOARD": "wy50"})
                conn = host.accept()
                conn.wait_screen(pane)
                conn.send(b"\x1bFPrinting report 7\r\x1b=7 bottom\r\nscrolled\x1b?")
                conn.wait_received(b"7(\r")
                screen = pane.screen()
                self.assertEqual(screen[22][:6], "bottom")
                self.assertEqual(screen[23][:8], "scrolled")
                self.assertEqual(screen[24].rstrip(), "Printing report 7")
                self.assertRegex(pane.screen(attributes=True)[24], r"^\x1b\[7mPrinting report 7")
                conn.send(b"\x1bz0Help\r\x1bz1Print\r\x1bA10\x1bz@LIST\rRUN\x7f\x1b ")
                conn.wait_received(b"50\r")
                pane.wait_text("Help     Print")
                pane.send_keys("F1")
                conn.wait_received(b"LIST\rRUN")
                conn.send(b"\x1bA11done")
                pane.wait_text("scrolleddone")
                self.assertEqual(pane.screen()[24].rstrip(), "Printing report 7")
                self.interrupt(pane)

    def test_embedded_attributes_show_in_each_frame(self):
        # An attribute cell styles what follows it up to the next, also text
        # written before it; written over, it is gone and so is its style.
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port)], env={"RAVELTERM_SCREEN": "wy50"})
        conn = host.accept()
        conn.wait_screen(pane)
        conn.send(b"\x1a" + b"ab  cd ef\x1b=  " + b"\x1b=  ab\x1bG4cd\x1bG0ef\x1b ")
        conn.wait_received(b"50\r")
        wait_until(lambda: re.match(r"ab \x1b\[7mcd\x1b\[0?m", pane.screen(attributes=True)[0]), 5,
                   what=lambda: "cd in reverse: %r" % pane.screen(attributes=True)[0])
        conn.send(b"\x1b=  abX\x1b ")
        conn.wait_received(b"50\r50\r")
        wait_until(lambda: pane.screen(attributes=True)[0].startswith("abXcd eff"), 5,
                   what=lambda: "cd plain again: %r" % pane.screen(attributes=True)[0])
        self.interrupt(pane)

    def test_enq_is_answered_with_the_answerback_the_user_set(self):
        for env, answer in (({"RAVELTERM_SCREEN": "wy50", "RAVELTERM_ANSWERBACK": "desk 7\r"},
                             b"desk 7\r"),
                            ({"RAVELTERM_SCREEN": "wy50"}, b""),
                            ({"RAVELTERM_ANSWERBACK": "desk 7\r"}, b"")):
            with self.subTest(env=env):
                host = self.host()
                pane = self.pane(["127.0.0.1", str(host.port)], env=env)
                conn = host.accept()
                conn.wait_screen(pane)
                # The identification reply after it marks where the answer ends.
                conn.send(b"\x05\x1b ")
                conn.wait_received(b"50\r")
                self.assertEqual(conn.received, answer + b"50\r")
                self.interrupt(pane)

    def test_a_print_job_reaches_the_printer_command_and_never_the_screen(self):
        folder = tempfile.mkdtemp(prefix="ravelterm-printer-")
        self.addCleanup(shutil.rmtree, folder, True)
        printed = os.path.join(folder, "printed")
        job = b"\x18the report\r\nline two\r\n\x14"
        for env in ({"RAVELTERM_PRINTER": "cat >> '%s'" % printed}, {}):
            with self.subTest(printer=bool(env)):
                host = self.host()
                pane = self.pane(["127.0.0.1", str(host.port)],
                                 env=dict(env, RAVELTERM_SCREEN="wy50"))
                conn = host.accept()
                conn.wait_screen(pane)
                conn.send(b"before " + job + b"after")
                pane.wait_text("before after")
                self.assertNotIn("report", pane.text())
                conn.close()
                self.assertEqual(pane.wait_exit(), 0)
                if env:
                    wait_until(lambda: read_file(printed) == job[1:-1], 10,
                               what="the job in the printer's file")
                else:
                    self.assertIn("ravelterm: 1 print job (22 bytes) not printed: set "
                                  "RAVELTERM_PRINTER", pane.text().replace("\n", ""))

    def test_a_served_program_prints_through_its_entry(self):
        # tput mc5 and mc4, through ncurses' wy50 entry and through serve's
        # own with the variable: the job reaches the printer, not the screen.
        folder = tempfile.mkdtemp(prefix="ravelterm-printer-")
        self.addCleanup(shutil.rmtree, folder, True)
        program = ["--", "sh", "-c", "printf before; tput mc5; printf 'job from the host'; "
                   "tput mc4; echo PRINTED-DONE; exec sleep 30"]
        for term in ("wy50", None):
            if term and subprocess.run(["infocmp", term], capture_output=True).returncode != 0:
                continue
            with self.subTest(term=term):
                printed = os.path.join(folder, "printed-%s" % term)
                serve = Serve(self, *(["--term", term] if term else []), *program,
                              env={"RAVELTERM_SCREEN": "wy50"})
                pane = self.pane(["127.0.0.1", str(serve.port)],
                                 env={"RAVELTERM_SCREEN": "wy50",
                                      "RAVELTERM_PRINTER": "cat > '%s'" % printed})
                pane.wait_text("beforePRINTED-DONE")
                wait_until(lambda: read_file(printed) == b"job from the host", 10,
                           what=lambda: "the job in the printer's file: %r" % read_file(printed))
                self.assertNotIn("job", pane.text())
                self.interrupt(pane)

    def test_a_printer_that_never_reads_holds_neither_the_session_nor_memory(self):
        # Three jobs of 8 MiB each to a command that never reads them: the
        # session answers at once after each, and its memory stays bounded
        # (the jobs are spooled into files, not held).
        tag = "%d8" % os.getpid()
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port)],
                         env={"RAVELTERM_SCREEN": "wy50",
                              "RAVELTERM_PRINTER": "exec sleep 1235.%s" % tag})
        conn = host.accept()
        conn.wait_screen(pane)
        # Growth, not size: a sanitizer build starts at four times the size.
        before = peak_rss_kb(pane.pid())
        self.addCleanup(lambda: kill_held(held(
            [pid for pid, words in each_process() if b"1235." + tag.encode() in words])))
        job = b"\x18" + b"report line\r\n" * (8 * 1024 * 1024 // 13) + b"\x14"
        for n in range(3):
            conn.send(job + b"\x1b ")
            conn.wait_received(b"50\r" * (n + 1), timeout=20)
        conn.send(b"still drawing")
        pane.wait_text("still drawing")
        self.assertNotIn("report", pane.text())
        self.assertLess(peak_rss_kb(pane.pid()) - before, 8 * 1024)
        self.interrupt(pane)

    def test_a_printer_still_running_holds_nothing_of_the_session(self):
        # A printer command that outlives the session holds none of its
        # descriptors: the host sees its connection close when ravelterm ends.
        tag = "%d7" % os.getpid()
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port)],
                         env={"RAVELTERM_SCREEN": "wy50",
                              "RAVELTERM_PRINTER": "exec sleep 1234.%s" % tag})
        conn = host.accept()
        conn.wait_screen(pane)
        conn.send(b"\x18job\x14")
        printers = wait_until(lambda: [pid for pid, words in each_process()
                                       if b"1234." + tag.encode() in words], 10,
                              what="the printer command")
        self.addCleanup(kill_held, held(printers))
        self.interrupt(pane)
        self.assertTrue(conn.closed_by_peer.wait(10), "the connection outlived ravelterm")

    def test_a_value_it_does_not_take_is_refused_before_anything(self):
        assert_refused(self, "RAVELTERM_SCREEN", "wy60",
                       "RAVELTERM_SCREEN=wy60 is not a screen: it takes wy50 (the whole Wyse-50 "
                       "screen), or nothing for the default set of sequences\n")

if __name__ == "__main__":
    unittest.main()
