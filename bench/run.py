"""The benchmark table: every figure beside its reference, measured in the same
run (the machines are noisy). Usage: python3 bench/run.py BUILD_DIR [SIZE]"""

import json
import os
import shlex
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from e2e.harness import ESC, Host, Pane, cpu_seconds, free_port, peak_rss_kb, wait_until  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
SIZE = int(sys.argv[2]) if len(sys.argv) > 2 else 1 << 20
RAVELTERM = os.path.join(BUILD, "ravelterm")
REFERENCE = os.path.join(BUILD, "bench", "reference_loop")
rows = []


def row(name, value, reference, target, unit="", met=None):
    """met: whether the figure meets its target in this run; None where the row
    has no target (information only)."""
    verdict = "" if met is None else ("met" if met else "MISSED")
    rows.append((name, value, reference, target, verdict))


def stream(kind):
    path = os.path.join(BUILD, "stream-%s-%d" % (kind, SIZE))
    if not os.path.exists(path):
        subprocess.run([os.path.join(BUILD, "bench", "make_stream"), kind, str(SIZE), path], check=True)
    with open(path, "rb") as f:
        return path, f.read()


def timed_run(program, args, data, ask_cursor):
    """Seconds from the first byte sent to the end of processing, and peak RSS."""
    host = Host()
    pane = Pane([str(a) if a != "PORT" else str(host.port) for a in args], program=program)
    try:
        conn = host.accept(timeout=10)
        pid = pane.pid()
        peak = [0]
        done = threading.Event()

        def watch():
            while not done.is_set():
                peak[0] = max(peak[0], peak_rss_kb(pid))
                time.sleep(0.05)
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        start = time.monotonic()
        if ask_cursor:
            conn.send(data + ESC + b"?")
            wait_until(lambda: conn.received.endswith(b"\r"), timeout=600, interval=0.002)
            elapsed = time.monotonic() - start
            peak[0] = max(peak[0], peak_rss_kb(pid))
            conn.close()
            pane.wait_exit(30)
        else:
            conn.send(data)
            conn.close()
            pane.wait_exit(600)
            elapsed = time.monotonic() - start
        done.set()
        watcher.join()
        return elapsed, peak[0]
    finally:
        pane.close()
        host.close()


def cat_time(path):
    pane = Pane(["-c", 'start=$(date +%s%N); cat "$1"; end=$(date +%s%N); echo $(( (end - start) / 1000 )) > "$1.us"',
                 "sh", path], program="sh")
    try:
        pane.wait_exit(120)
        with open(path + ".us") as f:
            return int(f.read()) / 1e6
    finally:
        pane.close()


def throughput():
    for kind, mode, ask in (("text", "none", False), ("mix", "wy50", True)):
        path, data = stream(kind)
        ref, ref_rss = timed_run(REFERENCE, ["127.0.0.1", "PORT"], data, False)
        rt, rt_rss = timed_run(RAVELTERM, ["127.0.0.1", "PORT", "-e", mode], data, ask)
        cat = cat_time(path)
        label = "%s, %d KB, -e %s" % (kind, SIZE // 1024, mode)
        if kind == "text":
            row("throughput %s: ravelterm / reference" % label, "%.2f s" % rt, "%.2f s" % ref,
                "ratio %.2f (target <= 1.25)" % (rt / ref), met=rt / ref <= 1.25)
        else:
            # The reference draws the raw bytes; the emulation also does the
            # mix's screen work (delete-line copies, rows of blanks), so this
            # ratio measures that work, and no overhead target applies.
            row("throughput %s: ravelterm / reference" % label, "%.2f s" % rt, "%.2f s" % ref,
                "ratio %.2f (information: the reference does no screen work)" % (rt / ref))
        row("  ... against cat into the same pane", "%.1fx cat" % (rt / cat), "%.1fx cat" % (ref / cat),
            "cat %.2f s (information)" % cat)
        if kind == "mix":
            row("peak RSS receiving the mix", "%.1f MB" % (rt_rss / 1024), "%.1f MB" % (ref_rss / 1024),
                "target < 6 MB", met=rt_rss / 1024 < 6)


def cpu_percent_over(pane, seconds=10):
    pid = pane.pid()
    time.sleep(0.5)
    before, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / (time.monotonic() - t0) * 100


def idle_cpu():
    host = Host()
    pane = Pane(["127.0.0.1", str(host.port)], program=RAVELTERM)
    try:
        host.accept(timeout=10)
        connected = cpu_percent_over(pane)
    finally:
        pane.close()
        host.close()
    pane = Pane(["127.0.0.1", str(free_port())], program=RAVELTERM)
    try:
        refused = cpu_percent_over(pane)
    finally:
        pane.close()
    # The prescribed idle pass alone, on this machine, in this run.
    base = float(subprocess.run([os.path.join(BUILD, "bench", "idle_reference"), "10"],
                                capture_output=True, text=True, check=True).stdout)
    # The idle pass is prescribed; what ravelterm adds to it must stay small.
    row("CPU, connected and idle (10 s)", "%.2f %%" % connected, "%.2f %% (bare idle pass)" % base,
        "target <= bare pass + 0.2", met=connected <= base + 0.2)
    row("CPU, host refusing connections (10 s)", "%.2f %%" % refused, "%.2f %% (bare idle pass)" % base,
        "target < 1 %", met=refused < 1)


def latencies_of(pane, conn, count=200):
    """Milliseconds from tmux's send-keys to the host holding the key."""
    found = []
    for _ in range(count):
        before = len(conn.received)
        start = time.monotonic()
        pane.send_keys("x")
        wait_until(lambda: len(conn.received) > before, timeout=5, interval=0.0002)
        found.append((time.monotonic() - start) * 1000)
    return found


def key_latency():
    # The reference is a bare pass-through of the same terminal to the same
    # kind of host: socat copying the raw keys to the socket.
    measured = {}
    for name, args, program in (
            ("ravelterm", ["127.0.0.1", "PORT"], RAVELTERM),
            ("socat", ["-u", "STDIN,rawer", "TCP:127.0.0.1:PORT"], "socat")):
        host = Host()
        pane = Pane([a.replace("PORT", str(host.port)) for a in args], program=program)
        try:
            conn = host.accept(timeout=10)
            if name == "ravelterm":
                conn.wait_screen(pane)
            else:
                time.sleep(0.3)
            measured[name] = latencies_of(pane, conn)
        finally:
            pane.close()
            host.close()
    ours, bare = measured["ravelterm"], measured["socat"]
    p95 = lambda values: sorted(values)[int(len(values) * 0.95) - 1]  # noqa: E731
    median = statistics.median
    row("key latency, send-keys to host, median of 200", "%.1f ms" % median(ours),
        "%.1f ms (socat pass-through)" % median(bare), "target <= reference + 1.5 ms",
        met=median(ours) <= median(bare) + 1.5)
    row("key latency, p95 of 200", "%.1f ms" % p95(ours), "%.1f ms (socat pass-through)" % p95(bare),
        "target <= reference + 3 ms", met=p95(ours) <= p95(bare) + 3)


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
        row("emulation %s (OnReceive + draw, no refresh)" % bench["name"][3:], "%.0f ns/byte" % ns, "", "")


def main():
    steps = (throughput, idle_cpu, key_latency, reconnection, emulation)
    only = os.environ.get("RAVEL_BENCH_ONLY")
    for step in steps:
        if only and step.__name__ not in only.split(","):
            continue
        step()
    width = max(len(r[0]) for r in rows)
    print("%-*s  %-12s  %-30s  %-6s  %s" % (width, "figure", "ravelterm", "reference", "", "target"))
    for name, value, reference, target, verdict in rows:
        print("%-*s  %-12s  %-30s  %-6s  %s" % (width, name, value, reference, verdict, target))


if __name__ == "__main__":
    main()
