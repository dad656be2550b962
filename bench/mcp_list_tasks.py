#!/usr/bin/env python3
"""tools/call round trips of list_tasks on a large general task list, through the real tarnwick-mcp.

  taskset -c 2-7 bench/mcp_list_tasks.py [--tasks 5000] [--calls 10000] [--build build]

Writes a general task list of N add lines (every fifth one done, half of them with a project) in a
fresh temporary home, starts one server and sends the calls one at a time, each clock stopped at
its answer line. Every call reads and replays the whole list, as the server does for every tool.
Prints p50, p99 and the slowest round trip.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_list(path, count):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        for k in range(1, count + 1):
            entry = {"at": "2026-01-01T00:00:00Z", "by": "agent", "op": "add", "text": f"task number {k}"}
            if k % 2:
                entry["project"] = "/work/project-a"
            if k % 3 == 0:
                entry["description"] = "detail " * 20
            out.write(json.dumps(entry, separators=(",", ":"), sort_keys=True) + "\n")
        for k in range(5, count + 1, 5):
            out.write(json.dumps({"at": "2026-01-01T00:00:00Z", "id": k, "op": "state", "state": "done"},
                                 separators=(",", ":"), sort_keys=True) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tasks", type=int, default=5000)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    program = os.path.join(args.build, "programs", "tarnwick-mcp")
    home = tempfile.mkdtemp(prefix="tarnwick-bench-mcp-")
    try:
        quorrel = os.path.join(home, "quorrel")
        write_list(os.path.join(quorrel, "ui-state", "tasks", "app.jsonl"), args.tasks)
        env = dict(os.environ, HOME=home, QUORREL_HOME=quorrel)
        env.pop("TARNWICK_THREAD", None)
        child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=env)
        times = []
        for k in range(args.calls):
            request = json.dumps({"id": k, "jsonrpc": "2.0", "method": "tools/call",
                                  "params": {"name": "list_tasks", "arguments": {"limit": 50}}}) + "\n"
            start = time.perf_counter()
            child.stdin.write(request.encode())
            child.stdin.flush()
            line = child.stdout.readline()
            times.append(time.perf_counter() - start)
            if k == 0:
                answer = json.loads(line)["result"]["structuredContent"]
                if not answer.get("ok") or len(answer["tasks"]) != 50:
                    raise RuntimeError(f"unexpected answer: {line[:200]!r}")
                total = answer["total"]
        child.stdin.close()
        child.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    times.sort()
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000
    print(f"list_tasks on {args.tasks} tasks ({total} not done), {args.calls} calls: "
          f"p50 {statistics.median(times) * 1000:.2f} ms, p99 {pick(0.99):.2f} ms, max {times[-1] * 1000:.2f} ms")


if __name__ == "__main__":
    main()
