#!/usr/bin/env python3
"""The program's memory when the editor opens a 200 MB file of one line, read-only.

  bench/large_line_memory_probe.py [--build build] [--mb 200] [--name one-line.txt] [--desktop]

A `tarnwick --serve` over a scratch home with one thread whose root holds the file; doc_open is
called as the page calls it, then doc_close. Printed: the program's resident memory before the open
("beforeMiB"), its peak during the open ("peakMiB", VmHWM, reset just before the open through
/proc/PID/clear_refs), what stays while the document is open ("openMiB") and once it is closed
("closedMiB", and "closedRestedMiB" once the program's 5 s trim of freed memory has run), beside the file's size. A peak near the file's size, not several times it, is the aim; once closed, the
program is back to what it was before the open ("closedOverBefore", the ratio of the two, near 1).

With --desktop the same open goes through the desktop window instead: the program on a private Xvfb
and session bus, as the desktop tests run it, and a page script (--e2e-hooks --e2e-script) calls
fs_probe then doc_open through the window's own scheme and reads the answer as the page's command
layer does (text, then JSON.parse). The web process (WebKitWebProcess) is measured beside the
program ("web" figures, its peak reset the same way); "openMs" is the open as the page timed it,
"textLength" what reached the page, and "load" the machine's one-minute load average.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from desktop_memory_bench import end_tree, name, tree

# The page script of --desktop. It and the probe take turns through marker files in the root (the web
# process's console output is buffered): the page makes one when it is at a step, the probe one when
# it has read the memory there. The calls are the page's own (web/src/ipc/invoke.ts).
DESKTOP_JS = r"""
const call = async (cmd, args = {}) => {
  const response = await fetch('/__ipc/invoke', {
    method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({cmd, label: 'main', args}),
  });
  return {status: response.status, text: await response.text()};
};
const at = {threadId: 't1', root: ROOT};
const marked = async (marker) => {
  while ((await call('fs_probe', {...at, path: marker})).status !== 200) await new Promise((r) => setTimeout(r, 20));
};
await call('threads_list');
await call('fs_create_file', {...at, path: '.page-ready'});
await marked('.probe-open');
const began = performance.now();
await call('fs_probe', {...at, path: NAME});
const answer = await call('doc_open', {...at, path: NAME});
let view = JSON.parse(answer.text);
answer.text = null;
const openMs = Math.round(performance.now() - began);
const result = {status: answer.status, openMs, textLength: view.text?.length ?? null, doc: view.id};
await call('fs_create_file', {...at, path: '.page-opened'});
await marked('.probe-close');
view = null;
await call('doc_close', {doc: result.doc});
await call('threads_list');
return result;
"""


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {key} for {pid}")


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def mib(kib):
    return round(kib / 1024, 1)


def write_fixture(scratch, mb, file_name):
    """The scratch home, its thread t1 and the one-line file; answers (env, root, size)."""
    home = os.path.join(scratch, "home")
    quorrel = os.path.join(scratch, "quorrel")
    root = os.path.join(home, "src", "work")
    os.makedirs(root)
    os.makedirs(os.path.join(quorrel, "threads"))
    size = mb * 1_000_000
    with open(os.path.join(root, file_name), "wb") as f:
        chunk = b"abcdefghij" * 100_000
        for _ in range(size // len(chunk)):
            f.write(chunk)
    thread = {"id": "t1", "name": "large", "roots": [{"repo": root, "worktree": root, "role": "governed"}],
              "agentProfileId": "claude", "createdAt": "2026-01-01T00:00:00Z"}
    with open(os.path.join(quorrel, "threads", "t1.json"), "w") as f:
        json.dump(thread, f)
    return dict(os.environ, HOME=home, QUORREL_HOME=quorrel), root, size


def served_caller(line):
    """The page's call to the program whose first line of output is `line`: it sends a command with
    its arguments and answers the reply's bytes."""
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

    return call


def serve(program, env, root, file_name):
    child = subprocess.Popen([program, "--serve"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    try:
        call = served_caller(child.stdout.readline().decode())
        call("threads_list", {})
        before = status_kib(child.pid, "VmRSS")
        reset_peak(child.pid)
        view = call("doc_open", {"threadId": "t1", "root": root, "path": file_name})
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
    return {"beforeMiB": mib(before), "peakMiB": mib(peak), "openMiB": mib(opened), "closedMiB": mib(closed),
            "closedRestedMiB": mib(rested), "closedOverBefore": round(closed / before, 2)}


def end_strays(home):
    """Ends what the window left running on the scratch home once its own tree is gone (the
    accessibility bus launcher detaches)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={home}".encode() + b"\0" in f.read():
                    os.kill(int(entry), signal.SIGTERM)
        except (OSError, ProcessLookupError):
            pass


def desktop(program, env, root, file_name, scratch):
    for tool in ("Xvfb", "dbus-run-session"):
        if shutil.which(tool) is None:
            sys.exit(f"the desktop mode needs {tool}")
    script = os.path.join(scratch, "open.js")
    with open(script, "w") as f:
        f.write(DESKTOP_JS.replace("ROOT", json.dumps(root)).replace("NAME", json.dumps(file_name)))
    # -displayfd: the server writes its display number once it takes clients.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    child = None
    try:
        display = ":" + xvfb.stdout.readline().strip()
        env = dict(env, DISPLAY=display, NO_AT_BRIDGE="1", GDK_BACKEND="x11", GTK_USE_PORTAL="0")
        for gone in ("WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
            env.pop(gone, None)
        child = subprocess.Popen(["dbus-run-session", "--", program, "--e2e-hooks", "--e2e-script", script],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        result = {}
        answered = threading.Event()

        def read_output():
            for line in child.stdout:
                if line.startswith("tarnwick-e2e-result: "):
                    result.update(json.loads(line.split(": ", 1)[1]))
                    answered.set()
                elif line.startswith("tarnwick-e2e-error: "):
                    result["error"] = line.strip()
                    answered.set()
            if not answered.is_set():
                result["error"] = "the program ended"
                answered.set()

        reader = threading.Thread(target=read_output, daemon=True)
        reader.start()

        def wait_for(marker):
            deadline = time.time() + 600
            while not os.path.exists(os.path.join(root, marker)):
                if answered.is_set() or time.time() > deadline:
                    sys.exit(f"the page did not reach {marker}: {result or 'nothing within 10 minutes'}")
                time.sleep(0.02)

        def processes():
            found = {}
            for pid in tree(child.pid):
                found.setdefault(name(pid), pid)
            return found["tarnwick"], found["WebKitWebProces"]

        wait_for(".page-ready")
        program_pid, web_pid = processes()
        before, web_before = status_kib(program_pid, "VmRSS"), status_kib(web_pid, "VmRSS")
        reset_peak(program_pid)
        reset_peak(web_pid)
        load = os.getloadavg()[0]
        open(os.path.join(root, ".probe-open"), "w").close()
        wait_for(".page-opened")
        peak, web_peak = status_kib(program_pid, "VmHWM"), status_kib(web_pid, "VmHWM")
        opened, web_opened = status_kib(program_pid, "VmRSS"), status_kib(web_pid, "VmRSS")
        open(os.path.join(root, ".probe-close"), "w").close()
        if not answered.wait(timeout=600):
            sys.exit("no result from the page within 10 minutes")
        page = result
        closed, web_closed = status_kib(program_pid, "VmRSS"), status_kib(web_pid, "VmRSS")
        # The program gives freed memory back every 5 s (core/memory_trim.h).
        time.sleep(6)
        rested, web_rested = status_kib(program_pid, "VmRSS"), status_kib(web_pid, "VmRSS")
    finally:
        if child:
            end_tree(child)
        xvfb.terminate()
        xvfb.wait()
        end_strays(env["HOME"])
    return {"beforeMiB": mib(before), "peakMiB": mib(peak), "openMiB": mib(opened), "closedMiB": mib(closed),
            "closedRestedMiB": mib(rested), "webBeforeMiB": mib(web_before), "webPeakMiB": mib(web_peak),
            "webOpenMiB": mib(web_opened), "webClosedMiB": mib(web_closed), "webClosedRestedMiB": mib(web_rested),
            "status": page.get("status"), "openMs": page.get("openMs"), "textLength": page.get("textLength"),
            "load": round(load, 1), **({"error": page["error"]} if "error" in page else {})}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--mb", type=int, default=200)
    # A name without an extension is told by its first line.
    parser.add_argument("--name", default="one-line.txt")
    parser.add_argument("--desktop", action="store_true", help="open it in the desktop window under Xvfb")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "programs", "tarnwick"))
    scratch = tempfile.mkdtemp(prefix="tarnwick-large-line-")
    try:
        env, root, size = write_fixture(scratch, args.mb, args.name)
        if args.desktop:
            figures = desktop(program, env, root, args.name, scratch)
        else:
            figures = serve(program, env, root, args.name)
        print(json.dumps({"fileMiB": round(size / 1048576, 1), **figures}))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
