#!/usr/bin/python3
"""Measures the program against a bare WebKitGTK web view (bench/bare/bare.cpp) under the X
display, against the fake VPN service, and prints a Markdown table of medians.

    bench.py BIN_DIR FAKE_SERVICE BENCH_BUILD_DIR

Each round runs both sides once, each in a fresh temporary home with its own fake service; the
side that goes first alternates from round to round, and one untimed round warms the caches.
Both sides get the same environment (WEBKIT_DISABLE_DMABUF_RENDERER=1, no proxy variables,
the session bus bench/run runs them on).

- Window: from just before the process is spawned to its window being viewable with its title,
  polled every 0.5 ms. What the program does before its loop (the manifest, the window) lies
  here, without the page's own start and the frame waits that make the next figure vary.
- Start-up: from just before the process is spawned to the fake service's first logged request.
  For the program that is the first request of the page's `servers` call, which in a fresh home
  is the registration of its session (POST /auth/register, then GET /servers); the page's
  `status` call before it makes no request. For the bare view it is its one GET /servers.
- Memory: VmRSS from /proc of the process itself, and summed over its whole process tree
  (WebKit's web and network processes), once the page is idle: the program's list is shown and
  its power button enabled, the bare page has made its request; then the tree's RSS is sampled
  every 100 ms until two samples 500 ms apart differ by less than 1 %. The tree's PSS
  (smaps_rollup) is given too, since summed RSS counts shared pages once per process.
- Connect: the program runs from a copy of its folder in which `powershell` and `wg-bin/wg` are
  a small timing wrapper (bench/bare/child_timer.c) that runs the real stand-in and logs when it
  spawned it and when it had waited for it. From the Return key press sent through XTest (the
  power button focused by a Tab before) to the stand-in `wireguard`'s record of the installed
  service (the file `zuzozora.conf` in its service folder), polled every 0.5 ms. The three
  children's time is the sum of their logged intervals (powershell with the `wireguard` it runs
  for the install, wg twice; a fresh home has no tunnel to uninstall first), the last one cut at the record; the native side is the rest, the wrappers' own start (about a millisecond
  each) included. "press to first child" is the part before the first wg: the page, the bridge,
  the shell's wait for a presented frame and the three requests to the service.
- Size: the executable files' sizes as built (RelWithDebInfo, both sides) and stripped.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display
from Xlib.ext import xtest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop import ENABLED, Failed, Service, border, find_window, program_env, read, \
    wait_for  # noqa: E402

BIN_DIR, FAKE_SERVICE, BENCH_BUILD = (os.path.abspath(a) for a in sys.argv[1:4])
ROUNDS = 30
TIMEOUT = 30
# The gates, with a margin for the noise between runs on an idle machine (see the README): a
# 50 ms wait before the window is built fails the window's gate, 2 MiB more in the own process
# the memory gate. The first request varies with the page's frame waits, and only a larger
# slowdown fails its gate.
MAX_STARTUP_RATIO = 1.25
MAX_SHOWN_RATIO = 1.18
MAX_OWN_RSS_RATIO = 1.08


# ---- processes and their memory

def children_of():
    tree = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = read("/proc/%s/stat" % entry)
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            tree.setdefault(ppid, []).append(int(entry))
    return tree


def process_tree(pid):
    tree, found, todo = children_of(), [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def status_kib(pid, key, name="status"):
    try:
        for line in read("/proc/%d/%s" % (pid, name)).splitlines():
            if line.startswith(key + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory(pid):
    tree = process_tree(pid)
    return {"own": status_kib(pid, "VmRSS"),
            "tree": sum(status_kib(p, "VmRSS") for p in tree),
            "pss": sum(status_kib(p, "Pss", "smaps_rollup") for p in tree),
            "processes": len(tree)}


def idle_memory(pid):
    samples = []
    deadline = time.monotonic() + 10
    while True:
        samples.append(memory(pid))
        if len(samples) > 5:
            old, new = samples[-6]["tree"], samples[-1]["tree"]
            if abs(new - old) < old / 100 or time.monotonic() > deadline:
                return samples[-1]
        time.sleep(0.1)


# ---- one run of one side

class Run:
    def __init__(self, program, title, service, root, extra_env=None):
        self.root, self.service = root, service
        self.display = display.Display()
        home = os.path.join(root, "home")
        os.makedirs(home)
        env = program_env(home, service.url, **(extra_env or {}))
        self.title = title
        self.started = time.monotonic()
        self.errors = open(os.path.join(root, "stderr.log"), "wb")
        self.proc = subprocess.Popen([program], env=env, cwd=root, start_new_session=True,
                                     stderr=self.errors)

    def wait_started(self):
        seen = {}

        def both():
            if "request" not in seen and self.service.first_request_seen():
                seen["request"] = time.monotonic()
            if "window" not in seen:
                self.window = self.find_window()
                if self.window:
                    seen["window"] = time.monotonic()
            return len(seen) == 2
        wait_for(both, "the window and the first request", pause=0.0005)
        self.startup = seen["request"] - self.started
        self.shown = seen["window"] - self.started

    def find_window(self):
        return find_window(self.display, self.title)

    def border(self):
        return border(self.window)

    def key(self, name):
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait(TIMEOUT)
        self.display.close()
        self.errors.close()


def run_ours(bench_bin, service, root):
    services = os.path.join(root, "services")
    child_log = os.path.join(root, "children.log")
    run = Run(os.path.join(bench_bin, "ziz-ivoro"), "ZIZ Ivoro", service, root, {
        "ZIZ_STANDIN_SERVICES": services,
        "ZIZ_STANDIN_POWERSHELL_LOG": os.path.join(root, "prompts.log"),
        "ZIZ_BENCH_ROOT": bench_bin, "ZIZ_BENCH_REAL": BIN_DIR, "ZIZ_BENCH_CHILD_LOG": child_log})
    try:
        run.wait_started()
        first = service.lines()[0]
        if first not in ("POST /auth/register", "GET /servers"):
            raise Failed("the first request is " + first)
        wait_for(lambda: "GET /servers" in service.lines(), "the server list request")
        wait_for(lambda: run.border() == ENABLED, "the shown list and the enabled power button")
        figures = {"startup": run.startup, "shown": run.shown, **idle_memory(run.proc.pid)}

        before = len(service.lines())
        subprocess.run(["xdotool", "windowfocus", "--sync", str(run.window.id)], check=True)
        run.key("Tab")  # the first Tab after load focuses the power button
        pressed = time.monotonic()
        run.key("Return")
        record = os.path.join(services, "zuzozora.conf")
        wait_for(lambda: os.path.exists(record), "the installed service", pause=0.0005)
        recorded = time.monotonic()
        figures["connect"] = recorded - pressed
        if service.lines()[before:] != ["GET /me", "GET /devices", "POST /devices"]:
            raise Failed("the connect asked %s" % service.lines()[before:])
        # The powershell ends after the record, once wireguard has exited.
        children = wait_for(lambda: len(read(child_log).splitlines()) >= 3 and
                            [line.split() for line in read(child_log).splitlines()], "three children")
        names = sorted(c[0] + " " + c[1] for c in children)
        if names != ["powershell -NoProfile", "wg-bin/wg genkey", "wg-bin/wg pubkey"]:
            raise Failed("unexpected children: %s" % names)
        # Each child's time up to the record: what came after it is outside the measured span.
        end = int(recorded * 1e9)
        for c in children:
            c[3] = min(int(c[3]), end)
        figures["children"] = sum(int(c[3]) - int(c[2]) for c in children) / 1e9
        figures["native"] = figures["connect"] - figures["children"]
        figures["first_child"] = min(int(c[2]) for c in children) / 1e9 - pressed
        figures["powershell"] = sum(int(c[3]) - int(c[2]) for c in children if c[0] == "powershell") / 1e9
        figures["wg"] = figures["children"] - figures["powershell"]
        return figures
    finally:
        run.stop()


def run_bare(service, root):
    run = Run(os.path.join(BENCH_BUILD, "bare"), "bare web view", service, root)
    try:
        run.wait_started()
        if service.lines() != ["GET /servers"]:
            raise Failed("the bare page asked %s" % service.lines())
        return {"startup": run.startup, "shown": run.shown, **idle_memory(run.proc.pid)}
    finally:
        run.stop()


def one_run(side, bench_bin):
    root = tempfile.mkdtemp(prefix="ziz-bench-")
    service = Service(FAKE_SERVICE, root)
    try:
        return run_ours(bench_bin, service, root) if side == "ours" else run_bare(service, root)
    except Failed:
        errors = os.path.join(root, "stderr.log")
        if os.path.exists(errors):
            sys.stderr.write("".join(read(errors).splitlines(True)[-10:]))
        raise
    finally:
        service.stop()
        shutil.rmtree(root, ignore_errors=True)


def bench_folder():
    """A copy of the program's folder in which the child programs are timed."""
    folder = tempfile.mkdtemp(prefix="ziz-bench-bin-")
    os.makedirs(os.path.join(folder, "wg-bin"))
    shutil.copy2(os.path.join(BIN_DIR, "ziz-ivoro"), folder)  # a copy: it finds its tools by /proc/self/exe
    shutil.copy2(os.path.join(BIN_DIR, "wg-bin", "wireguard"), os.path.join(folder, "wg-bin"))
    for child in ("powershell", "wg-bin/wg"):
        shutil.copy2(os.path.join(BENCH_BUILD, "child_timer"), os.path.join(folder, child))
    return folder


# ---- the table

def ms(seconds):
    return "%.0f ms" % (seconds * 1000)


def mib(kib):
    return "%.1f MiB" % (kib / 1024)


def sizes(path):
    """The file's size as built (with debugging information) and stripped of its symbols."""
    with tempfile.TemporaryDirectory() as folder:
        stripped = os.path.join(folder, "stripped")
        subprocess.run(["strip", "--strip-all", "-o", stripped, path], check=True)
        return os.path.getsize(path), os.path.getsize(stripped)


def main():
    bench_bin = bench_folder()
    results = {"ours": [], "bare": []}
    failures = []
    try:
        for round_ in range(ROUNDS + 1):
            order = ("ours", "bare") if round_ % 2 == 0 else ("bare", "ours")
            for side in order:
                try:
                    figures = one_run(side, bench_bin)
                except (Failed, OSError, subprocess.SubprocessError) as error:
                    failures.append("%s run %d: %s" % (side, round_, error))
                    continue
                if round_ > 0:  # round 0 warms the caches
                    results[side].append(figures)
    finally:
        shutil.rmtree(bench_bin, ignore_errors=True)

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    if not results["ours"] or not results["bare"]:
        return 1

    def median(side, key):
        return statistics.median(r[key] for r in results[side])

    ours, bare = (lambda key: median("ours", key)), (lambda key: median("bare", key))
    size_ours, stripped_ours = sizes(os.path.join(BIN_DIR, "ziz-ivoro"))
    size_bare, stripped_bare = sizes(os.path.join(BENCH_BUILD, "bare"))
    startup_ratio = ours("startup") / bare("startup")
    shown_ratio = ours("shown") / bare("shown")
    rows = [
        ("start-up to the window shown", ms(ours("shown")), ms(bare("shown")), "%.2f" % shown_ratio),
        ("start-up to first service request", ms(ours("startup")), ms(bare("startup")),
         "%.2f" % startup_ratio),
        ("RSS, own process", mib(ours("own")), mib(bare("own")), "%.2f" % (ours("own") / bare("own"))),
        ("RSS, process tree (%d / %d processes)" % (ours("processes"), bare("processes")),
         mib(ours("tree")), mib(bare("tree")), "%.2f" % (ours("tree") / bare("tree"))),
        ("PSS, process tree", mib(ours("pss")), mib(bare("pss")), "%.2f" % (ours("pss") / bare("pss"))),
        ("executable size", "%.2f MiB" % (size_ours / 2**20), "%.2f MiB" % (size_bare / 2**20),
         "%.1f" % (size_ours / size_bare)),
        ("executable size, stripped", "%.2f MiB" % (stripped_ours / 2**20),
         "%.2f MiB" % (stripped_bare / 2**20), "%.1f" % (stripped_ours / stripped_bare)),
        ("connect: press to installed service", ms(ours("connect")), "", "1.00 of connect"),
        ("connect: native side", ms(ours("native")), "", "%.2f of connect" % (ours("native") / ours("connect"))),
        ("connect: three children (1 powershell, 2 wg)", ms(ours("children")), "",
         "%.2f of connect" % (ours("children") / ours("connect"))),
        ("connect: of which powershell (with wireguard)", ms(ours("powershell")), "", ""),
        ("connect: of which 2 wg", ms(ours("wg")), "", ""),
        ("connect: press to first child", ms(ours("first_child")), "", ""),
    ]
    print("Medians of %d runs per side, alternating (%s)." % (ROUNDS, time.strftime("%Y-%m-%d")))
    print()
    print("| figure | ZIZ Ivoro | bare web view | ratio |")
    print("|---|---:|---:|---:|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    sys.stdout.flush()
    gates = [("start-up", startup_ratio, MAX_STARTUP_RATIO),
             ("window's start-up", shown_ratio, MAX_SHOWN_RATIO),
             ("own process's RSS", ours("own") / bare("own"), MAX_OWN_RSS_RATIO)]
    over = [(name, ratio, limit) for name, ratio, limit in gates if ratio > limit]
    for name, ratio, limit in over:
        print("%s ratio %.2f is above %.2f" % (name, ratio, limit), file=sys.stderr)
    return 1 if over or failures else 0


if __name__ == "__main__":
    sys.exit(main())
