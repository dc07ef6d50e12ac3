"""What a program behind ravelhost serve gets, and what becomes of it: default
signal dispositions and an empty mask, none of the variables of serve's own
terminal, every byte it wrote before it ended, and an end, with everything
it started however it detached, when its connection or serve ends."""

import os
import resource
import signal
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from .harness import (RAVELHOST, Pane, TerminalTestCase, asleep, context_switches, descendants,
                      each_process, free_port, held, kill_held, peak_rss_kb, stop_serve, wait_until)
from .test_serve_access import Serve, connect, read_to_end

# The terminal serve runs in would leak these.
FOREIGN = {"TMUX": "/tmp/tmux-0/default,1,0", "TMUX_PANE": "%1", "TERM_PROGRAM": "tmux",
           "TERM_PROGRAM_VERSION": "3.3a", "COLORTERM": "truecolor", "STY": "1.pts-0.host",
           "WINDOW": "0", "WINDOWID": "4194317", "VTE_VERSION": "7006", "COLUMNS": "132",
           "LINES": "43"}


def sleepers(tag):
    """Processes running `sleep N.tag`."""
    return [pid for pid, words in each_process()
            if len(words) >= 2 and words[0].endswith(b"sleep") and words[1].endswith(b"." + tag.encode())]


def detaching(tag):
    """A program that starts sleepers in every way that leaves its parent:
    ignoring the hang-up, nohup, setsid."""
    return ["--", "sh", "-c",
            "trap '' HUP; (trap '' HUP; exec sleep 1001.%s) & nohup sleep 1002.%s >/dev/null 2>&1 & "
            "setsid sleep 1003.%s & echo STARTED MARK; wait" % (tag, tag, tag)]


class ServedPrograms(unittest.TestCase):
    def test_default_signals_and_none_of_the_terminals_variables(self):
        serve = Serve(self, "--", "sh", "-c",
                      "seq 1 100000 | head -1; grep -E '^Sig(Ign|Blk)' /proc/self/status; env; echo MARK",
                      env=FOREIGN)
        received = connect(serve.port).decode("latin-1")
        self.assertIn("1\r\n", received)
        # seq ends by SIGPIPE, silently, as it does run directly.
        self.assertNotIn("write error", received)
        self.assertNotIn("Broken pipe", received)
        self.assertIn("SigIgn:\t0000000000000000", received)
        self.assertIn("SigBlk:\t0000000000000000", received)
        for name in FOREIGN:
            self.assertNotIn("\n" + name, received.replace("\r", ""))
        self.assertIn("TERM=ravelterm", received)

    def test_every_byte_written_before_the_end_arrives(self):
        serve = Serve(self, "--", "sh", "-c", "echo hello-from-host >&2; exit 1")
        for attempt in range(20):
            with self.subTest(attempt):
                self.assertIn(b"hello-from-host", connect(serve.port))
        serve.wait_line("sh ended with status 1")

    def test_what_a_connection_started_ends_with_it(self):
        tag = str(os.getpid())
        serve = Serve(self, *detaching(tag))
        self.assertIn(b"STARTED", connect(serve.port))
        # The client has closed: the program and every sleeper end.
        wait_until(lambda: not sleepers(tag), 10, what="the sleepers to end: %r" % sleepers(tag))
        serve.wait_line("127.0.0.1:")

    def test_what_a_connection_started_ends_with_serve(self):
        tag = "%d1" % os.getpid()
        serve = Serve(self, *detaching(tag))
        client = connect(serve.port, keep=True)
        wait_until(lambda: len(sleepers(tag)) == 3, 10, what="three sleepers")
        serve.end()
        self.assertEqual(sleepers(tag), [])
        client.close()

    def test_a_program_that_ignores_its_end_and_goes_on_starting_others_ends(self):
        # What it starts after one listing of the connection's processes is
        # in the next, and is ended too.
        tag = "%d2" % os.getpid()
        serve = Serve(self, "--", "sh", "-c", "trap '' HUP TERM; echo MARK; "
                      "while :; do sleep 60.%s & sleep 0.002; done" % tag)
        connect(serve.port)
        serve.wait_line("sh ended by signal KILL")
        self.assertEqual(sleepers(tag), [])


class ServedSizes(unittest.TestCase):
    def test_the_entry_and_the_terminal_have_the_size_asked_for(self):
        # 96 is the widest and tallest a cursor address reaches.
        for columns, rows in ((80, 24), (90, 30), (96, 43)):
            with self.subTest("%dx%d" % (columns, rows)):
                serve = Serve(self, "--size", "%dx%d" % (columns, rows), "--", "sh", "-c",
                              "tput cup %d %d; printf X; tput cup 0 0; stty size; tput cols; "
                              "tput lines; exec sleep 30" % (rows - 1, columns - 2))
                pane = Pane(["127.0.0.1", str(serve.port)], columns=columns, lines=rows)
                self.addCleanup(pane.close)
                pane.wait_text("%d\n%d" % (columns, rows))
                screen = pane.screen()
                self.assertEqual(screen[0].rstrip(), "%d %d" % (rows, columns))
                self.assertEqual(screen[rows - 1][columns - 2], "X")
        refused = subprocess.run([RAVELHOST, "serve", "--size", "100x30", "--", "sh"],
                                 capture_output=True, text=True, timeout=10)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--size wants COLSxROWS, each from 2 to 96 (a cursor address reaches row and "
                      "column 95)", refused.stderr)

    def test_the_default_size_is_that_of_the_terminal_serve_runs_in(self):
        port = free_port()
        pane = Pane([], columns=90, lines=30,
                    command="%s serve --port %d -- sh -c 'tput cols; tput lines; echo MARK'"
                    % (RAVELHOST, port))
        self.addCleanup(pane.close)
        pane.wait_text("port %d" % port)
        self.assertIn(b"90\r\n30\r\n", connect(port))
        # Ended as a user would, so that it removes its folder (closing the
        # pane would end it by SIGKILL).
        pane.send_keys("C-c")
        pane.wait_exit()
        # Started from no terminal at all: 80x24.
        serve = Serve(self, "--", "sh", "-c", "tput cols; tput lines; echo MARK")
        self.assertIn(b"80\r\n24\r\n", connect(serve.port))


class ServedScreens(TerminalTestCase):
    def test_less_fills_each_size_row_for_row_as_it_does_run_directly(self):
        folder = tempfile.mkdtemp(prefix="ravelterm-less-")
        self.addCleanup(shutil.rmtree, folder)
        text = os.path.join(folder, "text")
        with open(text, "w") as f:
            f.write("".join("line %03d %s\n" % (i, "wraps " * (i % 23)) for i in range(300)))
        for columns, rows in ((80, 24), (90, 30), (96, 43)):
            with self.subTest(size="%dx%d" % (columns, rows)):
                # less, in a pane of that size directly and through serve and
                # ravelterm; LESS=-d as serve gives it.
                direct = self.pane([], command="LESS=-d less " + text, columns=columns, lines=rows)
                serve = Serve(self, "--size", "%dx%d" % (columns, rows), "--", "less", text)
                served = self.pane(["127.0.0.1", str(serve.port)], columns=columns, lines=rows)
                for pane in (direct, served):
                    wait_until(lambda: pane.screen()[-1].startswith(text), 10,
                               what=lambda: "less's first screen:\n" + pane.text())
                self.assertEqual([row.rstrip() for row in served.screen()],
                                 [row.rstrip() for row in direct.screen()])
                served.send_keys("q")
                self.assertEqual(served.wait_exit(), 0)


class KeeperFaults(unittest.TestCase):
    def test_a_program_that_cannot_be_run_says_why_on_the_screen_and_in_serves_line(self):
        serve = Serve(self, "--", "/no/such/program")
        self.assertIn(b"ravelhost: cannot run /no/such/program: No such file or directory",
                      connect(serve.port))
        serve.wait_line(": cannot run /no/such/program: No such file or directory")
        self.assertFalse([line for line in serve.lines if "status 127" in line], serve.lines)

    def test_a_keeper_that_fails_before_its_program_starts_harms_no_other(self):
        library = os.environ.get("RAVEL_FAIL_PIPE2_LIBRARY")
        if not library or not os.path.exists(library):
            self.skipTest("needs the fault library the build makes (run through ctest)")
        trigger = os.path.join(tempfile.mkdtemp(prefix="ravelterm-fault-"), "fail")
        self.addCleanup(shutil.rmtree, os.path.dirname(trigger), True)
        # The sanitizer's runtime would refuse a library loaded before it.
        serve = Serve(self, "--", "sh", "-c",
                      "infocmp >/dev/null && echo entry-found; echo MARK; exec cat",
                      env={"LD_PRELOAD": library, "RAVEL_FAIL_PIPE2": trigger,
                           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"})
        first = connect(serve.port, keep=True)
        # The next keeper cannot make its signal pipe.
        open(trigger, "w").close()
        self.assertEqual(connect(serve.port), b"")
        serve.wait_line("not started: cannot make the signal pipe")
        self.assertFalse(os.path.exists(trigger))
        # The first connection goes on, and the next one finds the entry.
        first.sendall(b"still-here\n")
        received = b""
        while received.count(b"still-here") < 2:
            data = first.recv(4096)
            self.assertTrue(data, "the first connection ended: %r %r" % (received, serve.lines))
            received += data
        first.close()
        self.assertIn(b"entry-found", connect(serve.port))
        self.assertFalse([line for line in serve.lines if "ended by signal" in line], serve.lines)


class KeeperEnds(unittest.TestCase):
    def test_what_a_killed_keeper_left_is_ended_at_once(self):
        tag = "%d5" % os.getpid()
        serve = Serve(self, *detaching(tag))
        client = connect(serve.port, keep=True)
        self.addCleanup(client.close)
        wait_until(lambda: len(sleepers(tag)) == 3, 10, what="three sleepers")
        keeper, = [pid for pid in descendants(serve.process.pid)
                   if pid not in sleepers(tag) and comm(pid) == "ravelhost"]
        os.kill(keeper, signal.SIGKILL)  # as the OOM killer would
        serve.wait_line("its keeper ended by signal KILL")
        wait_until(lambda: not sleepers(tag), 5, what=lambda: "the sleepers to end: %r" % sleepers(tag))
        # The other connections are left alone.
        self.assertIn(b"STARTED", connect(serve.port))

    def test_a_process_beyond_reach_is_given_up_on_and_named(self):
        # serve runs as nobody, allowed to change user but not to signal
        # another: the program starts a sleeper as uid 1 that serve cannot end.
        if os.geteuid() != 0:
            self.skipTest("needs root, to run serve as another user")
        if not shutil.which("setpriv"):
            self.skipTest("needs setpriv (util-linux)")
        folder = tempfile.mkdtemp(prefix="ravelterm-serve-bin-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        program = os.path.join(folder, "ravelhost")
        shutil.copy(RAVELHOST, program)
        tag = "%d6" % os.getpid()
        serve = Serve(self, "--", "sh", "-c", "trap '' HUP; setpriv --reuid=1 --regid=1 "
                      "--clear-groups sleep 1004.%s & echo STARTED MARK; wait" % tag,
                      prefix=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              "--inh-caps=+setuid,+setgid", "--ambient-caps=+setuid,+setgid"],
                      program=program)
        self.assertIn(b"STARTED", connect(serve.port))
        wait_until(lambda: len(sleepers(tag)) == 1, 10, what="the sleeper")
        self.addCleanup(kill_held, held(sleepers(tag)))
        sleeper, = sleepers(tag)
        line = serve.wait_line("still running, beyond its keeper's reach")
        self.assertIn("%d (sleep)" % sleeper, line)
        # serve's own end gives up on it too, and says so.
        serve.end()
        self.assertEqual(serve.process.returncode, 0)
        self.assertTrue([l for l in serve.lines
                         if "still running after serve's end" in l and "%d (sleep)" % sleeper in l],
                        serve.lines)

    def test_accepting_resumes_after_running_out_of_descriptors_while_keepers_end(self):
        serve = Serve(self, "--", "sh", "-c", "echo MARK; read line")
        held_clients = [connect(serve.port, keep=True) for _ in range(8)]
        limits = resource.prlimit(serve.process.pid, resource.RLIMIT_NOFILE)
        # Below serve's lowest free descriptor, the next one it takes fails.
        in_use = {int(fd) for fd in os.listdir("/proc/%d/fd" % serve.process.pid)}
        lowest_free = min(set(range(len(in_use) + 1)) - in_use)
        resource.prlimit(serve.process.pid, resource.RLIMIT_NOFILE, (lowest_free, limits[1]))
        waiting = socket.create_connection(("127.0.0.1", serve.port), timeout=10)
        self.addCleanup(waiting.close)
        serve.wait_line("cannot take a connection (Too many open files)")
        resource.prlimit(serve.process.pid, resource.RLIMIT_NOFILE, limits)
        # Programs end one after another, each a SIGCHLD to serve: the
        # waiting connection is taken long before the last of them.
        waiting.settimeout(0.25)
        received = b""
        for closed, client in enumerate(held_clients):
            client.sendall(b"end\n")
            try:
                received += waiting.recv(4096)
            except socket.timeout:
                pass
            if b"MARK" in received:
                break
        self.assertIn(b"MARK", received)
        self.assertLess(closed, len(held_clients) - 1)
        for client in held_clients:
            client.close()


class ServeStops(unittest.TestCase):
    def test_a_stop_at_any_moment_leaves_no_folder_nor_process(self):
        # serve makes its folder in TMPDIR; a private one shows what is left.
        tmp = tempfile.mkdtemp(prefix="ravelterm-serve-tmp-")
        self.addCleanup(shutil.rmtree, tmp, True)
        tag = "%d2" % os.getpid()
        for attempt in range(40):
            with self.subTest(attempt):
                folder = os.path.join(tmp, str(attempt))
                os.mkdir(folder)
                serve = subprocess.Popen([RAVELHOST, "serve", "--port", str(free_port())]
                                         + detaching(tag), env=dict(os.environ, TMPDIR=folder),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT)
                time.sleep(attempt * 0.0015)
                serve.terminate()
                said = serve.communicate(timeout=10)[0]
                self.assertIn(serve.returncode, (0, -15), said)
                self.assertEqual(os.listdir(folder), [], said)
        self.assertEqual(sleepers(tag), [])

    def test_serve_ends_on_sigterm_and_sigint_with_connections_open(self):
        tmp = tempfile.mkdtemp(prefix="ravelterm-serve-tmp-")
        self.addCleanup(shutil.rmtree, tmp, True)
        for number, name in ((signal.SIGTERM, "TERM"), (signal.SIGINT, "INT")):
            with self.subTest(name):
                tag = "%d3%d" % (os.getpid(), number)
                serve = Serve(self, *detaching(tag), env={"TMPDIR": tmp})
                clients = [connect(serve.port, keep=True) for _ in range(3)]
                wait_until(lambda: len(sleepers(tag)) == 9, 10, what="nine sleepers")
                serve.process.send_signal(number)
                self.assertEqual(serve.process.wait(10), 0)
                self.assertEqual(descendants(serve.process.pid), [])
                self.assertEqual(sleepers(tag), [])
                self.assertEqual(os.listdir(tmp), [])
                for client in clients:
                    client.close()

    def test_serve_whose_output_is_no_longer_read_serves_and_ends_clean(self):
        # As in serve ... | head -1: the first line read, the pipe closed.
        tmp = tempfile.mkdtemp(prefix="ravelterm-serve-tmp-")
        self.addCleanup(shutil.rmtree, tmp, True)
        port = free_port()
        serve = subprocess.Popen([RAVELHOST, "serve", "--port", str(port), "--", "sh", "-c",
                                  "echo served MARK"], env=dict(os.environ, TMPDIR=tmp),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(stop_serve, serve)
        self.assertIn(b"port %d" % port, serve.stdout.readline())
        serve.stdout.close()
        for attempt in range(3):
            with self.subTest(attempt):
                self.assertIn(b"served", connect(port))
        serve.terminate()
        self.assertEqual(serve.wait(10), 0)
        self.assertEqual(os.listdir(tmp), [])

    def test_serves_without_socat(self):
        # Only tic and the program's own shell on the path.
        bin_dir = tempfile.mkdtemp(prefix="ravelterm-serve-path-")
        self.addCleanup(shutil.rmtree, bin_dir, True)
        for program in ("tic", "sh"):
            os.symlink(shutil.which(program), os.path.join(bin_dir, program))
        serve = Serve(self, "--", "sh", "-c", "echo served-without-socat MARK",
                      env={"PATH": bin_dir})
        self.assertIn(b"served-without-socat", connect(serve.port))

    def test_serve_rests_when_idle(self):
        serve = Serve(self, "--", "true")
        wait_until(lambda: asleep(serve.process.pid), 10, what="serve to wait in poll()")
        before = context_switches(serve.process.pid)
        time.sleep(5)
        self.assertEqual(context_switches(serve.process.pid) - before, 0)


class ServedEnds(unittest.TestCase):
    """How a connection ends, and that serve says so truly."""

    def test_each_end_is_told_as_it_was(self):
        serve = Serve(self, "--", "sh", "-c", "echo MARK; read how; "
                      "case $how in exit3) exit 3;; kill) kill -KILL $$;; esac; exec sleep 100")
        cases = ((b"exit3\n", "sh ended with status 3"),
                 (b"kill\n", "sh ended by signal KILL"),
                 # The client goes away: the program is hung up.
                 (b"", "sh ended by signal HUP"))
        for typed, line in cases:
            with self.subTest(line):
                client = connect(serve.port, keep=True)
                client.sendall(typed)
                if not typed:
                    client.close()
                    serve.wait_line(line)
                else:
                    serve.wait_line(line)
                    client.close()
        self.assertEqual(len([l for l in serve.lines if " ended " in l]), 3, serve.lines)

    def test_a_client_that_never_reads_holds_the_program_and_loses_nothing(self):
        serve = Serve(self, "--", "sh", "-c", "echo START; seq 1 400000; echo END-OF-SEQ")
        # A small receive window, so that what the kernel holds for the client
        # is far less than the program writes.
        client = socket.socket()
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.settimeout(10)
        client.connect(("127.0.0.1", serve.port))
        # The program fills the terminal and the socket and then waits in its
        # write: serve's keeper stays small and the program does not end.
        keeper = wait_until(lambda: descendants(serve.process.pid), 10, what="the keeper")[0]
        seq = wait_until(lambda: [p for p in descendants(keeper) if comm(p) == "seq"], 10,
                         what="seq to run")[0]
        wait_until(lambda: state(seq) == "S" and wchan(seq) != "", 10, what="seq to wait")
        time.sleep(0.5)
        self.assertEqual(state(seq), "S")
        self.assertLess(peak_rss_kb(keeper), 16 * 1024)
        received = bytearray()
        while not received.endswith(b"END-OF-SEQ\r\n"):
            data = client.recv(65536)
            self.assertTrue(data, "the connection ended after %d bytes" % len(received))
            received += data
        client.close()
        self.assertEqual(bytes(received), b"START\r\n" + b"".join(b"%d\r\n" % n for n in range(1, 400001))
                         + b"END-OF-SEQ\r\n")

    def test_a_client_that_half_closes_still_gets_the_answer(self):
        serve = Serve(self, "--", "sh", "-c", "stty -echo; echo MARK; read line; sleep 0.3; "
                      "echo got-$line")
        client = connect(serve.port, keep=True)
        client.sendall(b"the-input\n")
        client.shutdown(socket.SHUT_WR)
        self.assertIn(b"got-the-input", read_to_end(client))
        serve.wait_line("sh ended with status 0")

    def test_fifty_connections_at_once(self):
        serve = Serve(self, "--", "sh", "-c", "read n; echo answer-$n; echo MARK")
        clients = []
        for n in range(50):
            client = socket.create_connection(("127.0.0.1", serve.port), timeout=20)
            clients.append(client)
        for n, client in enumerate(clients):
            client.sendall(b"%d\n" % n)
        for n, client in enumerate(clients):
            received = b""
            while b"MARK" not in received:
                data = client.recv(4096)
                self.assertTrue(data, received)
                received += data
            self.assertIn(b"answer-%d\r\n" % n, received)
            client.close()
        wait_until(lambda: len([l for l in serve.lines if "ended with status 0" in l]) == 50, 20,
                   what=lambda: "50 end lines: %r" % serve.lines)


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wchan(pid):
    with open("/proc/%d/wchan" % pid) as f:
        return f.read().strip("0\n")


if __name__ == "__main__":
    unittest.main()
