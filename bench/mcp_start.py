#!/usr/bin/env python3
"""Cold start of tarnwick-mcp to its initialize answer, same machine, same run, beside two references:
`cat` given the same request line (the floor: a process start and one round trip through the
pipes, nothing loaded but the C library) and the official SDK's minimal server
(bench/mcp_sdk_server.mjs, what an MCP server written the usual way costs).

  bench/mcp_start.py [--runs N] [--build build]

Each run starts the server on a fresh temporary home, writes one initialize request and stops the
clock at the first line of its answer; the server then sees the end of its input and exits. Prints
the medians, the ratio to the floor and the shared libraries the server loads. Exits non-zero when
an answer is not the one asked for.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REQUEST = (b'{"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},'
           b'"clientInfo":{"name":"bench","version":"0"},"protocolVersion":"2025-06-18"}}\n')


def time_to_answer(argv, env, expected):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=env)
    child.stdin.write(REQUEST)
    child.stdin.flush()
    line = child.stdout.readline()
    elapsed = time.perf_counter() - start
    child.stdin.close()
    child.wait()
    if expected not in line:
        raise RuntimeError(f"{argv[0]}: unexpected answer: {line[:200]!r}")
    return elapsed


def loaded_libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    program = os.path.join(args.build, "programs", "tarnwick-mcp")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, QUORREL_HOME=os.path.join(home, "quorrel"), TARNWICK_THREAD="bench")
        list_file = os.path.join(home, "quorrel", "ui-state", "tasks", "app.jsonl")
        os.makedirs(os.path.dirname(list_file))
        open(list_file, "w").close()
        subjects = [
            ("tarnwick-mcp", [program], b'"serverInfo"'),
            ("cat (the floor)", ["cat"], REQUEST.strip()),
            ("the SDK's minimal server", ["node", os.path.join(ROOT, "bench", "mcp_sdk_server.mjs"), list_file],
             b'"serverInfo"'),
        ]
        samples = {name: [] for name, _, _ in subjects}
        for _, argv, expected in subjects:  # the page cache warm for each, as on a machine in use
            time_to_answer(argv, env, expected)
        for _ in range(args.runs):
            for name, argv, expected in subjects:
                samples[name].append(time_to_answer(argv, env, expected))
    medians = {name: statistics.median(times) * 1000.0 for name, times in samples.items()}
    libraries = loaded_libraries(program)
    print(f"start to the initialize answer, median of {args.runs} runs (load {os.getloadavg()[0]:.1f})")
    for name, ms in medians.items():
        print(f"  {name:26} {ms:7.2f} ms")
    ours, floor, sdk = (medians[name] for name, _, _ in subjects)
    print(f"ratio to the floor:          {ours / floor:7.2f}x")
    print(f"ratio to the SDK's server:   {ours / sdk:7.2f}x")
    print(f"tarnwick-mcp loads {len(libraries)} shared objects: {' '.join(libraries)}")


if __name__ == "__main__":
    main()
