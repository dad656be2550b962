#!/usr/bin/env python3
"""How soon a waiting tool of the real tarnwick-mcp answers once what it waits for is written: a
message for read_messages, a request's result for plugin_request, an answer for wait_answer.

  taskset -c 2-7 bench/mcp_waits.py [--rounds 20] [--build build]

Two servers in a fresh temporary home, one per thread. In each round one server starts the wait
(wait_seconds 10), the bench lets it run for a while, then the other server writes the message (or
the bench appends the workbench's result or answer line to the file), and the clock runs from the
write being in the file to the waiting call's answer line. A waiting tool looks at its files every
250 ms, so the aim is one look: p99 within 250 ms. Prints p50 and p99 of each, the reference and the
ratio of the p99 to it, and the machine's load; exits non-zero over the aim or on a wrong answer.
"""
import argparse
import json
import os
import random
import shutil
import sys
import tempfile
import time

from mcp_list_tasks import Server, describe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AIM_MS = 250.0


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out)


def call(server, tool, arguments):
    server.next_id += 1
    server.send({"id": server.next_id, "jsonrpc": "2.0", "method": "tools/call",
                 "params": {"name": tool, "arguments": arguments}})


def answer(server, tool):
    line = server.child.stdout.readline()
    if not line:
        raise RuntimeError(f"{tool}: the server ended")
    result = json.loads(line).get("result", {})
    if result.get("isError"):
        raise RuntimeError(f"{tool} failed: {line[:300]!r}")
    return result.get("structuredContent", {})


def ok(server, tool, arguments):
    call(server, tool, arguments)
    return answer(server, tool)


def messages(alpha, beta, rounds):
    conversation = ok(alpha, "start_conversation", {"thread": "tb", "subject": "s", "text": "first"})["conversation"]
    ok(beta, "read_messages", {})
    times = []
    for k in range(rounds):
        call(beta, "read_messages", {"conversation": conversation, "wait_seconds": 10})
        # Well inside the wait, at a different point of its step each time.
        time.sleep(0.3 + random.random() * 0.3)
        ok(alpha, "send_message", {"conversation": conversation, "text": f"late {k}"})
        written = time.perf_counter()
        got = answer(beta, "read_messages")
        times.append((time.perf_counter() - written) * 1000)
        if got.get("timed_out") or [item["text"] for item in got.get("items", [])] != [f"late {k}"]:
            raise RuntimeError(f"read_messages: not the message: {got}")
    return times


def results(alpha, beta, store, rounds):
    times = []
    for k in range(rounds):
        request = ok(alpha, "plugin_run_command", {"plugin_id": "p", "command_id": f"c{k}"})["request"]
        call(beta, "plugin_request", {"request": request, "wait_seconds": 10})
        time.sleep(0.3 + random.random() * 0.3)
        with open(os.path.join(store, request + ".jsonl"), "a", encoding="utf-8") as out:
            out.write('{"at":"2026-01-01T00:00:00.000Z","event":"result","outcome":"failed","info":null,'
                      '"output":null,"kind":null,"message":null}\n')
        written = time.perf_counter()
        got = answer(beta, "plugin_request")
        times.append((time.perf_counter() - written) * 1000)
        if got.get("state") != "failed":
            raise RuntimeError(f"plugin_request: not the result: {got}")
    return times


def answers(beta, questions, rounds):
    times = []
    for k in range(rounds):
        question = ok(beta, "ask_question", {"question": f"Which {k}?"})["id"]
        call(beta, "wait_answer", {"id": question, "wait_seconds": 10})
        time.sleep(0.3 + random.random() * 0.3)
        with open(os.path.join(questions, question + ".jsonl"), "a", encoding="utf-8") as out:
            out.write(json.dumps({"op": "answer", "text": f"this {k}", "at": "2026-01-01T00:00:00.000Z"}) + "\n")
        written = time.perf_counter()
        got = answer(beta, "wait_answer")
        times.append((time.perf_counter() - written) * 1000)
        if got.get("state") != "answered" or got.get("answer") != f"this {k}":
            raise RuntimeError(f"wait_answer: not the answer: {got}")
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    program = os.path.join(args.build, "programs", "tarnwick-mcp")
    home = tempfile.mkdtemp(prefix="tarnwick-bench-mcp-waits-")
    try:
        quorrel = os.path.join(home, "quorrel")
        data = os.path.join(quorrel, "ui-state")
        for thread, project in (("ta", "pa"), ("tb", "pb")):
            write_json(os.path.join(quorrel, "threads", thread + ".json"),
                       {"id": thread, "name": thread, "roots": [], "agentProfileId": "p",
                        "createdAt": "2024-01-01T00:00:00Z"})
            write_json(os.path.join(data, "projects", project + ".json"),
                       {"id": project, "root": "/work/" + project, "threadIds": [thread]})
        # A question is asked in a development's tab.
        write_json(os.path.join(quorrel, "developments", "dev1.json"),
                   {"id": "dev1", "name": "D", "threads": [{"id": "tb", "role": "writer"}]})
        env = dict(os.environ, HOME=home, QUORREL_HOME=quorrel)
        alpha = Server([program], dict(env, TARNWICK_THREAD="ta"))
        beta = Server([program], dict(env, TARNWICK_THREAD="tb"))
        alpha.handshake()
        beta.handshake()
        figures = [("read_messages, a message", messages(alpha, beta, args.rounds)),
                   ("plugin_request, a result", results(alpha, beta, os.path.join(data, "plugin-requests"),
                                                        args.rounds)),
                   ("wait_answer, an answer", answers(beta, os.path.join(data, "questions"), args.rounds))]
        alpha.close()
        beta.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    over = False
    print(f"from the write to the waiting call's answer, {args.rounds} rounds each (aim: p99 <= {AIM_MS:.0f} ms)")
    for name, times in figures:
        p50, p99 = describe(times)
        print(f"{name:26} p50 {p50:6.1f} ms  p99 {p99:6.1f} ms  (ratio of the p99 {p99 / AIM_MS:.2f})")
        over = over or p99 > AIM_MS
    with open("/proc/loadavg", encoding="utf-8") as load:
        print(f"load: {load.read().strip()}")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
