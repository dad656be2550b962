#!/usr/bin/env python3
"""A language server of the tests' own: Content-Length frames over stdio or a TCP port, doing what
its script (a JSON file) says, and logging every message it receives.

Script members (all optional):
  log              file that gets one JSON line per received message and per event
  capabilities     the capabilities of the initialize answer
  answers          method -> result
  errors           method -> {"code", "message"}
  errors_at        [{"method", "line", "error"}]: that error for a request at a position on that line
  references_of_open   answer "textDocument/references" with one location in each document it
                   holds open, as a server that knows only its open files would
  delays           method -> seconds before the answer
  hold_until       method -> file: a request of that method is held (logged "held") until the test
                   makes that file, then answered (logged "released"); at most 300 s
  never            methods never answered
  stderr           lines written to stderr at the start
  exit_after_initialized   exit with this code once "initialized" arrives
  exit_on          exit with code 5 once a notification of this method arrives
  close_stdout_after_initialized   close the output and go on running
  ignore_shutdown / ignore_exit     do not answer "shutdown" / do not exit on "exit"
  grandchild       start a long sleep in the same process group (its pid is logged)
  accept_after     with --port: seconds between listening and accepting the connection
  stranger         with --port: start a program outside our process group that listens on the
                   port, and only sleep
  on               method -> messages sent once a message of that method arrives ("$uri" in
                   them stands for its textDocument's uri)
  answers_by_arg0  method -> {text: result}: the result named by the first of its params' `arguments`
  before_answer    method -> messages sent before a request of that method is answered ("$arg0"
                   in them stands for the first of its params' `arguments`); a request among them
                   is waited for (at most 30 s) before the next one and the answer
  flood            once "initialized" arrives, send this message over and over until the output
                   breaks ("$n" in it stands for a count from 1, a whole "$n" for the number)
  flood_reads      false: read nothing more once the flood begins
  hold_after       answer this many requests, then hold every later one unanswered (each is logged
                   as {"event": "held", "id", "method"}), whatever $/cancelRequest says

The notification "standin/send" makes it send the messages of its params' `data` in order
(`data`, which the position translator leaves alone): notifications, or requests of its own (with
an id), whose answers it logs like any message.
"""
import json
import os
import socket
import subprocess
import sys
import threading
import time


def main():
    args = sys.argv[1:]
    script_path = args[args.index("--script") + 1]
    port = int(args[args.index("--port") + 1]) if "--port" in args else None
    with open(script_path) as f:
        script = json.load(f)
    log_path = script.get("log")
    log_lock = threading.Lock()

    def log(entry):
        if not log_path:
            return
        with log_lock, open(log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    log({"event": "started", "pid": os.getpid(), "pgid": os.getpgid(0), "argv": sys.argv[1:]})
    for line in script.get("stderr", []):
        sys.stderr.write(line + "\n")
    sys.stderr.flush()
    if script.get("grandchild"):
        child = subprocess.Popen(["sleep", "600"])
        log({"event": "grandchild", "pid": child.pid})

    if port is not None and script.get("stranger"):
        stranger = subprocess.Popen(
            [sys.executable, "-c",
             "import socket,time\n"
             "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
             f"s.bind(('127.0.0.1', {port})); s.listen(5)\n"
             "conns=[]\n"
             "while True: conns.append(s.accept())\n"],
            start_new_session=True)
        log({"event": "stranger", "pid": stranger.pid})
        while True:
            time.sleep(1)

    if port is not None:
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        log({"event": "listening", "port": port})
        time.sleep(script.get("accept_after", 0))
        conn, _ = listener.accept()
        reader = conn.makefile("rb")
        out = conn.makefile("wb")
    else:
        reader = sys.stdin.buffer
        out = sys.stdout.buffer

    write_lock = threading.Lock()
    closed = {"out": False}
    open_uris = []

    def send(message):
        body = json.dumps(message, separators=(",", ":"), sort_keys=True).encode()
        with write_lock:
            if closed["out"]:
                return
            try:
                out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                out.flush()
            except (BrokenPipeError, OSError):
                pass

    def fill(value, uri, marker="$uri"):
        if value == marker:
            return uri
        if isinstance(value, list):
            return [fill(v, uri, marker) for v in value]
        if isinstance(value, dict):
            return {k: fill(v, uri, marker) for k, v in value.items()}
        return value

    answered = {}
    answered_lock = threading.Condition()
    own_ids = {"next": 1_000_000}

    def send_first(message):
        arguments = (message.get("params") or {}).get("arguments") or [None]
        for sent in script.get("before_answer", {}).get(message.get("method"), []):
            sent = fill(dict(sent, jsonrpc="2.0"), arguments[0], "$arg0")
            if "method" in sent and "id" in sent:
                with answered_lock:
                    own_ids["next"] += 1
                    sent["id"] = own_ids["next"]
                send(sent)
                with answered_lock:
                    answered_lock.wait_for(lambda: sent["id"] in answered, timeout=30)
            else:
                send(sent)

    def flood():
        template = json.dumps(dict(script["flood"], jsonrpc="2.0"), separators=(",", ":"), sort_keys=True)
        n = 0
        while True:
            n += 1
            body = template.replace('"$n"', str(n)).replace("$n", str(n)).encode()
            with write_lock:
                if closed["out"]:
                    return
                try:
                    out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                    out.flush()
                except (BrokenPipeError, OSError):
                    return

    def react(message):
        params = message.get("params")
        uri = params.get("textDocument", {}).get("uri") if isinstance(params, dict) else None
        for sent in script.get("on", {}).get(message.get("method"), []):
            send(fill(dict(sent, jsonrpc="2.0"), uri))

    requests_seen = {"n": 0}
    seen_lock = threading.Lock()

    def answer(message):
        method = message["method"]
        if method in script.get("never", []):
            return
        if "hold_after" in script:
            with seen_lock:
                requests_seen["n"] += 1
                held = requests_seen["n"] > script["hold_after"]
            if held:
                log({"event": "held", "id": message["id"], "method": method})
                return
        if method == "shutdown" and script.get("ignore_shutdown"):
            return
        release = script.get("hold_until", {}).get(method)
        if release:
            log({"event": "held", "method": method, "id": message["id"]})
            deadline = time.monotonic() + 300
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.02)
            log({"event": "released", "method": method, "id": message["id"]})
        delay = script.get("delays", {}).get(method)
        if delay:
            time.sleep(delay)
        line = ((message.get("params") or {}).get("position") or {}).get("line")
        for rule in script.get("errors_at", []):
            if rule["method"] == method and rule["line"] == line:
                send({"jsonrpc": "2.0", "id": message["id"], "error": rule["error"]})
                return
        if method in script.get("errors", {}):
            send({"jsonrpc": "2.0", "id": message["id"], "error": script["errors"][method]})
            return
        send_first(message)
        if method == "initialize":
            result = {"capabilities": script.get("capabilities", {}), "serverInfo": {"name": "standin"}}
        elif method == "textDocument/references" and script.get("references_of_open"):
            place = {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}
            result = [{"uri": uri, "range": place} for uri in list(open_uris)]
        elif method in script.get("answers_by_arg0", {}):
            arguments = (message.get("params") or {}).get("arguments") or [None]
            result = script["answers_by_arg0"][method].get(str(arguments[0]))
        else:
            result = script.get("answers", {}).get(method)
        send({"jsonrpc": "2.0", "id": message["id"], "result": result})
        react(message)

    while True:
        length = None
        while True:
            line = reader.readline()
            if not line:
                log({"event": "eof"})
                return
            text = line.rstrip(b"\r\n")
            if not text:
                break
            name, _, value = text.partition(b":")
            if name.lower() == b"content-length":
                length = int(value.strip())
        body = reader.read(length)
        message = json.loads(body)
        log({"message": message})
        method = message.get("method")
        if method is None:
            with answered_lock:
                answered[message.get("id")] = message
                answered_lock.notify_all()
            continue
        if "id" in message:
            threading.Thread(target=answer, args=(message,), daemon=True).start()
            continue
        if method == script.get("exit_on"):
            os._exit(5)
        if method == "textDocument/didOpen":
            open_uris.append(message["params"]["textDocument"]["uri"])
        if method == "textDocument/didClose":
            uri = message["params"]["textDocument"]["uri"]
            if uri in open_uris:
                open_uris.remove(uri)
        if method == "standin/send":
            for sent in message.get("params", {}).get("data", []):
                send(dict(sent, jsonrpc="2.0"))
            continue
        react(message)
        if method == "initialized":
            if "flood" in script:
                log({"event": "flood"})
                if script.get("flood_reads", True):
                    threading.Thread(target=flood, daemon=True).start()
                else:
                    flood()
                    os._exit(0)
            if "exit_after_initialized" in script:
                os._exit(script["exit_after_initialized"])
            if script.get("close_stdout_after_initialized"):
                with write_lock:
                    closed["out"] = True
                    if port is not None:
                        conn.shutdown(socket.SHUT_WR)
                    else:
                        os.close(1)
                log({"event": "closed stdout"})
                while True:
                    time.sleep(1)
        if method == "exit" and not script.get("ignore_exit"):
            os._exit(0)


if __name__ == "__main__":
    main()
