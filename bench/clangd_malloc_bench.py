#!/usr/bin/env python3
"""What glibc's malloc settings for clangd cost it: its background index and first diagnostics.

  bench/clangd_malloc_bench.py [--files 200] [--pairs 3] [--clangd clangd] [--env NAME=VALUE ...]

A project of --files generated C files (each with a few structs, functions and standard headers) and a
compilation database; clangd started as the definition starts it (`--background-index
--header-insertion=never`), main.c opened. Two times from the didOpen: clangd's first diagnostics of
main.c ("firstDiagnosticsS") and every generated file's index shard written under .cache/clangd/index
("indexS"); then clangd's anonymous PSS (/proc/PID/smaps_rollup: its own memory and its libraries'
relocated data) once the index is done ("anonymousMiB"). Then five clangd at once, each on a main.c of
its own (the desktop memory bench's: 2,000 lines, compile_flags.txt), their anonymous PSS summed once
each has published its diagnostics and 3 s have passed ("fiveAtRestMiB"), what five threads' clangd
hold in the desktop window.
Each pair runs clangd with the settings ("withSettings": by default SETTINGS below) and without them
("without"), in turn (the order swapped every other pair), on a fresh cache each time; the ratio of
each pair and the machine's load are printed. Pin it (`taskset -c 12-14`) to compare runs. --env
compares other settings instead of SETTINGS (each NAME=VALUE; the others of SETTINGS unset).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# Blocks of 64 KiB and more mapped alone, freed pages handed back at once: what a clangd holds at rest
# after a parse, 5.9 MiB against 7.1 (bench/README.md).
SETTINGS = {"MALLOC_MMAP_THRESHOLD_": "65536", "MALLOC_TRIM_THRESHOLD_": "0"}

HEADERS = ["stdio.h", "stdlib.h", "string.h", "stdint.h", "ctype.h", "math.h"]


# The desktop memory bench's main.c: 2,000 lines of small functions.
FUNCTIONS = "".join(f"static int function_{i}(int a) {{\n  int x = a * {i};\n  if (x > 10)\n    x -= 3;\n"
                    f"  return x;\n}}\n\n\n" for i in range(250))


def generated_file(index, count):
    lines = [f"#include <{h}>" for h in HEADERS]
    lines.append(f'#include "gen_{(index + 1) % count:03d}.h"')
    lines.append(f"struct record_{index} {{ int id; double weight; char name[32]; struct record_{index} *next; }};")
    for f in range(12):
        lines.append(
            f"static int helper_{index}_{f}(struct record_{index} *r, int n) {{\n"
            f"    int total = 0;\n"
            f"    for (int i = 0; i < n && r; ++i, r = r->next) total += r->id * {f + 1} + (int)strlen(r->name);\n"
            f"    return total + (int)sqrt((double)n);\n"
            f"}}")
    lines.append(f"int entry_{index}(int n) {{\n    struct record_{index} r = {{n, 1.0, \"x\", 0}};\n    int sum = 0;")
    for f in range(12):
        lines.append(f"    sum += helper_{index}_{f}(&r, n);")
    lines.append("    printf(\"%d\\n\", sum);\n    return sum;\n}")
    return "\n".join(lines) + "\n"


def make_project(root, count):
    entries = []
    for i in range(count):
        with open(os.path.join(root, f"gen_{i:03d}.c"), "w") as out:
            out.write(generated_file(i, count))
        with open(os.path.join(root, f"gen_{i:03d}.h"), "w") as out:
            out.write(f"#pragma once\nint entry_{i}(int n);\n")
    main = "".join(f'#include "gen_{i:03d}.h"\n' for i in range(0, count, 10))
    main += FUNCTIONS
    main += "int main(void) {\n    int sum = function_1(2);\n"
    main += "".join(f"    sum += entry_{i}(1);\n" for i in range(0, count, 10))
    main += "    return undefined_name + sum;\n}\n"
    with open(os.path.join(root, "main.c"), "w") as out:
        out.write(main)
    for name in [f"gen_{i:03d}.c" for i in range(count)] + ["main.c"]:
        path = os.path.join(root, name)
        entries.append({"directory": root, "file": path, "arguments": ["cc", "-std=c11", "-c", path]})
    with open(os.path.join(root, "compile_commands.json"), "w") as out:
        json.dump(entries, out)


class Lsp:
    def __init__(self, argv, cwd, env):
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.first_diagnostics = threading.Event()
        self.next_id = 0
        threading.Thread(target=self.read, daemon=True).start()

    # Started as the definition starts it, with `settings` in its environment and no other of SETTINGS.
    @staticmethod
    def clangd(clangd, root, settings):
        env = {k: v for k, v in os.environ.items() if k not in SETTINGS and k not in settings}
        env.update(settings)
        lsp = Lsp([clangd, "--background-index", "--header-insertion=never"], root, env)
        lsp.request("initialize", {"processId": os.getpid(), "rootUri": "file://" + root, "capabilities": {}})
        lsp.notify("initialized", {})
        return lsp

    def open_main(self, root, text):
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": "file://" + os.path.join(root, "main.c"), "languageId": "c", "version": 1, "text": text}})

    def stop(self):
        self.request("shutdown", None)
        self.notify("exit", None)
        self.proc.wait()

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def read(self):
        out = self.proc.stdout
        while True:
            length = 0
            while True:
                line = out.readline()
                if not line:
                    return
                if line in (b"\r\n", b"\n"):
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            message = json.loads(out.read(length))
            if message.get("method") == "textDocument/publishDiagnostics" and \
                    message["params"]["uri"].endswith("/main.c") and message["params"]["diagnostics"]:
                self.first_diagnostics.set()
            elif "id" in message and "method" in message:  # a request of the server's: answered empty
                self.send({"jsonrpc": "2.0", "id": message["id"], "result": None})


def shards_written(root, count):
    folder = os.path.join(root, ".cache", "clangd", "index")
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return 0
    return sum(1 for n in names if n.startswith("gen_") and ".c." in n and n.endswith(".idx"))


def anonymous_mib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss_Anon:"):
                return int(line.split()[1]) / 1024
    return 0.0


def one_run(clangd, root, count, settings):
    shutil.rmtree(os.path.join(root, ".cache"), ignore_errors=True)
    lsp = Lsp.clangd(clangd, root, settings)
    with open(os.path.join(root, "main.c")) as f:
        text = f.read()
    start = time.monotonic()
    lsp.open_main(root, text)
    diagnostics = indexed = None
    while indexed is None or diagnostics is None:
        if diagnostics is None and lsp.first_diagnostics.wait(0.005):
            diagnostics = time.monotonic() - start
        if indexed is None and shards_written(root, count) >= count:
            indexed = time.monotonic() - start
        if lsp.proc.poll() is not None:
            sys.exit("clangd exited")
    memory = anonymous_mib(lsp.proc.pid)
    lsp.stop()
    return {"firstDiagnosticsS": round(diagnostics, 3), "indexS": round(indexed, 3), "anonymousMiB": round(memory, 1)}


def five_at_rest(clangd, settings):
    text = "#include <stdio.h>\n\n" + FUNCTIONS + "int main(void) { return function_1(2) + undefined_name; }\n"
    roots, servers = [], []
    try:
        for _ in range(5):
            root = tempfile.mkdtemp(prefix="clangd-rest-")
            roots.append(root)
            with open(os.path.join(root, "main.c"), "w") as f:
                f.write(text)
            with open(os.path.join(root, "compile_flags.txt"), "w") as f:
                f.write("-std=c11\n")
            servers.append(Lsp.clangd(clangd, root, settings))
            servers[-1].open_main(root, text)
        for lsp in servers:
            if not lsp.first_diagnostics.wait(120):
                sys.exit("clangd published no diagnostics")
        time.sleep(3)  # what the workers free after the diagnostics
        return round(sum(anonymous_mib(lsp.proc.pid) for lsp in servers), 1)
    finally:
        for lsp in servers:
            lsp.stop()
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--clangd", default="clangd")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    a = parser.parse_args()
    settings = dict(pair.split("=", 1) for pair in a.env) if a.env else SETTINGS
    clangd = shutil.which(a.clangd) or sys.exit(f"{a.clangd} is not on PATH")
    root = tempfile.mkdtemp(prefix="clangd-malloc-")
    try:
        make_project(root, a.files)
        pairs = []
        for p in range(a.pairs):
            order = [True, False] if p % 2 == 0 else [False, True]
            runs = {}
            for with_settings in order:
                given = settings if with_settings else {}
                run = one_run(clangd, root, a.files, given)
                run["fiveAtRestMiB"] = five_at_rest(clangd, given)
                runs["withSettings" if with_settings else "without"] = run
            runs["indexRatio"] = round(runs["withSettings"]["indexS"] / runs["without"]["indexS"], 3)
            runs["firstDiagnosticsRatio"] = round(
                runs["withSettings"]["firstDiagnosticsS"] / runs["without"]["firstDiagnosticsS"], 3)
            runs["load"] = os.getloadavg()[0]
            pairs.append(runs)
            w, o = runs["withSettings"], runs["without"]
            print(f"pair {p + 1}: index {w['indexS']:.2f} s against {o['indexS']:.2f} ({runs['indexRatio']:.2f}x), "
                  f"first diagnostics {w['firstDiagnosticsS']:.3f} against {o['firstDiagnosticsS']:.3f} "
                  f"({runs['firstDiagnosticsRatio']:.2f}x), anonymous {w['anonymousMiB']} against "
                  f"{o['anonymousMiB']} MiB, five at rest {w['fiveAtRestMiB']} against {o['fiveAtRestMiB']} MiB, "
                  f"load {runs['load']:.1f}", file=sys.stderr)
        print(json.dumps({"files": a.files, "settings": settings, "pairs": pairs}))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
