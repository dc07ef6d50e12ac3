"""Who ravelhost serve gives its program to: from this machine only the
serving user and root, from elsewhere only the networks --allow names; an
address beyond loopback without --allow is refused at start, and serve says
who gets the program without a password."""

import fcntl
import os
import pwd
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import unittest

from .harness import RAVELHOST, free_port, stop_serve, wait_until

NOBODY = 65534
# The system's own Python, which another user may run (a Python of root's own
# may sit in root's home).
SYSTEM_PYTHON = shutil.which("python3", path="/usr/bin:/bin") or "python3"
# A client that prints everything it receives until the connection ends.
CLIENT = ("import socket, sys\n"
          "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)\n"
          "s.settimeout(10)\n"
          "while True:\n"
          "    data = s.recv(4096)\n"
          "    if not data or b'MARK' in data:\n"
          "        sys.stdout.buffer.write(data)\n"
          "        break\n"
          "    sys.stdout.buffer.write(data)\n")


class Serve:
    """ravelhost serve, its output collected line by line."""

    def __init__(self, test, *args, env=None, prefix=(), program=RAVELHOST):
        self.port = free_port()
        self.process = subprocess.Popen(list(prefix) + [program, "serve", "--port", str(self.port)]
                                        + list(args),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True,
                                        env=dict(os.environ, **(env or {})))
        test.addCleanup(stop_serve, self.process)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.wait_line("port %d" % self.port)

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def end(self):
        """Ends serve as a user would; every line it printed is in lines then."""
        self.process.terminate()
        self.process.wait(10)
        self._reader.join(10)

    def wait_line(self, text):
        return wait_until(lambda: [line for line in self.lines if text in line], 10,
                          what="%r from serve; it printed %r" % (text, self.lines))[0]


def read_to_end(client):
    """Everything a client receives until the connection ends; then closed."""
    received = b""
    while True:
        data = client.recv(4096)
        if not data:
            break
        received += data
    client.close()
    return received


def connect(port, source="127.0.0.1", keep=False):
    """What a client from source receives until the connection ends or the
    program's marker arrives; with keep, the client itself, left open once the
    marker is in. serve listens before it says its port."""
    client = socket.socket()
    client.bind((source, 0))
    client.settimeout(10)
    client.connect(("127.0.0.1", port))
    received = b""
    try:
        while b"MARK" not in received:
            data = client.recv(4096)
            if not data:
                break
            received += data
    finally:
        if not keep:
            client.close()
    return client if keep else received


PROGRAM = ["--", "sh", "-c", "echo served-as-$(id -un) MARK; exec sleep 30"]
# What PROGRAM says to a client of the user the tests run as.
SERVED_AS_ME = b"served-as-" + pwd.getpwuid(os.geteuid()).pw_name.encode()


def refusals(lines):
    """How many connections serve's lines say it refused: a line each, and
    the count of a burst of the same refusal."""
    counted = 0
    for line in lines:
        burst = re.match(r"ravelhost: (\d+) more connections? refused the same way$", line)
        counted += int(burst.group(1)) if burst else "refused a connection" in line
    return counted


def own_address(family):
    """An address of this machine's own beyond loopback, or None."""
    listing = subprocess.run(["ip", "-o", "-4" if family == socket.AF_INET else "-6", "addr", "show",
                              "scope", "global"], capture_output=True, text=True).stdout
    found = re.findall(r"inet6? ([0-9a-f.:]+)/", listing)
    return found[0] if found else None


# A client run as another user: it connects from a socket of the family
# asked for to the address asked for, and either closes at once or types a
# line (and half-closes, with half-close) and prints whatever comes back
# within a second.
FOREIGN_CLIENT = ("import socket, sys, time\n"
                  "family = socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET\n"
                  "s = socket.socket(family)\n"
                  "s.settimeout(10)\n"
                  "s.connect((sys.argv[1], int(sys.argv[2])))\n"
                  "if sys.argv[3] in ('type', 'half-close'):\n"
                  "    try:\n"
                  "        s.sendall(b'echo typed-by-nobody\\n')\n"
                  "        if sys.argv[3] == 'half-close':\n"
                  "            s.shutdown(socket.SHUT_WR)\n"
                  "    except OSError:\n"
                  "        pass  # refused and closed already\n"
                  "    s.settimeout(1)\n"
                  "    try:\n"
                  "        while True:\n"
                  "            data = s.recv(4096)\n"
                  "            if not data:\n"
                  "                break\n"
                  "            sys.stdout.buffer.write(data)\n"
                  "    except (socket.timeout, ConnectionResetError):\n"
                  "        pass\n"
                  "s.close()\n")


# A client run as another user that connects count times, closing at once
# (refused as no longer open) or waiting for serve to close (refused by its
# owner) in turn, so that no two refusals in a row are alike.
FLOOD = ("import socket, sys\n"
         "for n in range(int(sys.argv[2])):\n"
         "    s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)\n"
         "    if n % 2:\n"
         "        s.recv(1)\n"
         "    s.close()\n")


def as_nobody(address, port, how):
    """What a client run as nobody received (closing at once, or typing)."""
    done = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                           "--clear-groups", SYSTEM_PYTHON, "-c", FOREIGN_CLIENT, address,
                           str(port), how], capture_output=True, timeout=20)
    assert done.returncode == 0, done.stderr
    return done.stdout


class ServeAccess(unittest.TestCase):
    def need_another_user(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to connect as another user")
        if not shutil.which("setpriv"):
            self.skipTest("needs setpriv (util-linux)")

    def test_on_loopback_only_the_serving_user_and_root_are_served(self):
        self.need_another_user()
        serve = Serve(self, *PROGRAM)
        # serve runs as root: served to root, with a warning that says so.
        serve.wait_line("anyone who is root on this machine gets sh as root, without a password")
        self.assertIn(SERVED_AS_ME, connect(serve.port))
        # Another user of this machine: closed at once, the program never runs.
        client = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                                 "--clear-groups", SYSTEM_PYTHON, "-c", CLIENT, str(serve.port)],
                                capture_output=True, timeout=20)
        self.assertEqual(client.returncode, 0, client.stderr)
        self.assertNotIn(b"served-as", client.stdout)
        serve.wait_line("ravelhost: refused a connection from uid %d" % NOBODY)
        # The refusal leaves the next connection alone.
        self.assertIn(SERVED_AS_ME, connect(serve.port))

    def assert_never_started(self, serve, marks, address, count):
        """count clients as nobody to address of each kind (closing at once,
        typing, typing and half-closing): none gets the program, none sees
        its input echoed."""
        kinds = ("close", "type", "half-close")
        for attempt in range(count):
            for how in kinds:
                with self.subTest(address=address, attempt=attempt, how=how):
                    received = as_nobody(address, serve.port, how)
                    self.assertNotIn(b"typed-by-nobody", received)
                    self.assertEqual(received, b"")
        wait_until(lambda: refusals(serve.lines) >= len(kinds) * count,
                   10, what=lambda: "every refusal: %r" % serve.lines)
        self.assertEqual(os.listdir(marks), [])
        self.assertFalse([l for l in serve.lines if "connection from" in l and "ended" in l],
                         serve.lines)

    def test_a_foreign_client_is_never_started_whatever_its_family(self):
        self.need_another_user()
        marks = tempfile.mkdtemp(prefix="ravelterm-marks-")
        self.addCleanup(shutil.rmtree, marks, True)
        program = ["--", "sh", "-c", "touch %s/started.$$; exec cat" % marks]
        serve = Serve(self, *program)
        for address in ("127.0.0.1", "::ffff:127.0.0.1"):
            self.assert_never_started(serve, marks, address, 5)
        serve6 = Serve(self, "--bind", "::1", *program)
        self.assert_never_started(serve6, marks, "::1", 5)

    def test_a_foreign_client_through_the_machines_own_address_is_never_started(self):
        self.need_another_user()
        # The address is reached from this machine, and allowed: the owner
        # must still be checked, in either family of the client's socket.
        own = own_address(socket.AF_INET)
        if not own:
            self.skipTest("this machine has no IPv4 address besides loopback")
        marks = tempfile.mkdtemp(prefix="ravelterm-marks-")
        self.addCleanup(shutil.rmtree, marks, True)
        serve = Serve(self, "--bind", "0.0.0.0", "--allow", own + "/32", "--", "sh", "-c",
                      "touch %s/started.$$; exec cat" % marks)
        for address in (own, "::ffff:" + own):
            self.assert_never_started(serve, marks, address, 5)

    def test_a_client_that_sends_and_half_closes_at_once_is_served(self):
        # Its socket is FIN_WAIT1 or FIN_WAIT2 by the time serve looks: the
        # owner is still the client's, and its input reaches the program.
        serve = Serve(self, "--", "sh", "-c", "stty -echo; read line; echo got-$line")
        for attempt in range(20):
            with self.subTest(attempt):
                client = socket.create_connection(("127.0.0.1", serve.port), timeout=10)
                client.sendall(b"input-%d\n" % attempt)
                client.shutdown(socket.SHUT_WR)
                received = read_to_end(client)
                self.assertIn(b"got-input-%d" % attempt, received)
        self.assertFalse([line for line in serve.lines if "refused" in line], serve.lines)

    def test_serve_whose_output_nobody_reads_still_serves_and_ends(self):
        self.need_another_user()
        # Its lines go to a pipe nobody reads (serve | less scrolled back),
        # which any user fills with refused connections of changing causes.
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        port = free_port()
        serve = subprocess.Popen([RAVELHOST, "serve", "--port", str(port)] + PROGRAM,
                                 stdin=subprocess.DEVNULL, stdout=write_end,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(stop_serve, serve)
        os.close(write_end)
        self.addCleanup(os.close, read_end)
        said = b""
        while b"port %d" % port not in said:
            said += os.read(read_end, 4096)
        flood = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                                "--clear-groups", SYSTEM_PYTHON, "-c", FLOOD, str(port), "2000"],
                               capture_output=True, timeout=120)
        self.assertEqual(flood.returncode, 0, flood.stderr)
        for attempt in range(3):
            self.assertIn(SERVED_AS_ME, connect(port))
        # Once read again, serve says what it could not keep for the reader.
        note = re.compile(rb"ravelhost: \d+ lines not shown: nothing read them in time\n")
        said = bytearray(said)

        os.set_blocking(read_end, False)

        def noted():
            try:
                said.extend(os.read(read_end, 65536))
            except BlockingIOError:
                pass
            return note.search(said)
        wait_until(noted, 10, what=lambda: "the note of the lines not shown, after %r" % said[-300:])
        serve.terminate()
        self.assertEqual(serve.wait(10), 0)

    def test_a_burst_of_one_refusal_is_one_line_and_a_count(self):
        self.need_another_user()
        serve = Serve(self, *PROGRAM)
        for attempt in range(5):
            as_nobody("127.0.0.1", serve.port, "type")
        serve.wait_line("more connection")
        self.assertEqual(refusals(serve.lines), 5, serve.lines)
        self.assertEqual(len([line for line in serve.lines if "uid %d" % NOBODY in line]), 1,
                         serve.lines)

    def test_allow_names_who_may_connect(self):
        serve = Serve(self, "--allow", "127.0.0.1/32", *PROGRAM)
        serve.wait_line("anyone from 127.0.0.1/32 gets sh as %s, without a password"
                        % pwd.getpwuid(os.geteuid()).pw_name)
        self.assertIn(SERVED_AS_ME, connect(serve.port))
        self.assertNotIn(b"served-as", connect(serve.port, source="127.0.0.2"))
        serve.wait_line("ravelhost: refused a connection from 127.0.0.2 (outside --allow)")

    def test_an_address_beyond_loopback_needs_allow(self):
        for bind in ("0.0.0.0", "192.0.2.1", "::"):
            with self.subTest(bind):
                ended = subprocess.run([RAVELHOST, "serve", "--port", str(free_port()), "--bind", bind]
                                       + PROGRAM, capture_output=True, text=True, timeout=10)
                self.assertEqual(ended.returncode, 2)
                self.assertIn("ravelhost: --bind %s serves beyond this machine, without a password: "
                              "name who may connect with --allow NET[,NET...]" % bind,
                              ended.stderr.splitlines()[0])

    def test_nothing_in_the_environment_changes_where_it_listens(self):
        serve = Serve(self, "--bind", "localhost", *PROGRAM,
                      env={"SOCAT_DEFAULT_LISTEN_IP": "6", "HOSTALIASES": "/nonexistent"})
        self.assertIn(SERVED_AS_ME, connect(serve.port))

    def test_a_login_program_gets_no_warning(self):
        serve = Serve(self, "--", "telnet", "127.0.0.1", str(free_port()))
        serve.end()
        self.assertFalse([line for line in serve.lines if "without a password" in line], serve.lines)


class ServeFolder(unittest.TestCase):
    """serve keeps the description and the inputrc its programs load in a
    folder of TMPDIR: only where no other user can swap them."""

    def parent(self, mode, owner=None):
        folder = tempfile.mkdtemp(prefix="ravelterm-serve-tmp-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, mode)
        if owner is not None:
            os.chown(folder, owner, -1)
        return folder

    def test_a_folder_others_could_change_is_refused_before_anything_runs(self):
        cases = [(0o777, None, "writable by others without the sticky bit (mode 0777)"),
                 (0o770, None, "writable by its group without the sticky bit (mode 0770)")]
        if os.geteuid() == 0:
            cases.append((0o755, NOBODY, "it belongs to uid %d" % NOBODY))
        for mode, owner, why in cases:
            with self.subTest(mode=oct(mode), owner=owner):
                tmp = self.parent(mode, owner)
                port = free_port()
                ended = subprocess.run([RAVELHOST, "serve", "--port", str(port)] + PROGRAM,
                                       capture_output=True, text=True, timeout=10,
                                       env=dict(os.environ, TMPDIR=tmp))
                self.assertEqual(ended.returncode, 1, ended)
                self.assertIn("ravelhost: will not keep its files in %s: " % tmp, ended.stderr)
                self.assertIn(why, ended.stderr)
                self.assertIn("set TMPDIR to a folder of your own", ended.stderr)
                self.assertEqual(ended.stdout, "")
                self.assertEqual(os.listdir(tmp), [])

    def test_a_sticky_folder_is_taken_and_only_what_serve_made_is_removed(self):
        tmp = self.parent(0o1777)
        serve = Serve(self, *PROGRAM, env={"TMPDIR": tmp})
        self.assertIn(b"served-as-", connect(serve.port))
        made, = os.listdir(tmp)
        self.assertTrue(made.startswith("ravelhost-serve-"), made)
        # Whatever takes the folder's name meanwhile is not serve's to remove.
        os.rename(os.path.join(tmp, made), os.path.join(tmp, "moved"))
        os.mkdir(os.path.join(tmp, made))
        open(os.path.join(tmp, made, "kept"), "w").close()
        serve.end()
        self.assertEqual(sorted(os.listdir(tmp)), sorted([made, "moved"]))
        self.assertEqual(os.listdir(os.path.join(tmp, made)), ["kept"])
        self.assertEqual(os.listdir(os.path.join(tmp, "moved")), [])


if __name__ == "__main__":
    unittest.main()
