"""Each language server the program runs against a twin started by hand: the same binary with the
same arguments, environment and folder, sent the same messages the program sent it.

The program's session with each server is recorded by a relay the bench puts where the program looks
for the server (a folder first in its PATH): `lsp-relay REAL LOGDIR ARGS...` starts REAL with ARGS,
passes the program's bytes to it and its answers back, and writes both directions, timed, to
LOGDIR/<relay pid>.rec. The server's own process is as the program would start it (its argv, its
environment, its pipes); only the relay stands between them, and it is left out of the measures.

Once the program's servers have settled, each recording is replayed to its twin at the pace it was
recorded: the program's requests and notifications in turn, and to each request of the server the
answer the program gave at that turn (by method), until the twin is as old as the program's server
was when its session was read. Then the program's server and its twin are measured
side by side (PSS, USS: private clean and dirty pages, and the anonymous memory and heap), so the
libraries they share are split between them alike.
"""
import collections
import json
import os
import shutil
import subprocess
import threading
import time

RELAY_NAME = "lsp-relay"

RELAY_C = r"""
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t child;
static int record = -1;

static void forward(int sig) {
    if (child > 0) kill(child, sig);
}

static int write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

/* One record: "c" (to the server) or "s" (from it), the monotonic time, the size, then the bytes. */
static void note(char direction, const char *data, size_t size) {
    if (record < 0) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char head[96];
    int n = snprintf(head, sizeof head, "%c %lld.%06ld %zu\n", direction, (long long)now.tv_sec,
                     now.tv_nsec / 1000, size);
    if (write_all(record, head, (size_t)n) != 0 || write_all(record, data, size) != 0) record = -1;
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return 2;
    child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]);
        argv[2] = argv[1];
        execv(argv[1], argv + 2);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGTERM, forward);
    signal(SIGINT, forward);
    signal(SIGHUP, forward);
    signal(SIGPIPE, SIG_IGN);
    char path[4096];
    snprintf(path, sizeof path, "%s/%d.rec", argv[2], (int)getpid());
    record = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (record >= 0) dprintf(record, "child %d\n", (int)child);
    struct pollfd fds[2] = {{.fd = 0, .events = POLLIN}, {.fd = out[0], .events = POLLIN}};
    static char buffer[1 << 16];
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].fd >= 0 && fds[0].revents) {
            ssize_t n = read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || (note('c', buffer, (size_t)n), write_all(in[1], buffer, (size_t)n)) != 0) {
                close(in[1]);
                fds[0].fd = -1;
            }
        }
        if (fds[1].revents) {
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            note('s', buffer, (size_t)n);
            if (write_all(1, buffer, (size_t)n) != 0) break;
        }
    }
    /* The server reads its end of input, whichever side went first. */
    if (fds[0].fd >= 0) close(in[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
"""


def prepare_relay(work, servers=("clangd",)):
    """Builds the relay and a folder of stand-ins, one for each server found on the PATH, that run it;
    answers the folder (to put first in the program's PATH) and the one the recordings go to."""
    folder = os.path.join(work, "relay")
    records = os.path.join(work, "relay-records")
    os.makedirs(folder)
    os.makedirs(records)
    relay = os.path.join(work, RELAY_NAME)
    with open(relay + ".c", "w") as f:
        f.write(RELAY_C)
    subprocess.run(["gcc", "-O2", "-o", relay, relay + ".c"], check=True)
    for server in servers:
        real = shutil.which(server)
        if real is None:
            continue
        stand_in = os.path.join(folder, server)
        with open(stand_in, "w") as f:
            f.write(f"#!/bin/sh\nexec '{relay}' '{real}' '{records}' \"$@\"\n")
        os.chmod(stand_in, 0o755)
    return folder, records


def framed(stream):
    """The whole messages at the front of an LSP byte stream, and the bytes left after them."""
    out = []
    while True:
        end = stream.find(b"\r\n\r\n")
        if end < 0:
            return out, stream
        size = None
        for line in stream[:end].split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                size = int(value.strip())
        if size is None:
            return out, b""
        if len(stream) < end + 4 + size:
            return out, stream
        try:
            out.append(json.loads(stream[end + 4:end + 4 + size]))
        except ValueError:
            pass
        stream = stream[end + 4 + size:]


def read_recording(path):
    """The server's process id and the messages of a recording, each ("c" to the server or "s" from
    it, the time its last bytes passed, the message), in the order they passed."""
    with open(path, "rb") as f:
        data = f.read()
    head, _, data = data.partition(b"\n")
    pid = int(head.split()[1]) if head.startswith(b"child ") else None
    messages, pending = [], {b"c": b"", b"s": b""}
    at = 0
    while at < len(data):
        line_end = data.find(b"\n", at)
        if line_end < 0:
            break
        parts = data[at:line_end].split()
        if len(parts) != 3:
            break
        direction, when, size = parts[0], float(parts[1]), int(parts[2])
        chunk = data[line_end + 1:line_end + 1 + size]
        if len(chunk) < size:
            break
        at = line_end + 1 + size
        whole, pending[direction] = framed(pending[direction] + chunk)
        messages.extend((direction.decode(), when, m) for m in whole)
    return pid, messages


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def launch_of(pid):
    """How the program started the server: its argv, environment and folder, from /proc."""
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        argv = [a.decode() for a in f.read().split(b"\0") if a]
    with open(f"/proc/{pid}/environ", "rb") as f:
        env = dict(e.decode().split("=", 1) for e in f.read().split(b"\0") if b"=" in e)
    return {"argv": argv, "env": env, "cwd": os.readlink(f"/proc/{pid}/cwd"),
            "exe": os.readlink(f"/proc/{pid}/exe")}


class Twin:
    """A server started by hand as the program started its own, sent the program's session again."""

    def __init__(self, launch, messages, cut):
        self.messages = messages
        # Where the recording was taken (the relay's clock is the monotonic one): the twin is sent the
        # session up to there and measured once it is as old as the program's server was then.
        self.cut = cut
        server_requests = {}
        for direction, _, m in messages:
            if direction == "s" and "method" in m and "id" in m:
                server_requests[json.dumps(m["id"])] = m["method"]
        # The program's answers to the server's requests, by method and turn; the rest is sent again.
        self.answers, turns, self.sent = {}, {}, []
        for direction, when, m in messages:
            if direction != "c":
                continue
            method = server_requests.get(json.dumps(m.get("id"))) if "method" not in m else None
            if method is not None:
                turn = turns[method] = turns.get(method, -1) + 1
                self.answers[(method, turn)] = m
            else:
                self.sent.append((when, m))
        self.initialized_at = next((when for direction, when, m in messages
                                    if direction == "s" and m.get("id") == self.initialize_id()
                                    and "method" not in m), None)
        argv = launch["argv"]
        self.proc = subprocess.Popen(argv, executable=argv[0] if os.path.isabs(argv[0]) else launch["exe"],
                                     env=launch["env"], cwd=launch["cwd"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.asked = {}
        self.answered_initialize = threading.Event()
        self.done = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._send, daemon=True).start()

    def initialize_id(self):
        return next((m.get("id") for _, _, m in self.sent_messages() if m.get("method") == "initialize"), None)

    def sent_messages(self):
        return [(d, w, m) for d, w, m in self.messages if d == "c"]

    def _write(self, message):
        with self.lock:
            try:
                self.proc.stdin.write(frame(message))
                self.proc.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass

    def _read(self):
        stream = b""
        initialize = self.initialize_id()
        while True:
            chunk = self.proc.stdout.read1(1 << 16)
            if not chunk:
                self.answered_initialize.set()
                return
            whole, stream = framed(stream + chunk)
            for m in whole:
                if "method" in m and "id" in m:
                    method = m["method"]
                    turn = self.asked[method] = self.asked.get(method, -1) + 1
                    answer = self.answers.get((method, turn))
                    reply = {"jsonrpc": "2.0", "id": m["id"]}
                    if answer is not None and "error" in answer:
                        reply["error"] = answer["error"]
                    else:
                        reply["result"] = answer.get("result") if answer is not None else None
                    self._write(reply)
                elif "method" not in m and m.get("id") == initialize:
                    self.answered_initialize.set()

    def _send(self):
        if not self.sent:
            self.done.set()
            return
        first = self.sent[0][0]
        began = time.monotonic()
        shift = 0.0
        for when, m in self.sent:
            wait = began + shift + (when - first) - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            self._write(m)
            if m.get("method") == "initialize":
                # What follows waits on the answer, as the program's session did.
                self.answered_initialize.wait(60)
                if self.initialized_at is not None:
                    shift = max(0.0, (time.monotonic() - began) - (self.initialized_at - first))
        wait = began + shift + (self.cut - first) - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        self.done.set()

    def end(self):
        try:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=5)


def memory_kib(pid):
    """PSS and USS (private clean and dirty) of one process, KiB."""
    out = {"pss": 0, "uss": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, value = line.partition(":")
                if name == "Pss":
                    out["pss"] = int(value.split()[0])
                elif name in ("Private_Clean", "Private_Dirty"):
                    out["uss"] += int(value.split()[0])
    except OSError:
        pass
    return out


def environment_given(server_env, program_env):
    """What the program set, changed or took away in the environment it gave the server, against its
    own environment."""
    given = {k: v for k, v in server_env.items() if program_env.get(k) != v}
    removed = sorted(k for k in program_env if k not in server_env)
    return given, removed


def compare(records, program_env, own_of, span_s=None, settle_bound=90):
    """Each recorded server of the program against its twin: started, sent the session recorded so far,
    then both measured once the twins have settled. `own_of(pid)` answers a process's anonymous memory
    and heap in MiB. Answers a row per server."""
    twins = []
    try:
        for entry in sorted(os.listdir(records)):
            path = os.path.join(records, entry)
            cut = time.monotonic()
            pid, messages = read_recording(path)
            if pid is None or not os.path.exists(f"/proc/{pid}") or not any(
                    m.get("method") == "initialize" for d, _, m in messages if d == "c"):
                continue
            launch = launch_of(pid)
            twins.append((path, pid, launch, len([1 for d, _, _ in messages if d == "c"]), Twin(launch, messages, cut)))
        if not twins:
            return []
        for *_, twin in twins:
            twin.done.wait(span_s or 600)
        # Settled: each twin's PSS within 1 % over three samples a second apart.
        began, samples = time.time(), []
        while time.time() - began < settle_bound:
            samples.append([memory_kib(twin.proc.pid)["pss"] for *_, twin in twins])
            if len(samples) >= 3 and all(
                    max(s[i] for s in samples[-3:]) - min(s[i] for s in samples[-3:]) <= 0.01 * max(s[i] for s in samples[-3:])
                    for i in range(len(twins))):
                break
            time.sleep(1)
        rows = []
        for path, pid, launch, sent, twin in twins:
            mine, theirs = memory_kib(pid), memory_kib(twin.proc.pid)
            later = len([1 for d, _, _ in read_recording(path)[1] if d == "c"]) - sent
            given, removed = environment_given(launch["env"], program_env)
            row = {"server": os.path.basename(launch["exe"]), "pid": pid, "twinPid": twin.proc.pid,
                   "argv": launch["argv"], "cwd": launch["cwd"], "envGiven": given, "envRemoved": removed,
                   "messagesSent": sent, "sentAfterRecording": later,
                   "methodsSent": dict(collections.Counter(m.get("method", "(answer)") for _, m in twin.sent)),
                   "serverRequestsAnswered": sum(twin.asked.values()),
                   "programPssMiB": round(mine["pss"] / 1024, 1), "twinPssMiB": round(theirs["pss"] / 1024, 1),
                   "programUssMiB": round(mine["uss"] / 1024, 1), "twinUssMiB": round(theirs["uss"] / 1024, 1),
                   "programOwnMiB": own_of(pid), "twinOwnMiB": own_of(twin.proc.pid)}
            for what in ("Pss", "Uss", "Own"):
                a, b = row[f"program{what}MiB"], row[f"twin{what}MiB"]
                row[f"{what.lower()}Ratio"] = round(a / b, 2) if b else None
            rows.append(row)
        return rows
    finally:
        for *_, twin in twins:
            twin.end()


def print_rows(rows):
    print(json.dumps({"languageServers": rows}))
    if rows:
        first = rows[0]
        print(f"language servers against twins started by hand: {first['server']} {' '.join(first['argv'][1:])} "
              f"in each thread's folder; the environment the program gave them beyond its own: "
              + (", ".join(f"{k}={v}" for k, v in sorted(first["envGiven"].items())) or "nothing")
              + (f"; taken away: {', '.join(first['envRemoved'])}" if first["envRemoved"] else ""))
    for r in rows:
        ratios = [x for x in (r["pssRatio"], r["ussRatio"]) if x is not None]
        worst = max(ratios) if ratios else None
        print(f"  {r['server']} in {r['cwd']}: PSS {r['programPssMiB']} MiB against its twin's {r['twinPssMiB']} "
              f"({r['pssRatio']}×), USS {r['programUssMiB']} against {r['twinUssMiB']} ({r['ussRatio']}×), own "
              f"{r['programOwnMiB']} against {r['twinOwnMiB']} ({r['ownRatio']}×); {r['messagesSent']} messages "
              f"replayed, {r['serverRequestsAnswered']} of the server's requests answered"
              + (f", {r['sentAfterRecording']} more sent by the program since" if r["sentAfterRecording"] else "")
              + f"; ≤ 1.1×: {'met' if worst is not None and worst <= 1.1 else 'not met'}")
