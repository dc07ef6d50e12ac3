"""Shared pieces of the end-to-end tests: a TCP host on 127.0.0.1 that the test
drives, and a tmux pane (a real terminal) running the real ravelterm binary.

Everything here is bounded in time and stopped by the test: hosts listen on
loopback only, panes live on a private tmux server that is killed at the end,
and each pane's folder (its files and the tmux server's socket) is removed
with it. Set RAVELTERM_E2E_KEEP=1 to keep the folders; their paths are printed.
"""

import os
import re
import shlex
import shutil
import signal
import sys
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

# Nothing a test starts takes anything from the terminal the tests were
# started from (ravelhost serve would take its size): the tests' own input is
# nothing.
_NOTHING = os.open(os.devnull, os.O_RDONLY)
os.dup2(_NOTHING, 0)
os.close(_NOTHING)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RAVELTERM = os.path.abspath(os.environ.get("RAVELTERM", os.path.join(ROOT, "build", "ravelterm")))
RAVELHOST = os.path.abspath(os.environ.get("RAVELHOST", os.path.join(ROOT, "build", "ravelhost")))

ESC = b"\x1b"


def wait_until(predicate, timeout=5.0, interval=0.02, what="condition"):
    """what: the text of the failure, or a function that makes it then (to show
    the screen as it was when the wait gave up)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(interval)


def _ports():
    """Ports below the kernel's range for automatic ones, in an order of this
    process's own: a port the kernel hands out for a bind to port 0 (any
    client's, any test's) is never one of these, so between the probe and
    the bind of the program under test only another run of these tests
    could take it, and it starts elsewhere in the range."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        automatic = int(f.read().split()[0])
    low = 10000 if automatic > 12000 else 1024
    span = automatic - low
    start = (os.getpid() * 7919) % span
    for step in range(span):
        yield low + (start + step * 4099) % span


_PORTS = _ports()


def free_port():
    """A port on 127.0.0.1 that nothing listens on, for the program under test
    to listen on or to find closed."""
    for port in _PORTS:
        probe = socket.socket()
        try:
            probe.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            probe.close()
    raise AssertionError("no free port")


class Connection:
    """One accepted terminal: everything it sends is recorded."""

    def __init__(self, sock):
        self.sock = sock
        self._received = bytearray()
        self._lock = threading.Lock()
        self.closed_by_peer = threading.Event()
        self._reading = threading.Event()
        self._reading.set()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        try:
            while True:
                self._reading.wait()
                data = self.sock.recv(65536)
                if not data:
                    break
                with self._lock:
                    self._received += data
        except OSError:
            pass
        self.closed_by_peer.set()

    def pause_reading(self):
        """The host stops reading (after the read under way, if any)."""
        self._reading.clear()

    def resume_reading(self):
        self._reading.set()

    @property
    def received(self):
        with self._lock:
            return bytes(self._received)

    def wait_received(self, expected, timeout=5.0):
        return wait_until(lambda: self.received.endswith(expected) or expected in self.received,
                          timeout, what="host to receive %r (has %r)" % (expected, self.received))

    def send(self, data):
        self.sock.sendall(data)

    def send_in_background(self, data):
        """Sends while the test goes on; a terminal that ends the connection
        meanwhile ends the sending quietly."""
        def send():
            try:
                self.sock.sendall(data)
            except OSError:
                pass
        threading.Thread(target=send, daemon=True).start()

    def wait_screen(self, pane):
        """Waits until the terminal's screen is up. Keys typed before that reach
        a terminal still in its ordinary mode, which echoes them."""
        self.send(b"ready")
        pane.wait_text("ready")

    def close(self):
        self._reading.set()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def reset(self):
        """Ends the connection with a TCP reset instead of an orderly close."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        # The reader thread must leave recv first: a socket closed while
        # another thread waits in it is only released (and reset) later.
        self.sock.shutdown(socket.SHUT_RD)
        self._reader.join(2)
        self.sock.close()


class Host:
    """A listening host on 127.0.0.1; each accepted terminal becomes a Connection."""

    def __init__(self, port=0, receive_buffer=None):
        """receive_buffer: a small receive buffer for the accepted connections,
        so that a host that stops reading soon blocks the terminal's sends."""
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.connections = []

    def accept(self, timeout=5.0):
        self.sock.settimeout(timeout)
        conn, _ = self.sock.accept()
        conn.settimeout(None)
        connection = Connection(conn)
        self.connections.append(connection)
        return connection

    def close(self):
        for connection in self.connections:
            connection.close()
        self.sock.close()


class WrapperRecord:
    """What the wrapper shell around a program records when it ends: its exit
    status and the terminal's modes (status_file and stty_file)."""

    def shown(self):
        """What the terminal shows, for a failure's message."""
        return ""

    def wait_exit(self, timeout=5.0):
        wait_until(lambda: os.path.exists(self.status_file), timeout,
                   what=lambda: "the program to exit; screen is:\n%s" % self.shown())
        with open(self.status_file) as f:
            return int(f.read().strip())

    def stty(self):
        with open(self.stty_file) as f:
            return f.read()


class Pane(WrapperRecord):
    """The real ravelterm in a tmux pane of a known size, on a private server.

    A wrapper shell runs the program, then records its exit status and the
    terminal's modes (stty -a) in the same pane, and stays alive so the final
    screen can be read.
    """

    _count = 0

    def __init__(self, args, columns=80, lines=25, env=None, program=None, command=None,
                 before="", after=""):
        """command: a shell command line in place of program and args.
        before, after: shell lines run in the pane before and after it."""
        Pane._count += 1
        self.dir = tempfile.mkdtemp(prefix="ravelterm-e2e-")
        self.server = "ravelterm-e2e-%d-%d" % (os.getpid(), Pane._count)
        self.status_file = os.path.join(self.dir, "status")
        self.stty_file = os.path.join(self.dir, "stty")
        self.raw_file = os.path.join(self.dir, "raw")
        if command is None:
            command = " ".join(shlex.quote(a) for a in [program or RAVELTERM] + list(args))
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            # Ctrl-C aimed at the program must not end the wrapper shell.
            f.write("trap ':' INT\n")
            f.write("cd %s\n" % shlex.quote(self.dir))
            f.write(before + "\n")
            f.write("%s\n" % command)
            f.write("echo $? > %s.tmp\n" % shlex.quote(self.status_file))
            f.write("stty -a > %s\n" % shlex.quote(self.stty_file))
            f.write(after + "\n")
            f.write("mv %s.tmp %s\n" % (shlex.quote(self.status_file), shlex.quote(self.status_file)))
            f.write("exec sleep 120\n")
        environment = dict(os.environ)
        environment.pop("TMUX", None)
        # tmux keeps its server socket in the pane's own folder.
        environment["TMUX_TMPDIR"] = self.dir
        environment.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        environment.pop("LINES", None)
        environment.pop("COLUMNS", None)
        if env:
            environment.update(env)
        self.env = environment
        # tmux runs it through the user's shell (/bin/sh, which forks, for a
        # user made by useradd): exec leaves the wrapper the pane's process.
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(lines),
                  "exec bash " + shlex.quote(script))
        self.shell_pid = int(self.tmux("display", "-p", "#{pane_pid}").strip())
        self.tmux("pipe-pane", "-O", "cat >> " + shlex.quote(self.raw_file))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null"] + list(args),
                              env=self.env, check=True, capture_output=True, timeout=10).stdout

    def screen(self, attributes=False):
        """The visible lines of the pane (with SGR attributes when asked)."""
        args = ["capture-pane", "-p"] + (["-e"] if attributes else [])
        return self.tmux(*args).decode("utf-8", "replace").split("\n")[:-1]

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen()).rstrip("\n")

    def shown(self):
        try:
            return self.text()
        except subprocess.SubprocessError:
            return "(the pane is gone)"

    def wait_text(self, needle, timeout=5.0):
        return wait_until(lambda: needle in self.text(), timeout,
                          what=lambda: "%r on screen; screen is:\n%s" % (needle, self.text()))

    def cursor(self):
        x, y = self.tmux("display", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(y), int(x)

    def send_keys(self, *keys):
        self.tmux("send-keys", *keys)

    def resize(self, columns, lines):
        self.tmux("resize-window", "-x", str(columns), "-y", str(lines))

    def pid(self):
        """The ravelterm process running in the pane."""
        shell = int(self.tmux("display", "-p", "#{pane_pid}").strip())
        def child():
            out = subprocess.run(["pgrep", "-P", str(shell)], capture_output=True, text=True).stdout
            pids = [int(p) for p in out.split()]
            for p in pids:
                try:
                    with open("/proc/%d/comm" % p) as f:
                        if f.read().strip() != "sleep":
                            return p
                except OSError:
                    pass
            return None
        return wait_until(child, 5, what="the program's process")

    def running(self):
        return not os.path.exists(self.status_file)

    def raw(self):
        with open(self.raw_file, "rb") as f:
            return f.read()

    def process_state(self, pid):
        """The kernel's one-letter state of a process: T while it is stopped."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return ""

    def alternate_screen(self):
        return self.tmux("display", "-p", "#{alternate_on}").strip() == b"1"

    def close(self):
        # Every process the pane started ends with it, also one that ignores
        # the hang-up that closing the pane sends.
        # A background job of an interactive shell that has exited is no
        # longer below it, but it still works in the pane's folder.
        started = held([self.shell_pid] + descendants(self.shell_pid) + processes_in(self.dir))
        try:
            self.tmux("kill-server")
        except (subprocess.SubprocessError, OSError):
            pass
        kill_held(started)
        if os.environ.get("RAVELTERM_E2E_KEEP"):
            print("kept " + self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def stop_serve(process):
    """Ends a ravelhost serve as a user would (SIGTERM), so that it removes its
    own folder; SIGKILL only if it does not end."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if process.stdout:
        process.stdout.close()


def descendants(pid):
    """Every living process below pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def waiting_in_poll(pid):
    """The time-out in ms of the poll() the process's main thread waits in
    (-1: none), or None while it is not waiting in poll()."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    # x86-64's poll is call 7: its arguments are the list, the count, the time-out.
    if len(fields) < 4 or fields[0] != "7":
        return None
    timeout = int(fields[3], 16) & 0xFFFFFFFF
    return timeout - (1 << 32) if timeout >= 1 << 31 else timeout


def in_bounded_wait(pid):
    """Whether the process waits in poll() for 10 ms: how the terminal waits
    for a host that does not read, a log that takes no more, a FIFO that no
    one reads yet, or a connection being made."""
    return waiting_in_poll(pid) == 10


def context_switches(pid):
    """How often the process has waited so far (its voluntary context
    switches): a count that grows with every wait it begins."""
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))


def asleep(pid):
    """Whether the process waits in poll() with no time-out: the terminal's
    loop with nothing to do."""
    return waiting_in_poll(pid) == -1


def namespace_refusal(*options):
    """Why unshare with these options cannot run here (not root, no unshare,
    or a chroot or container that refuses the namespace), or None."""
    needed = ["unshare"] + (["ip"] if "-n" in options else [])
    missing = [p for p in needed if not shutil.which(p)]
    if os.geteuid() != 0 or missing:
        return "needs root and " + ", ".join(needed)
    tried = subprocess.run(["unshare"] + list(options) + ["true"], capture_output=True, text=True)
    if tried.returncode != 0:
        return "unshare %s fails here: %s" % (" ".join(options), tried.stderr.strip())
    return None


def mount_refusal():
    """Why a small tmpfs cannot be mounted here, or None."""
    if os.geteuid() != 0:
        return "needs root to mount a tmpfs"
    folder = tempfile.mkdtemp(prefix="ravelterm-mount-")
    try:
        tried = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", folder],
                               capture_output=True, text=True)
        if tried.returncode != 0:
            return "cannot mount a tmpfs here: " + tried.stderr.strip()
        subprocess.run(["umount", folder], check=True)
        return None
    finally:
        os.rmdir(folder)


def readme_block(name):
    """The command lines of the README's block marked name, as a user would
    type them, with the folder of the programs under test in place of build/."""
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    block = re.search(r"<!-- %s[^>]*-->\n(.*?)<!-- end of %s -->" % (name, name), readme,
                      re.S).group(1)
    build = os.path.dirname(RAVELTERM) + "/"
    return [line.strip().replace("build/", build) for line in block.splitlines() if line.strip()]


def needing(refusal, *args):
    """A class decorator: each test of the class first tries what refusal
    tries (with args), and skips with its reason where it cannot be done."""
    def decorate(cls):
        set_up = cls.setUp

        def setUp(self):
            reason = refusal(*args)
            if reason:
                self.skipTest(reason)
            set_up(self)
        cls.setUp = setUp
        return cls
    return decorate


def held(pids):
    """A pidfd for each of these processes that still lives: a signal sent
    through it later reaches that process or none, never a process that got
    its number after it ended."""
    handles = []
    for pid in pids:
        try:
            handles.append(os.pidfd_open(pid))
        except OSError:
            pass  # already gone
    return handles


def kill_held(handles):
    for handle in handles:
        try:
            signal.pidfd_send_signal(handle, signal.SIGKILL)
        except OSError:
            pass  # it ended meanwhile
        os.close(handle)


def each_process():
    """(pid, command-line words) of every process that still runs."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    yield int(entry), f.read().split(b"\0")
            except OSError:
                continue


def processes_in(folder):
    """Every process that works in folder (or below it): what a test started
    there, also once it has left the shell that started it."""
    found = []
    for pid, _ in each_process():
        try:
            where = os.readlink("/proc/%d/cwd" % pid)
        except OSError:
            continue
        if where == folder or where.startswith(folder + "/"):
            found.append(pid)
    return found


def process_with_argument(argument):
    """The one process whose command line holds this argument, for a program
    the test started deeper than the pane's own shell."""
    def find():
        for pid, words in each_process():
            if argument.encode() in words and os.path.basename(words[0]) == b"ravelterm":
                return pid
        return None
    return wait_until(find, 5, what="a ravelterm process with %r" % argument)


def _displays():
    """X display numbers from 100 up, in an order of this process's own."""
    start = (os.getpid() * 7919) % 900
    for step in range(900):
        yield 100 + (start + step * 7) % 900


_DISPLAYS = _displays()


class XTerminal(WrapperRecord):
    """A real xterm or rxvt-unicode window on a private virtual X server
    (Xvfb, no TCP listener, no socket file), running a shell command; keys are typed into it
    with xdotool, as a user's keyboard would.

    As with Pane, a wrapper records the command's exit status. The server,
    the terminal and everything started in it are stopped by close()."""

    PROGRAMS = {"xterm": ["xterm", "-xrm", "XTerm*allowWindowOps: true"],
                "rxvt-unicode": ["urxvt"]}

    def __init__(self, terminal, command, columns=80, lines=25):
        self.dir = tempfile.mkdtemp(prefix="ravelterm-x-")
        self.status_file = os.path.join(self.dir, "status")
        self._processes = []
        try:
            self._start(terminal, command, columns, lines)
        except BaseException:
            # A start that failed part way leaves nothing running, nor its folder.
            self.close()
            raise

    def _start(self, terminal, command, columns, lines):
        # Only the abstract socket: a server that ends removes its socket file
        # after its lock, so another test's new server on the same number
        # could lose its own socket file to it. The display number is one of
        # this process's own sequence (Xvfb's own choice starts at 0 in every
        # run, and runs sharing the machine, or a chroot with its own lock
        # files, raced for the same numbers); Xvfb writes it to the pipe once
        # it listens, and ends without a word where the number is taken.
        display = ""
        for number in _DISPLAYS:
            read_end, write_end = os.pipe()
            # -noreset: by default the server resets when its last client
            # leaves (each xdotool below is one), and a client that connects
            # during the reset, as xterm may, is refused.
            server = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write_end),
                                       "-nolisten", "tcp", "-nolisten", "unix", "-noreset",
                                       "-screen", "0", "1600x1200x24"],
                                      pass_fds=[write_end],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._processes.append(server)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                display = f.readline().strip()
            if display:
                break
            server.wait(10)
            self._processes.remove(server)
        if not display:
            raise AssertionError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for name in ("TMUX", "LINES", "COLUMNS", "TERM"):
            self.env.pop(name, None)
        # The server takes connections once a client can ask it something.
        wait_until(lambda: subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                                          capture_output=True, timeout=10).returncode == 0,
                   10, what="the X server on :" + display)
        self.stty_file = os.path.join(self.dir, "stty")
        self.size_file = os.path.join(self.dir, "size")
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            f.write("trap ':' INT\ncd %s\n%s\n" % (shlex.quote(self.dir), command))
            f.write("echo $? > %s.tmp\n" % shlex.quote(self.status_file))
            # The window's size once it is the one it started with again (a
            # size request is answered a moment later), or after 2 s.
            f.write("for i in $(seq 100); do [ \"$(stty size)\" = '%d %d' ] && break; "
                    "sleep 0.02; done\n" % (lines, columns))
            f.write("stty size > %s\nstty -a > %s\n"
                    % (shlex.quote(self.size_file), shlex.quote(self.stty_file)))
            f.write("mv %s.tmp %s\nexec sleep 120\n"
                    % (shlex.quote(self.status_file), shlex.quote(self.status_file)))
        errors = os.path.join(self.dir, "errors")
        with open(errors, "w") as f:
            window = subprocess.Popen(self.PROGRAMS[terminal] + ["-geometry", "%dx%d" % (columns, lines),
                                                                 "-e", "bash", script],
                                      env=self.env, stdout=subprocess.DEVNULL, stderr=f)
        self._processes.append(window)

        def shown():
            if window.poll() is not None:
                with open(errors) as f:
                    raise AssertionError("%s ended (%d): %s" % (terminal, window.returncode, f.read()))
            return self.xdotool("search", "--onlyvisible", "--pid", str(window.pid)).split()
        self.window = wait_until(shown, 10, what="the %s window" % terminal)[0]
        # No window manager: the window gets the keyboard focus itself.
        self.xdotool("windowfocus", "--sync", self.window)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=10).stdout

    def keys(self, *names):
        self.xdotool("key", "--clearmodifiers", *names)

    def size(self):
        """The window's lines and columns after the program ended."""
        with open(self.size_file) as f:
            return tuple(int(n) for n in f.read().split())

    def close(self):
        started = held([pid for process in self._processes for pid in descendants(process.pid)]
                       + processes_in(self.dir))
        for process in reversed(self._processes):
            process.terminate()
        for process in reversed(self._processes):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        kill_held(started)
        shutil.rmtree(self.dir, ignore_errors=True)


def wrapping_text(size):
    """Text in lines of 60 to 100 characters, each ended by CR LF, so that in 80
    columns some wrap and some fill a row exactly."""
    line = bytes(range(0x21, 0x7F)) + b" wraps"
    out = bytearray()
    n = 0
    while len(out) < size:
        out += line[:60 + (n * 7) % 41] + b"\r\n"
        n += 1
    return bytes(out[:size])


def peak_rss_kb(pid):
    """The process's peak resident memory, 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class TerminalTestCase(unittest.TestCase):
    """Creates hosts and panes that are stopped when the test ends."""

    def host(self, port=0, **kwargs):
        host = Host(port, **kwargs)
        self.addCleanup(host.close)
        return host

    def pane(self, *args, **kwargs):
        pane = Pane(*args, **kwargs)
        self.addCleanup(pane.close)
        return pane

    def shell(self, line, prepare="", wrapper="bash -c", **kwargs):
        """An interactive shell in a pane, where line runs as a job that Ctrl-Z
        can stop. prepare: shell lines run first, by wrapper (a command that
        takes them as its last argument), which the shell then replaces."""
        # The prompt is set by a startup file of its own, so that programs the
        # shell starts do not inherit it.
        interactive = "bash --noprofile --rcfile <(echo \"PS1='prompt$ '\") -i"
        command = interactive
        if prepare:
            command = wrapper + " " + shlex.quote(prepare + "\nexec " + interactive)
        pane = self.pane([], command=command, **kwargs)
        pane.wait_text("prompt$")
        pane.send_keys(line, "Enter")
        return pane

    def x_terminal(self, terminal, command, **kwargs):
        """A real xterm or rxvt-unicode window, or a skip where there is none."""
        needed = ["Xvfb", "xdotool", XTerminal.PROGRAMS[terminal][0]]
        missing = [p for p in needed if not shutil.which(p)]
        if missing:
            self.skipTest("needs " + ", ".join(missing))
        window = XTerminal(terminal, command, **kwargs)
        self.addCleanup(window.close)
        return window

    def connected(self, args=(), **kwargs):
        """A host, the terminal in a pane connected to it, and that connection."""
        host = self.host()
        pane = self.pane(["127.0.0.1", str(host.port)] + list(args), **kwargs)
        return host, pane, host.accept()

    def end_job_and_shell(self, pane):
        """Ctrl-C ends the terminal running as a job in a shell (see shell),
        and the shell then ends with status 0."""
        pane.send_keys("C-c")
        wait_until(lambda: not pane.alternate_screen(), what="the screen to close")
        pane.send_keys("exit", "Enter")
        self.assertEqual(pane.wait_exit(), 0)

    def interrupt(self, pane):
        """Ctrl-C ends the run with status 0."""
        pane.send_keys("C-c")
        self.assertEqual(pane.wait_exit(), 0)

    def assertNormalModes(self, pane):
        modes = pane.stty().split()
        for flag in ("echo", "icanon", "isig", "icrnl", "opost", "ixon"):
            self.assertIn(flag, modes, pane.stty())
