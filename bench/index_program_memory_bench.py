#!/usr/bin/env python3
"""The program's resident memory while the index of a tree of real code builds, as a user runs it.

  bench/index_program_memory_bench.py [--build build] [--runs 1] [--after 20]

The files of web/node_modules (about 22,000, most of them JavaScript and TypeScript to parse) are
linked into a fresh repository and committed, a stored thread works in it, and `tarnwick --serve`
is started on a home of its own. Once it answers and has trimmed its start's memory, the page's own
call (`index_status` for the thread's root) opens the index cold, and is asked again until it says
"ready". The program's whole resident memory is sampled from /proc through the build (VmRSS every
few ms, and VmHWM, its peak since the open) and read 20 s after "ready".

Two ratios are printed, each with its parts:
  whole process  the peak's resident memory against the resident memory 20 s after "ready" (the
                 program's own pages, its page's assets and the index together); target <= 1.5
  growth         the peak's growth above the memory before the open against the growth kept 20 s
                 after "ready": the index's share alone, the stricter one
                 (bench/index_build_memory_bench prints it for the index without the program)
Exits 1 when the whole-process ratio is over 1.5.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from large_line_memory_probe import reset_peak, served_caller, status_kib  # noqa: E402


def mib(kib):
    return kib / 1024


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run(argv, cwd=None):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write_repository(scratch):
    """The committed repository of web/node_modules; answers its path."""
    modules = os.path.join(ROOT, "web", "node_modules")
    if not os.path.isdir(modules):
        sys.exit(f"no {modules}: run scripts/deps")
    root = os.path.join(scratch, "modules")
    # Hard links where the scratch folder is on the same disk, copies where it is not.
    try:
        run(["cp", "-al", modules, root])
    except subprocess.CalledProcessError:
        shutil.rmtree(root, ignore_errors=True)
        run(["cp", "-a", modules, root])
    git = ["git", "-c", "user.name=bench", "-c", "user.email=bench@localhost"]
    run(git + ["init", "-q"], cwd=root)
    run(git + ["-c", "core.compression=0", "add", "-A", "-f"], cwd=root)
    run(git + ["commit", "-q", "-m", "modules", "--no-verify"], cwd=root)
    return root


def write_home(folder, root):
    """A home of its own, with nothing indexed, and the thread t1 working in the repository; answers
    the environment for it."""
    home = os.path.join(folder, "home")
    quorrel = os.path.join(folder, "quorrel")
    os.makedirs(home)
    os.makedirs(os.path.join(quorrel, "threads"))
    thread = {"id": "t1", "name": "modules", "roots": [{"repo": root, "worktree": root, "role": "governed"}],
              "agentProfileId": "claude", "createdAt": "2026-01-01T00:00:00Z", "branch": "main"}
    with open(os.path.join(quorrel, "threads", "t1.json"), "w") as f:
        json.dump(thread, f)
    env = dict(os.environ, HOME=home, QUORREL_HOME=quorrel)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class Sampler:
    """VmRSS of a process every few ms on a thread of its own: the highest sample and when it came."""

    def __init__(self, pid):
        self.pid = pid
        self.top = 0
        self.top_at = 0.0
        self.start = time.perf_counter()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.done.is_set():
            now = status_kib(self.pid, "VmRSS")
            if now > self.top:
                self.top, self.top_at = now, time.perf_counter() - self.start
            self.done.wait(0.005)

    def stop(self):
        self.done.set()
        self.thread.join()


def measure(program, env, root, after):
    child = subprocess.Popen([program, "--serve"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = child.stdout.readline().decode()
        if "serving at " not in line:
            raise RuntimeError(f"the program printed {line!r}")
        threading.Thread(target=lambda: child.stdout.read(), daemon=True).start()
        served = served_caller(line)

        def call(cmd, args):
            return json.loads(served(cmd, args))

        call("threads_list", {})
        # The program gives freed memory back every 5 s (core/memory_trim.h): its start's is gone.
        time.sleep(6)
        before = status_kib(child.pid, "VmRSS")
        reset_peak(child.pid)
        sampler = Sampler(child.pid)
        start = time.perf_counter()
        while True:
            status = call("index_status", {"threadId": "t1", "root": root})
            if status["state"] == "ready":
                break
            time.sleep(0.05)
        seconds = time.perf_counter() - start
        sampler.stop()
        peak = status_kib(child.pid, "VmHWM")
        at_ready = status_kib(child.pid, "VmRSS")
        time.sleep(after)
        kept = status_kib(child.pid, "VmRSS")
        anonymous, mapped = status_kib(child.pid, "RssAnon"), status_kib(child.pid, "RssFile")
    finally:
        child.terminate()
        child.wait()
    return {"files": status.get("files"), "seconds": seconds, "before": before, "peak": max(peak, sampler.top),
            "topAt": sampler.top_at, "atReady": at_ready, "kept": kept, "anonymous": anonymous, "mapped": mapped,
            "load": load()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("TARNWICK_BUILD_DIR", "build"))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--after", type=float, default=20.0, help="seconds after ready the reference is read")
    args = parser.parse_args()
    build = args.build if os.path.isabs(args.build) else os.path.join(ROOT, args.build)
    program = os.path.join(build, "programs", "tarnwick")
    if not os.access(program, os.X_OK):
        sys.exit(f"no {program}: build it first (scripts/bench builds it)")

    scratch = tempfile.mkdtemp(prefix="tarnwick-index-memory-")
    try:
        root = write_repository(scratch)
        whole, growth = [], []
        for i in range(args.runs):
            # Cold each run: the index's data folder is in the home.
            env = write_home(os.path.join(scratch, f"run-{i + 1}"), root)
            r = measure(program, env, root, args.after)
            whole.append(r["peak"] / r["kept"])
            growth.append((r["peak"] - r["before"]) / (r["kept"] - r["before"]))
            print(f"run {i + 1}: {r['files']} files ready in {r['seconds']:.2f} s; load {r['load']}")
            print(f"  resident before the open: {mib(r['before']):.1f} MB")
            print(f"  peak to ready: {mib(r['peak']):.1f} MB (+{mib(r['peak'] - r['before']):.1f}), the highest "
                  f"sample at {r['topAt']:.2f} s")
            print(f"  at ready: {mib(r['atReady']):.1f} MB (+{mib(r['atReady'] - r['before']):.1f})")
            print(f"  reference, {args.after:g} s after ready: {mib(r['kept']):.1f} MB "
                  f"(+{mib(r['kept'] - r['before']):.1f}; {mib(r['anonymous']):.1f} MB anonymous, "
                  f"{mib(r['mapped']):.1f} MB of files)")
            print(f"  whole process: peak {whole[-1]:.2f}x the resident memory {args.after:g} s after ready "
                  f"(target <= 1.5)")
            print(f"  growth: the peak's growth {growth[-1]:.2f}x the growth kept {args.after:g} s after ready "
                  f"(the index's share alone)")
        print(f"whole process: {statistics.median(whole):.2f}x median of {len(whole)} "
              f"({min(whole):.2f}-{max(whole):.2f}); target <= 1.5")
        print(f"growth: {statistics.median(growth):.2f}x median ({min(growth):.2f}-{max(growth):.2f}); "
              f"bench/index_build_memory_bench's ratio, here in the program")
        print(f"load: {load()}")
        sys.exit(0 if statistics.median(whole) <= 1.5 else 1)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
