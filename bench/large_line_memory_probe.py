#!/usr/bin/env python3
"""The program's memory when the editor opens a 200 MB file of one line, read-only.

  bench/large_line_memory_probe.py [--build build] [--mb 200] [--name one-line.txt]

A `tarnwick --serve` over a scratch home with one thread whose root holds the file; doc_open is
called as the page calls it, then doc_close. Printed: the program's resident memory before the open
("beforeMiB"), its peak during the open ("peakMiB", VmHWM, reset just before the open through
/proc/PID/clear_refs), what stays while the document is open ("openMiB") and once it is closed
("closedMiB", and "closedRestedMiB" once the program's 5 s trim of freed memory has run), beside the file's size. A peak near the file's size, not several times it, is the aim.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {key} for {pid}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--mb", type=int, default=200)
    # A name without an extension is told by its first line.
    parser.add_argument("--name", default="one-line.txt")
    args = parser.parse_args()
    program = os.path.join(args.build, "programs", "tarnwick")
    scratch = tempfile.mkdtemp(prefix="tarnwick-large-line-")
    try:
        home = os.path.join(scratch, "home")
        quorrel = os.path.join(scratch, "quorrel")
        root = os.path.join(home, "src", "work")
        os.makedirs(root)
        os.makedirs(os.path.join(quorrel, "threads"))
        size = args.mb * 1_000_000
        with open(os.path.join(root, args.name), "wb") as f:
            chunk = b"abcdefghij" * 100_000
            for _ in range(size // len(chunk)):
                f.write(chunk)
        thread = {"id": "t1", "name": "large", "roots": [{"repo": root, "worktree": root, "role": "governed"}],
                  "agentProfileId": "claude", "createdAt": "2026-01-01T00:00:00Z"}
        with open(os.path.join(quorrel, "threads", "t1.json"), "w") as f:
            json.dump(thread, f)
        env = dict(os.environ, HOME=home, QUORREL_HOME=quorrel)
        child = subprocess.Popen([program, "--serve"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        try:
            line = child.stdout.readline().decode()
            address = line.split("serving at ")[1].strip()
            port = address.split(":")[2].split("/")[0]
            token = address.split("token=")[1]

            def call(cmd, call_args):
                body = json.dumps({"cmd": cmd, "label": "main", "args": call_args}).encode()
                request = urllib.request.Request(
                    f"http://127.0.0.1:{port}/__ipc/invoke", data=body,
                    headers={"X-Tarnwick-Token": token, "Content-Type": "application/json"})
                with urllib.request.urlopen(request, timeout=600) as answer:
                    return answer.read()

            call("threads_list", {})
            before = status_kib(child.pid, "VmRSS")
            with open(f"/proc/{child.pid}/clear_refs", "w") as f:
                f.write("5")
            view = call("doc_open", {"threadId": "t1", "root": root, "path": args.name})
            peak = status_kib(child.pid, "VmHWM")
            opened = status_kib(child.pid, "VmRSS")
            doc = json.loads(view[: view.index(b",")] + b"}")["id"]
            del view
            call("doc_close", {"doc": doc})
            call("threads_list", {})
            closed = status_kib(child.pid, "VmRSS")
            # The program gives freed memory back every 5 s (core/memory_trim.h).
            time.sleep(6)
            rested = status_kib(child.pid, "VmRSS")
        finally:
            child.terminate()
            child.wait()
        mib = lambda kib: round(kib / 1024, 1)
        print(json.dumps({"fileMiB": round(size / 1048576, 1), "beforeMiB": mib(before), "peakMiB": mib(peak),
                          "openMiB": mib(opened), "closedMiB": mib(closed),
                          "closedRestedMiB": mib(rested)}))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
