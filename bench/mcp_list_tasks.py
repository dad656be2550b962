#!/usr/bin/env python3
"""tools/call round trips of list_tasks on a large general task list: the real tarnwick-mcp beside
the official SDK's minimal stdio server (bench/mcp_sdk_server.mjs) answering the same call.

  taskset -c 2-7 bench/mcp_list_tasks.py [--tasks 5000] [--calls 2000] [--build build]

Writes a general task list of N add lines (every fifth one done, half of them with a project) in a
fresh temporary home, starts each server, shakes hands, and sends the calls one at a time, each
clock stopped at its answer line. tarnwick-mcp keeps the list it read until its file changes, so
every tenth call first appends a line to the list (another writer's task), and those calls are
reported apart: the cost of reading the list again. Prints p50 and p99 of each and the ratio of
the p50s; the target is a p50 of at most 5 ms. Exits non-zero when an answer is not the list.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET_MS = 5.0


def task_line(k, **extra):
    entry = {"at": "2026-01-01T00:00:00Z", "by": "agent", "op": "add", "text": f"task number {k}", **extra}
    return json.dumps(entry, separators=(",", ":"), sort_keys=True) + "\n"


def write_list(path, count):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        for k in range(1, count + 1):
            extra = {}
            if k % 2:
                extra["project"] = "/work/project-a"
            if k % 3 == 0:
                extra["description"] = "detail " * 20
            out.write(task_line(k, **extra))
        for k in range(5, count + 1, 5):
            out.write(json.dumps({"at": "2026-01-01T00:00:00Z", "id": k, "op": "state", "state": "done"},
                                 separators=(",", ":"), sort_keys=True) + "\n")


class Server:
    def __init__(self, argv, env):
        self.child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, env=env)
        self.next_id = 0

    def send(self, message):
        self.child.stdin.write((json.dumps(message) + "\n").encode())
        self.child.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"id": self.next_id, "jsonrpc": "2.0", "method": method, "params": params})
        line = self.child.stdout.readline()
        if not line:
            raise RuntimeError(f"{method}: the server ended")
        return line

    def handshake(self):
        answer = json.loads(self.request("initialize", {
            "capabilities": {}, "clientInfo": {"name": "bench", "version": "0"},
            "protocolVersion": "2025-06-18"}))
        if "result" not in answer:
            raise RuntimeError(f"initialize failed: {answer}")
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def close(self):
        self.child.stdin.close()
        self.child.wait()


def check_answer(name, line):
    answer = json.loads(line).get("result", {}).get("structuredContent", {})
    if not answer.get("ok") or len(answer.get("tasks", [])) != 50:
        raise RuntimeError(f"{name}: not the list: {line[:200]!r}")
    return answer


def measure(server, name, calls, list_file=None):
    """Round trips in ms: (kept, read again). With list_file, every tenth call is preceded by a line
    appended to the list."""
    kept, reread = [], []
    params = {"name": "list_tasks", "arguments": {"limit": 50}}
    for k in range(calls):
        changed = list_file is not None and k % 10 == 9
        if changed:
            with open(list_file, "a", encoding="utf-8") as out:
                out.write(task_line(100000 + k))
        start = time.perf_counter()
        line = server.request("tools/call", params)
        elapsed = (time.perf_counter() - start) * 1000
        if k < 2 or changed and k < 20:
            answer = check_answer(name, line)
            if changed and answer["tasks"][0]["title"] != f"task number {100000 + k}":
                raise RuntimeError(f"{name}: another writer's task was not seen: {line[:200]!r}")
        (reread if changed else kept).append(elapsed)
    return kept, reread


def describe(times):
    times = sorted(times)
    p99 = times[min(len(times) - 1, int(0.99 * len(times)))]
    return statistics.median(times), p99


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tasks", type=int, default=5000)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    program = os.path.join(args.build, "programs", "tarnwick-mcp")
    reference = os.path.join(ROOT, "bench", "mcp_sdk_server.mjs")
    home = tempfile.mkdtemp(prefix="tarnwick-bench-mcp-")
    try:
        quorrel = os.path.join(home, "quorrel")
        list_file = os.path.join(quorrel, "ui-state", "tasks", "app.jsonl")
        write_list(list_file, args.tasks)
        env = dict(os.environ, HOME=home, QUORREL_HOME=quorrel)
        env.pop("TARNWICK_THREAD", None)
        sdk = Server(["node", reference, list_file], env)
        sdk.handshake()
        sdk_times, _ = measure(sdk, "the SDK's server", args.calls)
        sdk.close()
        ours = Server([program], env)
        ours.handshake()
        kept, reread = measure(ours, "tarnwick-mcp", args.calls, list_file)
        ours.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    ours_p50, ours_p99 = describe(kept)
    reread_p50, reread_p99 = describe(reread)
    sdk_p50, sdk_p99 = describe(sdk_times)
    print(f"list_tasks on {args.tasks} tasks, {args.calls} calls each, limit 50")
    print(f"tarnwick-mcp, list unchanged:       p50 {ours_p50:6.2f} ms  p99 {ours_p99:6.2f} ms ({len(kept)} calls)")
    print(f"tarnwick-mcp, after another writer: p50 {reread_p50:6.2f} ms  p99 {reread_p99:6.2f} ms ({len(reread)} calls)")
    print(f"official SDK minimal server:        p50 {sdk_p50:6.2f} ms  p99 {sdk_p99:6.2f} ms")
    print(f"ratio of the p50s (unchanged):      {ours_p50 / sdk_p50:6.2f}x")
    if ours_p50 > TARGET_MS:
        print(f"over the target: p50 {ours_p50:.2f} ms > {TARGET_MS} ms", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
