"""Who ravelhost serve gives its program to: from this machine only the
serving user and root, from elsewhere only the networks --allow names; an
address beyond loopback without --allow is refused at start, and serve says
who gets the program without a password."""

import os
import shutil
import socket
import subprocess
import threading
import unittest

from .harness import RAVELHOST, free_port, stop_serve, wait_until

NOBODY = 65534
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

    def __init__(self, test, *args, env=None):
        self.port = free_port()
        self.process = subprocess.Popen([RAVELHOST, "serve", "--port", str(self.port)] + list(args),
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


def connect(port, source="127.0.0.1", keep=False):
    """What a client from source receives until the connection ends or the
    program's marker arrives; with keep, the client itself, left open once the
    marker is in."""
    def connected():
        # serve says its port before socat listens on it.
        client = socket.socket()
        try:
            client.bind((source, 0))
            client.settimeout(10)
            client.connect(("127.0.0.1", port))
            return client
        except ConnectionRefusedError:
            client.close()
            return None
    client = wait_until(connected, 10, what="serve to listen")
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


class ServeAccess(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to connect as another user")
        if not shutil.which("setpriv"):
            self.skipTest("needs setpriv (util-linux)")

    def test_on_loopback_only_the_serving_user_and_root_are_served(self):
        serve = Serve(self, *PROGRAM)
        # serve runs as root: served to root, with a warning that says so.
        serve.wait_line("anyone who is root on this machine gets sh as root, without a password")
        self.assertIn(b"served-as-root", connect(serve.port))
        # Another user of this machine: closed at once, the program never runs.
        client = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                                 "--clear-groups", "python3", "-c", CLIENT, str(serve.port)],
                                capture_output=True, timeout=20)
        self.assertEqual(client.returncode, 0, client.stderr)
        self.assertNotIn(b"served-as", client.stdout)
        serve.wait_line("ravelhost: refused a connection from uid %d" % NOBODY)
        # The refusal leaves the next connection alone.
        self.assertIn(b"served-as-root", connect(serve.port))

    def test_allow_names_who_may_connect(self):
        serve = Serve(self, "--allow", "127.0.0.1/32", *PROGRAM)
        serve.wait_line("anyone from 127.0.0.1/32 gets sh as root, without a password")
        self.assertIn(b"served-as-root", connect(serve.port))
        self.assertNotIn(b"served-as", connect(serve.port, source="127.0.0.2"))
        serve.wait_line("ravelhost: refused a connection from 127.0.0.2 (outside --allow)")

    def test_an_address_beyond_loopback_needs_allow(self):
        for bind in ("0.0.0.0", "192.0.2.1"):
            with self.subTest(bind):
                ended = subprocess.run([RAVELHOST, "serve", "--port", str(free_port()), "--bind", bind]
                                       + PROGRAM, capture_output=True, text=True, timeout=10)
                self.assertEqual(ended.returncode, 2)
                self.assertIn("ravelhost: --bind %s serves beyond this machine, without a password: "
                              "name who may connect with --allow NET[,NET...]" % bind,
                              ended.stdout.splitlines()[0])

    def test_a_login_program_gets_no_warning(self):
        serve = Serve(self, "--", "telnet", "127.0.0.1", str(free_port()))
        serve.end()
        self.assertFalse([line for line in serve.lines if "without a password" in line], serve.lines)


if __name__ == "__main__":
    unittest.main()
