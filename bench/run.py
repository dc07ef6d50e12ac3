"""The benchmark table: every figure beside its reference, measured in the same
run (the machines are noisy), and marked met or MISSED against its target.
The references are real peers in the same kind of pane: cat of the same file,
socat copying the same connection, a plain blocking loop.
Usage: python3 bench/run.py BUILD_DIR"""

import json
import os
import random
import signal
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from e2e.harness import (ESC, Host, Pane, XTerminal, cpu_seconds, free_port, peak_rss_kb,  # noqa: E402
                         wait_until, wrapping_text)

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
MIB = 1 << 20
RAVELTERM = os.path.join(BUILD, "ravelterm")
REFERENCE = os.path.join(BUILD, "bench", "reference_loop")
IDLE_REFERENCE = os.path.join(BUILD, "bench", "idle_reference")
ASK = ESC + b"?"
# ravelterm with the whole Wyse-50 screen (RAVELTERM_SCREEN=wy50), -e wy50.
WHOLE_SCREEN = "wy50 whole screen"
WHOLE_SCREEN_ROW = "whole screen"
rows = []


def row(name, value, reference, target, met=None):
    """One figure, printed as soon as it is measured, in at most 80 columns:
    the name, the value and the verdict on one line, the reference and the
    target below. met: whether the figure meets its target in this run; None
    where the row has no target (information only)."""
    verdict = "" if met is None else ("met" if met else "MISSED")
    rows.append((name, value, reference, target, verdict))
    print("%-52s %-19s %s" % (name[:52], value[:19], verdict))
    detail = "; ".join(part for part in (reference, target) if part)
    while detail:
        print("    " + detail[:76])
        detail = detail[76:]
    sys.stdout.flush()


def stream(kind, size):
    path = os.path.join(BUILD, "stream-%s-%d" % (kind, size))
    if not os.path.exists(path):
        subprocess.run([os.path.join(BUILD, "bench", "make_stream"), kind, str(size), path], check=True)
    with open(path, "rb") as f:
        return path, f.read()


def schedstat(pid):
    """CPU seconds a process has used (the scheduler's nanosecond clock)."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def server_cpu(pane):
    """CPU seconds the pane's tmux server has used."""
    return schedstat(int(pane.tmux("display", "-p", "#{pid}").strip()))


def wait_file(path, timeout):
    wait_until(lambda: os.path.exists(path), timeout, interval=0.0005, what=path)


def timed_run(program, args, data, marker):
    """Seconds from the first byte sent until the program has handled the
    last (marker: the reply to a final cursor request; otherwise the program
    ends when the host closes), the tmux server's CPU seconds meanwhile, and
    the program's peak RSS."""
    host = Host()
    pane = Pane([a.replace("PORT", str(host.port)) for a in args], program=program)
    try:
        conn = host.accept(timeout=10)
        pid = pane.pid()
        if marker:
            conn.wait_screen(pane)
        cpu = server_cpu(pane)
        start = time.monotonic()
        if marker:
            conn.send(data + ASK)
            replies = conn.received.count(b"\r") + 1
            wait_until(lambda: conn.received.count(b"\r") == replies, timeout=600, interval=0.0002,
                       what="the cursor reply")
            elapsed = time.monotonic() - start
            rss = peak_rss_kb(pid)
        else:
            conn.send(data)
            conn.close()
            wait_file(pane.status_file + ".tmp", 600)
            elapsed = time.monotonic() - start
            rss = 0
        return elapsed, server_cpu(pane) - cpu, rss
    finally:
        pane.close()
        host.close()


# The stream's end: a clear screen first (SUB), so the mark is drawn whole on
# a blank row in every mode, never merged with what a row held.
MARK = b"\r\n\x1aZq9-end-of-the-stream"


def marked(pane, since=0):
    """Whether the mark has reached the pane: tmux writes what it reads from
    the pane's terminal to the pane's raw file as it draws it."""
    try:
        with open(pane.raw_file, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            f.seek(max(since, size - 256))
            return MARK[3:] in f.read()
    except OSError:
        return False


def drawn_time(who, data):
    """Seconds from the first byte until the mark at the stream's end is
    drawn in an 80x25 tmux pane, the same clock for every program; and the
    tmux server's CPU seconds meanwhile. who: "cat", "socat", or a mode of
    ravelterm."""
    if who == "cat":
        path = os.path.join(BUILD, "stream-for-cat")
        with open(path, "wb") as f:
            f.write(data + MARK)
        go = os.path.join(BUILD, "go-fifo")
        if os.path.exists(go):
            os.unlink(go)
        os.mkfifo(go)
        pane = Pane(["-c", 'echo ready; read x < "$0"; exec cat "$1"', go, path], program="sh")
        try:
            pane.wait_text("ready")
            cpu = server_cpu(pane)
            start = time.monotonic()
            with open(go, "w") as f:
                f.write("go\n")
            wait_until(lambda: marked(pane), 120, interval=0.0002, what="the mark from cat")
            return time.monotonic() - start, server_cpu(pane) - cpu
        finally:
            pane.close()
            os.unlink(go)
    host = Host()
    if who == "socat":
        pane = Pane(["-u", "TCP:127.0.0.1:%d" % host.port, "STDOUT"], program="socat")
    elif who == WHOLE_SCREEN:
        pane = Pane(["127.0.0.1", str(host.port), "-e", "wy50"], program=RAVELTERM,
                    env={"RAVELTERM_SCREEN": "wy50"})
    else:
        pane = Pane(["127.0.0.1", str(host.port), "-e", who], program=RAVELTERM)
    try:
        conn = host.accept(timeout=10)
        if who != "socat":
            conn.wait_screen(pane)
        else:
            time.sleep(0.2)
        cpu = server_cpu(pane)
        start = time.monotonic()
        conn.send_in_background(data + MARK)
        wait_until(lambda: marked(pane), 120, interval=0.0002, what="the mark from " + who)
        return time.monotonic() - start, server_cpu(pane) - cpu
    finally:
        pane.close()
        host.close()


def spread(values):
    return "%.3f-%.3f" % (min(values), max(values))


def throughput(rounds=5):
    """Interleaved rounds: in each, every program draws the same stream once,
    in an order of the round's own, so a slow moment of the machine falls on
    all of them alike. met only when the ratio of every round is within the
    target. met when the median of the rounds' ratios to cat is within the
    target; how many rounds are within it is shown beside."""
    # Each stream with the modes it is drawn in and each mode's target.
    streams = (("text", stream("text", MIB)[1], {"none": 0.1, "wy50": 0.1, WHOLE_SCREEN: 0.5}),
               ("wrapping text", wrapping_text(MIB), {"none": 0.1, "wy50": 0.1}),
               ("mix", stream("mix", MIB)[1], {"wy50": 0.4, WHOLE_SCREEN: 1.0}),
               ("embedded attributes", stream("attributes", MIB)[1], {WHOLE_SCREEN: 1.0}),
               ("progress bars", stream("progress", MIB)[1], {"none": 0.2, "wy50": 0.2}),
               ("form", stream("form", MIB)[1], {"wy50": 0.3}))
    order = random.Random(1)
    for name, data, modes in streams:
        programs = list(modes) + ["cat", "socat"]
        times = {who: [] for who in programs}
        cpus = {who: [] for who in programs}
        for _ in range(rounds):
            order.shuffle(programs)
            for who in programs:
                seconds, cpu = drawn_time(who, data)
                times[who].append(seconds)
                cpus[who].append(cpu)
        cat = statistics.median(times["cat"])
        for mode, limit in modes.items():
            ratios = [ours / theirs for ours, theirs in zip(times[mode], times["cat"])]
            ours = statistics.median(times[mode])
            within = len([ratio for ratio in ratios if ratio <= limit])
            row("1 MiB %s, %s, median of %d" % (name, WHOLE_SCREEN_ROW if mode == WHOLE_SCREEN
                                                 else "-e " + mode, rounds), "%.3f s" % ours,
                "cat %.3f s, socat %.3f s; ours %s s" % (cat, statistics.median(times["socat"]),
                                                         spread(times[mode])),
                "%.2fx cat, rounds %.2f-%.2fx, %d of %d within (target <= %.1fx)"
                % (statistics.median(ratios), min(ratios), max(ratios), within, rounds, limit),
                met=statistics.median(ratios) <= limit)
            row("  tmux server CPU meanwhile", "%.3f s" % statistics.median(cpus[mode]),
                "cat %.3f s" % statistics.median(cpus["cat"]), "(information)")
    # The terminal's first loop (a 1-byte receive, a refresh and a key poll
    # per byte), for comparison only.
    path, data = stream("text", MIB)
    ref, _, _ = timed_run(REFERENCE, ["127.0.0.1", "PORT"], data, False)
    row("  per-byte reference loop, 1 MiB text", "%.2f s" % ref, "", "(information)")


def steady_run(parts, warmup):
    """The program's own CPU seconds, the seconds and its peak memory (KiB)
    after each copy of each part (data, repeats): every copy of every part is sent in one write right behind a
    warm-up, in one connection, so all sizes meet the same conditions and
    neither the pane's start nor a start from sleep counts; the clocks are
    read as each copy's cursor reply arrives."""
    host = Host()
    pane = Pane(["127.0.0.1", str(host.port)], program=RAVELTERM)
    try:
        conn = host.accept(timeout=10)
        pid = pane.pid()
        conn.wait_screen(pane)
        marks = []
        conn.send_in_background(warmup + ASK + b"".join((data + ASK) * repeats for data, repeats in parts))
        for count in range(1, sum(repeats for _, repeats in parts) + 2):
            wait_until(lambda: conn.received.count(b"\r") >= count, timeout=600, interval=0.0001,
                       what="a cursor reply")
            marks.append((schedstat(pid), time.monotonic(), peak_rss_kb(pid)))
        spans = [(b[0] - a[0], b[1] - a[1], b[2]) for a, b in zip(marks, marks[1:])]
        found = []
        for _, repeats in parts:
            found.append(spans[:repeats])
            spans = spans[repeats:]
        return found
    finally:
        pane.close()
        host.close()


def scaling():
    """The program's own CPU per byte of the mix at three sizes, in steady
    state, the mean over several copies (a refresh falls every 10 ms, so a
    short copy holds one or none); the whole time per byte (which includes
    the terminal) beside it."""
    own, whole, peak = {}, {}, {}
    _, warmup = stream("mix", MIB)
    sizes = ((64 << 10, 32), (MIB, 4), (16 * MIB, 1))
    parts = [(stream("mix", size)[1], repeats) for size, repeats in sizes]
    for (size, _), (data, _), runs in zip(sizes, parts, steady_run(parts, warmup)):
        own[size] = statistics.mean(r[0] for r in runs) / len(data) * 1e9
        whole[size] = statistics.mean(r[1] for r in runs) / len(data) * 1e9
        peak[size] = runs[-1][2]
    # Flat or falling: 16 MiB costs no more per byte than 1 MiB (within the
    # machine's noise); 64 KiB is shown beside them.
    row("CPU per byte of the mix at 64 KiB, 1 MiB, 16 MiB",
        " / ".join("%.0f" % own[s] for s in sorted(own)) + " ns", "",
        "16 MiB %.2fx 1 MiB (target <= 1.2x)" % (own[16 * MIB] / own[MIB]),
        met=own[16 * MIB] <= own[MIB] * 1.2)
    row("  time per byte, terminal included", " / ".join("%.0f" % whole[s] for s in sorted(whole)) + " ns",
        "", "(information)")
    # Memory flat too: what 16 MiB leaves at its peak is what 64 KiB did.
    row("peak memory after the mix at 64 KiB, 1 MiB, 16 MiB",
        " / ".join("%.1f" % (peak[s] / 1024) for s in sorted(peak)) + " MiB", "",
        "16 MiB %.2fx 64 KiB (target <= 1.1x)" % (peak[16 * MIB] / peak[64 << 10]),
        met=peak[16 * MIB] <= peak[64 << 10] * 1.1)


def wakeups(pid):
    count = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                count += int(line.split()[1])
    return count


def idle():
    """ravelterm connected and idle against a plain blocking loop, over the
    same 30 seconds."""
    host = Host()
    pane = Pane(["127.0.0.1", str(host.port)], program=RAVELTERM)
    base = Pane([], program=IDLE_REFERENCE)
    try:
        conn = host.accept(timeout=10)
        conn.wait_screen(pane)
        ours, theirs = pane.pid(), base.pid()
        time.sleep(0.5)
        before = (wakeups(ours), cpu_seconds(ours), wakeups(theirs), cpu_seconds(theirs))
        start = time.monotonic()
        time.sleep(30)
        seconds = time.monotonic() - start
        after = (wakeups(ours), cpu_seconds(ours), wakeups(theirs), cpu_seconds(theirs))
        woke, cpu, base_woke, base_cpu = (a - b for a, b in zip(after, before))
        row("wake-ups, connected and idle (30 s)", "%d" % woke, "%d (blocking loop)" % base_woke,
            "target 0", met=woke == 0)
        row("CPU, connected and idle (30 s)", "%.2f %%" % (cpu / seconds * 100),
            "%.2f %% (blocking loop)" % (base_cpu / seconds * 100), "target 0.00 %",
            met=cpu / seconds * 100 < 0.005)
    finally:
        pane.close()
        base.close()
        host.close()
    pane = Pane(["127.0.0.1", str(free_port())], program=RAVELTERM)
    try:
        pid = pane.pid()
        time.sleep(0.5)
        before = cpu_seconds(pid)
        time.sleep(10)
        refused = (cpu_seconds(pid) - before) / 10 * 100
    finally:
        pane.close()
    row("CPU, host refusing connections (10 s)", "%.2f %%" % refused, "", "target < 1 %", met=refused < 1)


def latencies_of(pane, conn, key="x", count=200):
    """Milliseconds from tmux's send-keys to the host holding the key."""
    found = []
    for _ in range(count):
        before = len(conn.received)
        start = time.monotonic()
        pane.send_keys(key)
        wait_until(lambda: len(conn.received) > before, timeout=5, interval=0.0002)
        found.append((time.monotonic() - start) * 1000)
    return found


def p95(values):
    return sorted(values)[int(len(values) * 0.95) - 1]


def key_latency():
    # The reference is a bare pass-through of the same terminal to the same
    # kind of host: socat copying the raw keys to the socket. The Wyse-50
    # keyboard (RAVELTERM_KEYBOARD=wy50) is measured with Up, which it
    # translates, beside the same key untranslated.
    measured = {}
    mix, _ = stream("mix", MIB)
    keyboard = {"RAVELTERM_KEYBOARD": "wy50"}
    for name, args, program, streaming, env, key in (
            ("ravelterm", ["127.0.0.1", "PORT"], RAVELTERM, False, None, "x"),
            ("socat", ["-u", "STDIN,rawer", "TCP:127.0.0.1:PORT"], "socat", False, None, "x"),
            ("streaming", ["127.0.0.1", "PORT"], RAVELTERM, True, None, "x"),
            ("up", ["127.0.0.1", "PORT"], RAVELTERM, False, None, "Up"),
            ("up streaming", ["127.0.0.1", "PORT"], RAVELTERM, True, None, "Up"),
            ("wy50 up", ["127.0.0.1", "PORT"], RAVELTERM, False, keyboard, "Up"),
            ("wy50 up streaming", ["127.0.0.1", "PORT"], RAVELTERM, True, keyboard, "Up"),
            ("wy50 escape", ["127.0.0.1", "PORT"], RAVELTERM, False, keyboard, "Escape")):
        host = Host()
        pane = Pane([a.replace("PORT", str(host.port)) for a in args], program=program, env=env)
        sender = None
        try:
            conn = host.accept(timeout=10)
            if program == RAVELTERM:
                conn.wait_screen(pane)
            else:
                time.sleep(0.3)
            if streaming:
                # The mix holds no request, so every byte the host receives
                # is a key. A process of its own sends it again and again
                # until the keys are in, so the sending takes nothing from
                # the measuring.
                sender = subprocess.Popen(["sh", "-c", 'while cat "$0"; do :; done', mix],
                                          stdout=conn.sock.fileno(), stderr=subprocess.DEVNULL,
                                          start_new_session=True)
                time.sleep(0.2)
            measured[name] = latencies_of(pane, conn, key, 50 if "escape" in name else 200)
        finally:
            if sender:
                os.killpg(sender.pid, signal.SIGKILL)
                sender.wait()
            pane.close()
            host.close()
    median = statistics.median
    ours, bare, busy = measured["ravelterm"], measured["socat"], measured["streaming"]
    row("key latency, line idle, median of 200", "%.1f ms" % median(ours),
        "%.1f ms (socat pass-through)" % median(bare), "target <= reference + 1.5 ms",
        met=median(ours) <= median(bare) + 1.5)
    row("key latency, line idle, p95", "%.1f ms" % p95(ours), "%.1f ms (socat pass-through)" % p95(bare),
        "target <= reference + 3 ms", met=p95(ours) <= p95(bare) + 3)
    row("key latency during a mix stream, median", "%.1f ms" % median(busy),
        "%.1f ms (line idle)" % median(ours), "target <= idle + 1 ms", met=median(busy) <= median(ours) + 1)
    row("key latency during a mix stream, p95", "%.1f ms" % p95(busy), "%.1f ms (line idle)" % p95(ours),
        "target <= idle + 10 ms", met=p95(busy) <= p95(ours) + 10)
    for label, translated, plain in (("line idle", "wy50 up", "up"),
                                     ("during a mix stream", "wy50 up streaming", "up streaming")):
        row("Wyse-50 keyboard, Up, %s, median" % label, "%.1f ms" % median(measured[translated]),
            "%.1f ms untranslated" % median(measured[plain]), "target <= untranslated + 1 ms",
            met=median(measured[translated]) <= median(measured[plain]) + 1)
    row("Wyse-50 keyboard, a lone Esc, median of 50", "%.1f ms" % median(measured["wy50 escape"]),
        "waits 50 ms for the rest of a key", "target <= 60 ms", met=median(measured["wy50 escape"]) <= 60)


def serve_throughput(rounds=15):
    """seq 1 200000 on a pseudo-terminal, read by a plain client: through
    ravelhost serve and through socat's EXEC:...,pty, interleaved."""
    ravelhost = os.path.join(BUILD, "ravelhost")
    command = "seq 1 200000"
    last = b"200000\r\n"

    def through(kind):
        port = free_port()
        if kind == "serve":
            server = subprocess.Popen([ravelhost, "serve", "--port", str(port), "--", "seq", "1", "200000"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            server.stdout.readline()
        else:
            server = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
                                       "EXEC:%s,pty,setsid,ctty,stderr,sane" % command],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            import socket
            client = wait_until(lambda: _connect(socket, port), 10, what=kind + " to listen")
            start = time.monotonic()
            received = bytearray()
            while not received.endswith(last):
                data = client.recv(1 << 16)
                if not data:
                    break
                received += data
            seconds = time.monotonic() - start
            client.close()
            return seconds, received.endswith(last)
        finally:
            server.terminate()
            server.wait(10)
            if server.stdout:
                server.stdout.close()

    times = {"serve": [], "socat": []}
    kinds = list(times)
    order = random.Random(2)
    for _ in range(rounds):
        order.shuffle(kinds)
        for kind in kinds:
            seconds, whole = through(kind)
            times[kind].append(seconds if whole else float("inf"))
    ours, theirs = statistics.median(times["serve"]), statistics.median(times["socat"])
    row("serve: seq 1 200000 to a client, median of %d" % rounds, "%.3f s" % ours,
        "%.3f s socat EXEC:...,pty; ours %s s" % (theirs, spread(times["serve"])),
        "target <= socat", met=ours <= theirs)


def _connect(socket, port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=10)
    except OSError:
        return None


def reply_gaps(conn, stop):
    """The host asks for the cursor again as soon as each reply is in; the
    longest wait for a reply, in milliseconds, until stop is set."""
    longest = 0.0
    while not stop.is_set():
        before = conn.received.count(b"\r")
        start = time.monotonic()
        conn.send(ASK)
        wait_until(lambda: conn.received.count(b"\r") > before, timeout=5, interval=0.0002,
                   what="a cursor reply")
        longest = max(longest, (time.monotonic() - start) * 1000)
    return longest


def storm(resize, conn, count=20):
    """Longest reply wait while the window is resized count times, 50 ms apart;
    and the same without resizes, as the reference."""
    results = []
    for resizing in (False, True):
        stop = threading.Event()
        found = []
        asker = threading.Thread(target=lambda: found.append(reply_gaps(conn, stop)))
        asker.start()
        for i in range(count):
            if resizing:
                resize(i)
            time.sleep(0.05)
        stop.set()
        asker.join()
        results.append(found[0])
    return results


def resize_storm():
    # -w/-h as the window's own size: every resize asks the terminal for it
    # again, and neither terminal here takes the request.
    host = Host()
    pane = Pane(["127.0.0.1", str(host.port), "-w", "80", "-h", "25"], program=RAVELTERM)
    try:
        conn = host.accept(timeout=10)
        conn.wait_screen(pane)
        quiet, busy = storm(lambda i: pane.resize(70 + 10 * (i % 2), 25), conn)
        row("longest drawing pause, 20 resizes with -w/-h, tmux", "%.1f ms" % busy,
            "%.1f ms without resizes" % quiet, "target < 50 ms", met=busy < 50)
    finally:
        pane.close()
        host.close()
    if not all(subprocess.run(["which", p], capture_output=True).returncode == 0
               for p in ("Xvfb", "xterm", "xdotool")):
        row("longest drawing pause, 20 resizes with -w/-h, xterm", "skipped", "", "needs Xvfb, xterm, xdotool")
        return
    XTerminal.PROGRAMS["xterm-ignoring"] = ["xterm"]
    host = Host()
    window = XTerminal("xterm-ignoring", "%s 127.0.0.1 %d -w 80 -h 25" % (RAVELTERM, host.port))
    try:
        conn = host.accept(timeout=10)
        conn.send(ASK)
        conn.wait_received(b"\r")
        sizes = ("500x300", "600x400")
        quiet, busy = storm(lambda i: window.xdotool("windowsize", window.window, *sizes[i % 2].split("x")), conn)
        row("longest drawing pause, 20 resizes with -w/-h, xterm", "%.1f ms" % busy,
            "%.1f ms without resizes" % quiet, "target < 50 ms", met=busy < 50)
    finally:
        window.close()
        host.close()


def reconnection():
    host = Host()
    pane = Pane(["127.0.0.1", str(host.port), "-k"], program=RAVELTERM)
    try:
        times = []
        conn = host.accept(timeout=10)
        for _ in range(20):
            time.sleep(0.05)
            start = time.monotonic()
            conn.close()
            conn = host.accept(timeout=10)
            times.append((time.monotonic() - start) * 1000)
        row("reconnection under -k, close to accept (max of 20)", "%.1f ms" % max(times),
            "%.1f ms median" % statistics.median(times), "target < 150 ms", met=max(times) < 150)
    finally:
        pane.send_keys("C-c")
        pane.close()
        host.close()


def emulation():
    out = subprocess.run([os.path.join(BUILD, "bench", "emulation_bench"), "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    for bench in json.loads(out)["benchmarks"]:
        ns = 1e9 / bench["bytes_per_second"]
        row("emulation %s (OnReceive + draw, no refresh)" % bench["name"][3:], "%.0f ns/byte" % ns, "",
            "(information)")


def main():
    steps = (throughput, scaling, idle, key_latency, serve_throughput, resize_storm, reconnection,
             emulation)
    only = os.environ.get("RAVEL_BENCH_ONLY")
    for step in steps:
        if only and step.__name__ not in only.split(","):
            continue
        step()
    missed = [r[0] for r in rows if r[4] == "MISSED"]
    print("%d figures, %d with a target, %d missed%s" % (
        len(rows), len([r for r in rows if r[4]]), len(missed),
        (": " + ", ".join(missed))[:200] if missed else ""))


if __name__ == "__main__":
    main()
