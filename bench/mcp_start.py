#!/usr/bin/env python3
"""Cold start of tarnwick-mcp to its initialize answer, beside python3 -c pass, same machine, same run.

  bench/mcp_start.py [--runs N] [--build build]

Each run starts the server on a fresh temporary home, writes one initialize request and stops the
clock at the first line of its answer; the server then sees the end of its input and exits. Prints
the medians and the ratio.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REQUEST = (b'{"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},'
           b'"clientInfo":{"name":"bench","version":"0"},"protocolVersion":"2025-06-18"}}\n')


def time_to_answer(program, env):
    start = time.perf_counter()
    child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=env)
    child.stdin.write(REQUEST)
    child.stdin.flush()
    line = child.stdout.readline()
    elapsed = time.perf_counter() - start
    child.stdin.close()
    child.wait()
    if b'"serverInfo"' not in line:
        raise RuntimeError(f"unexpected answer: {line[:200]!r}")
    return elapsed


def time_python(python):
    start = time.perf_counter()
    subprocess.run([python, "-c", "pass"], check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--python", default=shutil.which("python3") or "python3",
                        help="the reference interpreter (default: python3 on PATH)")
    args = parser.parse_args()
    program = os.path.join(args.build, "programs", "tarnwick-mcp")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, QUORREL_HOME=os.path.join(home, "quorrel"), TARNWICK_THREAD="bench")
        time_to_answer(program, env)  # the page cache warm for both, as on a machine in use
        time_python(args.python)
        ours, reference = [], []
        for _ in range(args.runs):
            ours.append(time_to_answer(program, env))
            reference.append(time_python(args.python))
    ours_ms = statistics.median(ours) * 1000.0
    reference_ms = statistics.median(reference) * 1000.0
    print(f"tarnwick-mcp start to its initialize answer: {ours_ms:7.2f} ms (median of {args.runs})")
    print(f"{args.python} -c pass: {reference_ms:7.2f} ms")
    print(f"ratio:                                       {ours_ms / reference_ms:7.2f}x")


if __name__ == "__main__":
    main()
