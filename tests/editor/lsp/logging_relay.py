#!/usr/bin/env python3
"""Runs a real language server behind a relay that passes every byte on unchanged, both ways, and
writes each whole message the client sends it as one JSON line of the log ({"message": ...}) and
each one the server sends back as {"answer": ...}.

    logging_relay.py LOG -- PROGRAM ARGS...
"""
import json
import subprocess
import sys
import threading


def frames(stream, sink, log, key, lock):
    buffer = b""
    while True:
        chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(65536)
        if not chunk:
            sink.close()
            return
        sink.write(chunk)
        sink.flush()
        buffer += chunk
        while True:
            head, sep, rest = buffer.partition(b"\r\n\r\n")
            if not sep:
                break
            length = None
            for line in head.split(b"\r\n"):
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            if length is None or len(rest) < length:
                break
            body, buffer = rest[:length], rest[length:]
            with lock, open(log, "a") as f:
                f.write(json.dumps({key: json.loads(body)}) + "\n")


def main():
    log = sys.argv[1]
    program = sys.argv[sys.argv.index("--") + 1:]
    server = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    lock = threading.Lock()
    back = threading.Thread(target=frames, args=(server.stdout, sys.stdout.buffer, log, "answer", lock),
                            daemon=True)
    back.start()
    try:
        frames(sys.stdin.buffer, server.stdin, log, "message", lock)
    except BrokenPipeError:
        pass
    server.wait()
    back.join()


if __name__ == "__main__":
    main()
