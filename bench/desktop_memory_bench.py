#!/usr/bin/env python3
"""The desktop program's memory with threads open beside a bare WebKitGTK window, under Xvfb.

  bench/desktop_memory_bench.py [--build build] [--threads 5] [--rest 45]
  bench/desktop_memory_bench.py [--build build] --counts 1,5,20 [--page [--by-constructor | --allocations]]
  bench/desktop_memory_bench.py [--build build] --counts 5 --type 400

With --type, once the threads are open that many characters are typed into the shown editor, one a
frame, and each key's time to the next frame is printed ("typingMs": what the web process's
collections cost a person typing; the memory is measured after).

With --counts, a window of its own for each count of threads, measured at once, by part: the
program, its web process, its language servers (and how many run) and the rest, beside the bare
window, with the ratio and the machine's load; then what a thread adds beyond its language servers
from the smallest count past one to the largest. With --page the same counts are opened in Chromium
on a `tarnwick --serve` instead, and the page's script heap after a full collection is printed with
its terminal and editor views (bench/threads_page_heap.mjs); --by-constructor adds what a thread
adds to it by constructor, from heap snapshots, and --allocations what the page allocated while its
threads were opened (live or not: what sets how often the engine collects), by function.

The reference is a GTK window with one WebKitGTK web view (compiled here from a few lines of C
against webkit2gtk-4.1) set up as the program sets its own: the environment the desktop shell sets
for its web view (read from src/shell/webkit's headers: the script engine's settings, and where GL
can only be software GDK_GL=disable, WEBKIT_DISABLE_DMABUF_RENDERER=1 and
WEBKIT_WEB_RENDER_DEVICE_FILE=/dev/dri/none), its web settings (no WebGL and no accelerated
compositing where GL is software) and its cache model; the setting is printed beside the figures. It
shows a stock page of what the window is made of (bench/desktop_bare_page.mjs: a stock CodeMirror 6
editor over the threads' main.c and an xterm.js terminal), and is measured alone with a one-line
page too, printed beside. The ratios are against the stock page's window; the program and its web
process are printed against the reference's two processes apart from the language servers. Both are measured as the proportional set size (PSS,
/proc/PID/smaps_rollup) summed over the program and every process under it but the agents, once it
has stopped growing; the web process (WebKitWebProcess) is printed alone too. The threads' agents
are `cat` behind a ready line; the threads are made with a `tarnwick --serve` on the same data
folder first, on a repository of a few hundred files. Then the window opens them as a person does:
a page script (--e2e-hooks --e2e-script) clicks each thread's row, which shows its terminal and
starts its index, and opens a C file of the thread's tree in the editor from the Project view.
Target: the program and its web process with the threads open ≤ 2× the reference window with the stock
page, by PSS and by own memory (printed for both measures; all processes too).
It measures twice: as soon as the window has stopped growing after the page script's last editor
("tarnwickWithThreadsMiB", "withThreadsRatio"), and again once it has been left alone --rest
seconds after that ("tarnwickRestedMiB", "restedRatio"), as a person leaves it: what the engines
give back after a burst of work shows in the second. The stock page's window is measured the same
twice, settled and left alone --rest seconds after that, and the program's second measure is held to
the reference's second ("restedToRestedRatio", "restedOwnToRestedRatio"), its ratio to the reference
settled ("restedRatio", "restedOwnRatio") beside it. The full collections the shell asked of the
web process are listed ("collections": seconds after the script's result, the calls of the burst,
milliseconds the collection took).

Each language server the window started is then compared with a twin started by hand: the same
binary, arguments, environment and folder the program gave it (read from /proc, and printed: what the
program set beyond its own environment), sent the session the program had with it, recorded by a
relay on the program's PATH and replayed at its pace (bench/server_twins.py); both measured side by
side, PSS, USS and own memory, with the ratio of each server to its twin (target ≤ 1.1×). The relay is
the bench's and left out of every measure; --no-twins runs without it.

PSS splits a shared page among every process that maps it, on the whole machine: while other
WebKitGTK or clangd processes run (another desktop test, another window), the libraries' share of
both windows falls and the ratio rises (the bare window measured 150 MiB beside them, 248 alone).
Compare runs made side by side; each process's share is printed by kind of mapping
("withThreadsByKindMiB"; "anonymous", "code" (anonymous memory that may run: the script engine's
compiled code) and "heap" are the process's own), and their sum over the
processes ("bareOwnMiB", "withThreadsOwnMiB", "restedOwnMiB"), which other programs on the machine do
not move: the target holds by both, and the ratio by own memory is printed beside PSS's for both
measures ("ownRatio", "restedOwnRatio"; with --counts each row's "ownRatio").
"""
import argparse
import json
import threading
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

import server_twins

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The reference window: GTK with one WebKitGTK web view, set up as the desktop shell sets its own
# (shell/webkit/webkit_shell.cpp): a web context with its own data and cache folders, the document
# viewer's cache model, scripts on and the clipboard open to them, and where GL can only be software
# no WebGL and no accelerated compositing. The environment comes from the bench (program_environment).
#   bare software|hardware PAGE.html|- DATA CACHE
BARE_C = r"""
#include <string.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
int main(int argc, char **argv) {
    if (argc < 5) return 2;
    gtk_init(&argc, &argv);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    WebKitWebsiteDataManager *manager = webkit_website_data_manager_new(
        "base-data-directory", argv[3], "base-cache-directory", argv[4], NULL);
    WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitUserContentManager *content = webkit_user_content_manager_new();
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, NULL));
    WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    if (strcmp(argv[1], "software") == 0) {
        webkit_settings_set_enable_webgl(settings, FALSE);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    gchar *page = NULL;
    if (strcmp(argv[2], "-") == 0 || !g_file_get_contents(argv[2], &page, NULL, NULL))
        page = g_strdup("<html><body><h1>bare</h1></body></html>");
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "file:///");
    g_free(page);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
"""


def program_settings():
    """The environment the desktop shell sets for its web view (shell/webkit/collect.h's engine settings,
    and graphics.h's where GL can only be software), read from its headers so that the reference
    follows the program, and whether GL is software here (graphics.cpp's test)."""
    import re
    def read(header):
        with open(os.path.join(ROOT, "src", "shell", "webkit", header)) as f:
            return dict(re.findall(r'EngineSetting k\w+\{"([A-Z_a-z0-9]+)",\s*"([^"]*)"\}', f.read()))
    always = os.environ.get("LIBGL_ALWAYS_SOFTWARE", "")
    software = (always not in ("", "0")) or not (
        os.path.exists("/dev/nvidiactl") or
        any(n.startswith("renderD") for n in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else [])))
    settings = {"GTK_USE_PORTAL": "0", **read("collect.h")}
    if software:
        settings.update(read("graphics.h"))
    return settings, software


def main_c_text():
    """The C file each thread's editor opens (main.c of the threads' repository), 2,000 lines."""
    parts = ["#include <stdio.h>\n\n"]
    for i in range(250):
        parts.append(f"static int function_{i}(int a) {{\n  int x = a * {i};\n  if (x > 10)\n    x -= 3;\n"
                     f"  return x;\n}}\n\n\n")
    parts.append("int main(void) { return function_1(2); }\n")
    return "".join(parts)


# Opens every thread of the rail in turn: its row clicked, then main.c double-clicked in the Project
# view (unless OPEN_EDITORS is false); answers how many rows and editors there were.
OPEN_THREADS_JS = r"""
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (f, ms = 60000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) { const v = f(); if (v) return v; await sleep(100); }
  return null;
};
await until(() => !document.getElementById('splash'));
// The rail draws its rows again, and may order them anew, as the threads' states change: each row is
// looked up by its thread when it is clicked, since one found before may have left the document (a
// click on it does nothing).
const railRows = () => [...document.querySelectorAll('aside[aria-label="Threads"] [role="row"]')];
const rows = await until(() => {
  const r = railRows();
  return r.length >= COUNT ? r : null;
}) ?? [];
const ids = rows.map((r) => r.dataset.threadId);
const rowAt = (i) => railRows().find((r) => r.dataset.threadId === ids[i]) ?? rows[i];
const shown = (el) => el !== null && el.offsetParent !== null;
const seen = new Set();
let editors = 0;
let last = null;
for (let i = 0; i < rows.length; i++) {
  rowAt(i).click();
  // This thread's tree (each thread has a worktree of its own).
  const file = await until(() => {
    const f = [...document.querySelectorAll('.pt-row[data-path$="/main.c"]')].find((r) => r.dataset.path !== last);
    return f && shown(f) ? f : null;
  });
  if (!file) continue;
  last = file.dataset.path;
  if (!OPEN_EDITORS) {
    await sleep(500);
    continue;
  }
  file.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));
  const editor = await until(() => {
    const e = [...document.querySelectorAll('.cm-content')].find((c) => shown(c) && !seen.has(c) && c.getAttribute('aria-label')?.endsWith('main.c'));
    return e && e.querySelector('.cm-line') ? e : null;
  }, 30000);
  if (editor) {
    seen.add(editor);
    editors++;
  }
  await sleep(500);
}
// With --revisit: left alone a while, then every thread shown again in turn, each until its editor
// is back; how long each took (the first comes after whatever the engines released meanwhile).
const revisits = [];
if (REVISIT_MS > 0) {
  await sleep(REVISIT_MS);
  for (let i = 0; i < rows.length; i++) {
    const before = [...document.querySelectorAll('.cm-content')].find(shown);
    const began = performance.now();
    rowAt(i).click();
    const editor = await until(() => {
      const e = [...document.querySelectorAll('.cm-content')].find((c) => shown(c) && c !== before);
      return e && e.querySelector('.cm-line') ? e : null;
    }, 30000);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    revisits.push(editor ? Math.round(performance.now() - began) : null);
  }
}
// With --type: that many characters typed into the shown editor, one a frame (a line break every
// 40), each key's time to the next frame; the measures come after.
let typing = null;
if (TYPE_KEYS > 0) {
  const editor = [...document.querySelectorAll('.cm-content')].find(shown);
  if (editor) {
    editor.focus();
    const line = editor.querySelectorAll('.cm-line')[3] ?? editor.querySelector('.cm-line');
    window.getSelection().collapse(line, line.childNodes.length);
    await sleep(1000);
    const keys = [];
    for (let i = 0; i < TYPE_KEYS; i++) {
      const began = performance.now();
      document.execCommand('insertText', false, i % 40 === 39 ? '\n' : 'x');
      await new Promise((r) => requestAnimationFrame(() => r()));
      keys.push(performance.now() - began);
    }
    keys.sort((a, b) => a - b);
    const at = (q) => Math.round(keys[Math.min(keys.length - 1, Math.floor(q * keys.length))] * 10) / 10;
    typing = {keys: keys.length, p50: at(0.5), p95: at(0.95), p99: at(0.99), max: at(1)};
  }
}
// What the page holds in the document: its elements, and its canvases with their pixels.
const canvases = [...document.querySelectorAll('canvas')];
return {
  rows: rows.length,
  editors,
  elements: document.getElementsByTagName('*').length,
  canvases: canvases.length,
  canvasMegapixels: Math.round(canvases.reduce((n, c) => n + c.width * c.height, 0) / 1e4) / 100,
  revisits,
  typing,
};
"""


def tree(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def pss_kib(pid, skip=()):
    total = 0
    for p in tree(pid):
        if name(p) in skip:
            continue
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_by_name(pid, skip=()):
    """MiB of PSS by process name under pid."""
    out = {}
    for p in tree(pid):
        n = name(p)
        if n in skip:
            continue
        out[n] = out.get(n, 0) + own_pss_kib(p)
    return {n: round(k / 1024, 1) for n, k in sorted(out.items(), key=lambda i: -i[1])}


def own_pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_by_kind(pid):
    """MiB of one process's PSS by what its mappings hold: the malloc heap, other anonymous memory
    (the script engine's heap among it), graphics buffers, shared memory, libraries and other files."""
    out = {}
    kind = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 5)
                if len(head) >= 5 and "-" in head[0] and not head[0].endswith(":"):
                    where = head[5].strip() if len(head) > 5 else ""
                    if where == "[heap]":
                        kind = "heap"
                    elif (where == "" or where.startswith("[anon")) and "x" in head[1]:
                        # The script engine's compiled code (and any other code made at run time).
                        kind = "code"
                    elif where == "" or where.startswith("[anon"):
                        kind = "anonymous"
                    elif where.startswith("/dev/dri") or "drm" in where:
                        kind = "graphics"
                    elif where.startswith("/memfd:") or where.startswith("/dev/shm") or where.startswith("/SYSV"):
                        kind = "shared"
                    elif ".so" in where:
                        kind = "libraries"
                    elif where.startswith("["):
                        kind = "stack"
                    else:
                        kind = "files"
                elif line.startswith("Pss:") and kind:
                    out[kind] = out.get(kind, 0) + int(line.split()[1])
    except OSError:
        pass
    return {k: round(v / 1024, 1) for k, v in sorted(out.items(), key=lambda i: -i[1])}


def kinds_by_process(pid, skip=()):
    """For each process name under pid, its PSS by kind of mapping (summed over processes of that name)."""
    out = {}
    for p in tree(pid):
        n = name(p)
        if n in skip:
            continue
        mine = out.setdefault(n, {})
        for k, v in pss_by_kind(p).items():
            mine[k] = round(mine.get(k, 0) + v, 1)
    return out


def own_mib(kinds):
    """MiB of the memory the processes hold alone (anonymous and heap): unlike the libraries' share,
    it does not change with what else runs on the machine."""
    return round(sum(k.get("anonymous", 0) + k.get("code", 0) + k.get("heap", 0) for k in kinds.values()), 1)


def web_cpu_s(pid):
    """Processor time (user and system) the web processes under pid have used so far, in seconds."""
    ticks = 0
    for p in tree(pid):
        if name(p) != "WebKitWebProces":
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def web_pss_kib(pid):
    return sum(own_pss_kib(p) for p in tree(pid) if name(p) == "WebKitWebProces")


def settled_pss(pid, skip=(), least=None, bound=90):
    """PSS once it has stopped growing: three samples a second apart within 1 %."""
    began = time.time()
    samples = []
    while time.time() - began < bound:
        if least and not least():
            time.sleep(0.5)
            continue
        samples.append(pss_kib(pid, skip))
        if len(samples) >= 3 and max(samples[-3:]) - min(samples[-3:]) <= 0.01 * max(samples[-3:]):
            return max(samples[-3:])
        time.sleep(1)
    return max(samples) if samples else 0


def end_tree(child):
    """Ends the child and every process below it, waiting until all are gone."""
    pids = tree(child.pid)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in reversed(pids):
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        deadline = time.time() + 15
        while time.time() < deadline and any(os.path.exists(f"/proc/{p}") and name(p) for p in pids):
            try:
                child.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass
        if not any(os.path.exists(f"/proc/{p}") and name(p) for p in pids):
            break
    child.wait(timeout=5)


def invoke(origin, token, cmd, args):
    req = urllib.request.Request(
        f"{origin}/__ipc/invoke",
        data=json.dumps({"cmd": cmd, "label": "bench", "args": args}).encode(),
        headers={"Content-Type": "application/json", "X-Tarnwick-Token": token},
    )
    with urllib.request.urlopen(req) as r:
        return json.loads(r.read() or b"null")


def make_threads(binary, env, work, count):
    agent = os.path.join(work, "agent")
    with open(agent, "w") as f:
        f.write("#!/bin/sh\necho ready\nexec cat >/dev/null\n")
    os.chmod(agent, 0o755)
    agents = os.path.join(env["QUORREL_HOME"], "agents")
    os.makedirs(agents, exist_ok=True)
    with open(os.path.join(agents, "idle.json"), "w") as f:
        json.dump({"id": "idle", "name": "Idle", "command": agent, "resume": {"kind": "none"}}, f)
    repo = os.path.join(work, "repo")
    os.makedirs(repo)
    git = ["git", "-c", "user.name=B", "-c", "user.email=b@example.invalid", "-C", repo]
    subprocess.run(git + ["init", "-q", "-b", "main"], check=True)
    # A small project: a C file of 2,000 lines for the editor and 300 more for the index.
    with open(os.path.join(repo, "main.c"), "w") as f:
        f.write(main_c_text())
    for d in range(10):
        os.makedirs(os.path.join(repo, "lib", f"part{d}"))
        for i in range(30):
            with open(os.path.join(repo, "lib", f"part{d}", f"unit{i}.c"), "w") as f:
                f.write(f"int unit_{d}_{i}(int a) {{\n  return a + {i};\n}}\n")
    subprocess.run(git + ["add", "-A"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "first"], check=True)
    child = subprocess.Popen([binary, "--serve", "--port", "0"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        for line in child.stdout:
            if line.startswith("tarnwick: serving at "):
                url = line.split("serving at ", 1)[1].strip()
                break
        else:
            raise RuntimeError("tarnwick --serve ended before serving: " + child.stderr.read()[-2000:])
        origin = url.split("/?", 1)[0]
        token = url.split("token=", 1)[1].split("&", 1)[0]
        for i in range(count):
            invoke(origin, token, "thread_create", {
                "name": f"thread {i}", "description": "", "agentProfileId": "idle",
                "repos": [{"repo": repo, "role": "governance"}], "branch": None, "projectId": None,
            })
    finally:
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=20)


def write_script(work, count, revisit_s, editors=True, type_keys=0):
    script = os.path.join(work, "open-threads.js")
    with open(script, "w") as f:
        f.write(OPEN_THREADS_JS.replace("COUNT", str(count)).replace("REVISIT_MS", str(int(revisit_s * 1000)))
                .replace("OPEN_EDITORS", "true" if editors else "false").replace("TYPE_KEYS", str(type_keys)))
    return script


def start_window(binary, env, script):
    """The desktop window running the page script; what the script answered and the full collections
    the shell asked of the web process once the page's calls stopped (seconds after the script's
    result, negative: before it, and what each took) fill in as they come."""
    child = subprocess.Popen(["dbus-run-session", "--", binary, "--e2e-hooks", "--e2e-script", script],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    opened, collections = {}, []

    def read_result():
        for line in child.stdout:
            if line.startswith("tarnwick-e2e-result: "):
                opened.update(json.loads(line.split(": ", 1)[1]))
                opened["at"] = time.time()
            elif line.startswith("tarnwick-e2e-error: "):
                opened["error"] = line.strip()
            elif line.startswith("tarnwick-e2e-collected: "):
                collections.append(dict(json.loads(line.split(": ", 1)[1]), at=time.time()))

    threading.Thread(target=read_result, daemon=True).start()
    return child, opened, collections


def agents_running(pid, count):
    return lambda: sum(1 for p in tree(pid) if name(p) == "cat") >= count


# The language servers the bench's threads start (each opens a C file; clangd names its process
# clangd.main): their share is printed apart, since what a thread costs the window is what it costs
# beyond them.
LANGUAGE_SERVERS = ("clangd", "clangd.main")
PROGRAM = "tarnwick"
WEB_PROCESS = "WebKitWebProces"


def parts_mib(pid, skip=()):
    """MiB of PSS of the program, its web process, its language servers and the rest under pid."""
    out = {"program": 0, "webProcess": 0, "languageServers": 0, "other": 0}
    own = dict(out)
    servers, other = 0, {}
    for p in tree(pid):
        n = name(p)
        if n in skip:
            continue
        part = ("program" if n in (PROGRAM, "bare") else "webProcess" if n == WEB_PROCESS
                else "languageServers" if n in LANGUAGE_SERVERS else "other")
        kib = own_pss_kib(p)
        out[part] += kib
        kinds = pss_by_kind(p)
        own[part] += (kinds.get("anonymous", 0) + kinds.get("code", 0) + kinds.get("heap", 0)) * 1024
        servers += part == "languageServers"
        if part == "other":
            other[n] = other.get(n, 0) + kib
    parts = {k: round(v / 1024, 1) for k, v in out.items()}
    parts.update({f"{k}Own": round(v / 1024, 1) for k, v in own.items()})
    return parts, servers, {n: round(k / 1024, 1) for n, k in other.items()}


def program_threads(pid):
    """The program's own threads under pid, counted by name."""
    out = {}
    for p in tree(pid):
        if name(p) != PROGRAM:
            continue
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for task in tasks:
            n = name(f"{p}/task/{task}")
            out[n] = out.get(n, 0) + 1
    return dict(sorted(out.items(), key=lambda i: -i[1]))


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def threads_in(binary, env, data, count):
    """A data folder of its own at `data` with `count` threads made; it and the environment for it."""
    os.makedirs(os.path.join(data, "home"))
    mine = dict(env, HOME=os.path.join(data, "home"), QUORREL_HOME=os.path.join(data, "quorrel"))
    make_threads(binary, mine, data, count)
    return data, mine


def by_count(binary, env, work, counts, bare_kib, bare_parts, run_window, editors=True):
    """The window with each count of threads open, measured at once, beside the bare window; what a
    thread adds from the smallest count past one to the largest, beyond its language servers."""
    rows = []
    bare_own = sum(v for k, v in bare_parts.items() if k.endswith("Own"))
    for count in counts:
        data, mine = threads_in(binary, env, os.path.join(work, f"threads-{count}"), count)
        measured = run_window(mine, data, count)
        parts = measured["parts"]
        total = sum(v for k, v in parts.items() if not k.endswith("Own"))
        own = sum(v for k, v in parts.items() if k.endswith("Own"))
        rows.append({"threads": count, "totalMiB": round(total, 1), **{f"{k}MiB": v for k, v in parts.items()},
                     "beyondServersMiB": round(total - parts["languageServers"], 1),
                     "ownBeyondServersMiB": round(own - parts["languageServersOwn"], 1),
                     "ratio": round(measured["kib"] / bare_kib, 2) if bare_kib else None,
                     "ownMiB": round(own, 1), "ownRatio": round(own / bare_own, 2) if bare_own else None,
                     "languageServerProcesses": measured["servers"], "otherByNameMiB": measured["other"],
                     "webProcessByKindMiB": measured["webByKind"],
                     "editorsOpened": measured["editors"], "load": measured["load"],
                     "programThreadsByName": measured["programThreads"], "typingMs": measured.get("typing")})
    print(json.dumps({"bareWindowMiB": round(bare_kib / 1024, 1),
                      "bareParts": {f"{k}MiB": v for k, v in bare_parts.items()}, "byThreads": rows}))
    print(f"reference window with the stock page: {bare_kib / 1024:.1f} MiB (program {bare_parts['program']}, "
          f"web process {bare_parts['webProcess']})")
    print(f"{'threads':>7} {'total':>7} {'program':>8} {'web':>7} {'servers':>8} {'(n)':>4} {'other':>6} {'ratio':>6} "
          f"{'load':>5}   own: {'program':>7} {'web':>6} {'servers':>8} {'total':>6} {'ratio':>6}")
    for r in rows:
        print(f"{r['threads']:>7} {r['totalMiB']:>7.1f} {r['programMiB']:>8.1f} {r['webProcessMiB']:>7.1f} "
              f"{r['languageServersMiB']:>8.1f} {r['languageServerProcesses']:>4} {r['otherMiB']:>6.1f} "
              f"{r['ratio']:>5.2f}× {r['load']:>5.1f}        {r['programOwnMiB']:>7.1f} {r['webProcessOwnMiB']:>6.1f} "
              f"{r['languageServersOwnMiB']:>8.1f} {r['ownMiB']:>6.1f} {r['ownRatio']:>5.2f}×")
    many = [r for r in rows if r["threads"] > 1]
    if len(many) >= 2 and many[-1]["threads"] > many[0]["threads"]:
        lo, hi = many[0], many[-1]
        n = hi["threads"] - lo["threads"]
        each = {k: (hi[k] - lo[k]) / n for k in ("beyondServersMiB", "programMiB", "webProcessMiB",
                                                  "languageServersMiB", "otherMiB", "ownBeyondServersMiB",
                                                  "programOwnMiB", "webProcessOwnMiB", "languageServersOwnMiB")}
        print(f"a thread from {lo['threads']} to {hi['threads']}: {each['beyondServersMiB']:.1f} MiB beyond its "
              f"language servers (program {each['programMiB']:.1f}, web process {each['webProcessMiB']:.1f}, "
              f"other {each['otherMiB']:.1f}; servers {each['languageServersMiB']:.1f}); ≤ 4 MiB: "
              f"{'met' if each['beyondServersMiB'] <= 4 else 'not met'}")
        # PSS moves with the libraries' pages other processes on the machine share; what the processes
        # hold alone does not.
        print(f"  own memory (anonymous and heap): {each['ownBeyondServersMiB']:.1f} MiB beyond its language servers "
              f"(program {each['programOwnMiB']:.1f}, web process {each['webProcessOwnMiB']:.1f}; servers "
              f"{each['languageServersOwnMiB']:.1f})")
    for r in rows:
        if r.get("typingMs"):
            t = r["typingMs"]
            print(f"{r['threads']} threads, {t['keys']} keys typed into the shown editor, key to frame: p50 {t['p50']} ms, "
                  f"p95 {t['p95']}, p99 {t['p99']}, longest {t['max']}")
    five = next((r for r in rows if r["threads"] == 5), None)
    if five:
        print(f"with 5 threads open ≤ 2× the stock page's window at once (all processes): {'met' if five['ratio'] <= 2 else 'not met'} "
              f"({five['ratio']:.2f}×); by own memory: {'met' if five['ownRatio'] <= 2 else 'not met'} "
              f"({five['ownRatio']:.2f}×: {five['ownMiB']} MiB against {bare_own:.1f})")
    if editors and any(r["editorsOpened"] < r["threads"] for r in rows):
        sys.exit("the window did not open every thread and its editor")


def page_by_count(binary, env, work, counts, by_constructor=False, allocations=False):
    """The page's script heap in Chromium on a `tarnwick --serve` with each count of threads open as
    the desktop bench opens them (bench/threads_page_heap.mjs); what a thread adds to it, and with
    `by_constructor` what grows from the smallest count past one to the largest, by constructor of a
    heap snapshot."""
    rows = []
    for count in counts:
        data, mine = threads_in(binary, env, os.path.join(work, f"page-{count}"), count)
        child = subprocess.Popen([binary, "--serve", "--port", "0"], env=mine, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        try:
            url = next((line.split("serving at ", 1)[1].strip() for line in child.stdout
                        if line.startswith("tarnwick: serving at ")), None)
            if not url:
                sys.exit("tarnwick --serve ended before serving")
            # What it prints from here on is read and dropped, so a full pipe never holds it up.
            threading.Thread(target=lambda: child.stdout.read(), daemon=True).start()
            page = subprocess.run(["node", os.path.join(ROOT, "bench", "threads_page_heap.mjs"), url,
                                   write_script(data, count, 0),
                                   *(["by-constructor"] if by_constructor else ["allocations"] if allocations else [])],
                                  capture_output=True, text=True, check=True)
            measured = json.loads(page.stdout.strip().splitlines()[-1])
        finally:
            end_tree(child)
        rows.append({"threads": count, **measured, "load": load()})
    kinds = {r["threads"]: r.pop("byConstructor", None) for r in rows}
    allocated_by = {r["threads"]: r.pop("allocatedBy", None) for r in rows}
    print(json.dumps({"pageByThreads": rows}))
    print(f"{'threads':>7} {'heap':>7} {'terminal views':>15} {'editor views':>13} {'elements':>9} {'load':>5}")
    for r in rows:
        print(f"{r['threads']:>7} {r['heapUsedMiB']:>7.1f} {r['terminalViews']:>15} {r['editorViews']:>13} "
              f"{r['elements']:>9} {r['load']:>5.1f}")
    many = [r for r in rows if r["threads"] > 1]
    if len(many) >= 2 and many[-1]["threads"] > many[0]["threads"]:
        lo, hi = many[0], many[-1]
        span = hi["threads"] - lo["threads"]
        print(f"the page's heap a thread from {lo['threads']} to {hi['threads']}: "
              f"{(hi['heapUsedMiB'] - lo['heapUsedMiB']) / span:.2f} MiB")
        if "allocatedMiB" in lo and "allocatedMiB" in hi:
            print(f"what the page allocated while its threads opened: "
                  + ", ".join(f"{r['threads']} threads {r['allocatedMiB']:.1f} MiB" for r in rows)
                  + f"; a thread from {lo['threads']} to {hi['threads']}: "
                  f"{(hi['allocatedMiB'] - lo['allocatedMiB']) / span:.1f} MiB")
            print(f"what allocated most with {hi['threads']} threads (MiB, by function):")
            for f in allocated_by.get(hi["threads"]) or []:
                print(f"  {f['MiB']:8.2f}  {f['where'][:90]}")
        if kinds.get(lo["threads"]) and kinds.get(hi["threads"]):
            few, many = kinds[lo["threads"]], kinds[hi["threads"]]
            none = {"count": 0, "bytes": 0}
            grown = sorted(((many.get(k, none)["bytes"] - few.get(k, none)["bytes"]) / span,
                            (many.get(k, none)["count"] - few.get(k, none)["count"]) / span, k)
                           for k in set(few) | set(many))
            print("what a thread adds, by constructor (KiB, objects):")
            for kib, n, k in reversed(grown[-15:]):
                print(f"  {kib / 1024:8.1f} {n:8.0f}  {k[:70]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TARNWICK_BUILD_DIR", "build"))
    parser.add_argument("--threads", type=int, default=5)
    # The shell has the web process release what a burst of work left 30 s after its last call
    # (shell/webkit/collect.h): the second measure comes after that.
    parser.add_argument("--rest", type=float, default=45,
                        help="seconds after the threads were opened of the second measure")
    parser.add_argument("--revisit", type=float, default=0,
                        help="seconds the page waits, once its threads are open, before showing each again "
                             "(timed: \"revisitsMs\"); the measures come after")
    parser.add_argument("--type", type=int, default=0,
                        help="characters typed into the shown editor once the threads are open, one a frame, each "
                             "key's time to the next frame printed (\"typingMs\"); the measures come after")
    parser.add_argument("--no-twins", action="store_true",
                        help="without the language servers against their twins started by hand (bench/server_twins.py)")
    parser.add_argument("--counts", default="",
                        help="comma-separated counts of threads (1,5,20): each measured at once in a window of "
                             "its own, by part (program, web process, language servers), beside the bare window")
    parser.add_argument("--no-editors", action="store_true",
                        help="with --counts: each thread shown with its Project view, no file opened")
    parser.add_argument("--page", action="store_true",
                        help="with --counts: the page's script heap in Chromium on `tarnwick --serve` instead")
    parser.add_argument("--by-constructor", action="store_true",
                        help="with --page: what a thread adds to the page's heap by constructor (heap snapshots)")
    parser.add_argument("--allocations", action="store_true",
                        help="with --page: what the page allocated while its threads opened, by function")
    a = parser.parse_args()
    counts = [int(c) for c in a.counts.split(",") if c.strip()]
    binary = os.path.join(ROOT, a.build, "programs", "tarnwick")
    for tool in ("Xvfb", "gcc", "pkg-config", "dbus-run-session"):
        if shutil.which(tool) is None:
            sys.exit(f"the desktop measure needs {tool}")
    work = tempfile.mkdtemp(prefix="tarnwick-bench-memory-")
    if a.page:
        try:
            page_by_count(binary, dict(os.environ), work, counts or [a.threads], a.by_constructor, a.allocations)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    xvfb = None
    try:
        bare = os.path.join(work, "bare")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"],
                               check=True, capture_output=True, text=True).stdout.split()
        with open(bare + ".c", "w") as f:
            f.write(BARE_C)
        subprocess.run(["gcc", "-O2", "-o", bare, bare + ".c", *flags], check=True)

        display = f":{200 + os.getpid() % 500}"
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        env = dict(os.environ, DISPLAY=display, HOME=os.path.join(work, "home"),
                   QUORREL_HOME=os.path.join(work, "quorrel"), GTK_USE_PORTAL="0")
        env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(env["HOME"])

        # The threads' agents, the session bus, and the bench's relay to the language servers.
        skip = ("cat", "sh", "dbus-daemon", "dbus-run-session", server_twins.RELAY_NAME)

        def run(argv, run_env=env, rested=None):
            """The window's settled measures; with `rested` (a dict), it is then left alone --rest
            seconds, as the program's window is before its second measure, and measured again into it."""
            child = subprocess.Popen(["dbus-run-session", "--", *argv], env=run_env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                settled = settled_pss(child.pid, skip=skip)
                measures = settled, web_pss_kib(child.pid), kinds_by_process(child.pid, skip), parts_mib(child.pid, skip)[0]
                if rested is not None:
                    at = time.time()
                    while time.time() < at + a.rest:
                        time.sleep(0.5)
                    rested["kib"] = settled_pss(child.pid, skip=skip)
                    rested["load"] = load()
                    rested["kinds"] = kinds_by_process(child.pid, skip)
                    rested["parts"] = parts_mib(child.pid, skip)[0]
                    rested["spanS"] = round(time.time() - at, 1)
                return measures
            finally:
                end_tree(child)

        # The reference windows, set up as the program sets its own: alone with a one-line page, and
        # with the stock page of what the window shows (an editor over the threads' main.c, a terminal).
        settings, software = program_settings()
        bare_env = dict(env, **settings)
        setting = (" ".join(f"{k}={v}" for k, v in settings.items()) +
                   (", WebGL off, compositing never accelerated" if software else "") +
                   ", document viewer cache model, a data and cache folder of its own")
        main_c = os.path.join(work, "main.c")
        with open(main_c, "w") as f:
            f.write(main_c_text())
        stock_page = os.path.join(work, "stock.html")
        subprocess.run(["node", os.path.join(ROOT, "bench", "desktop_bare_page.mjs"), main_c, stock_page], check=True)
        graphics = "software" if software else "hardware"

        def bare_argv(page):
            return [bare, graphics, page, os.path.join(env["HOME"], "bare-data"), os.path.join(env["HOME"], "bare-cache")]

        alone_kib, alone_web_kib, alone_kinds, alone_parts = run(bare_argv("-"), bare_env)
        # The stock page's window is left alone as long as the program's is, for the rested ratios
        # (not with --counts, which has no rested measure).
        bare_rested = None if counts else {}
        bare_kib, bare_web_kib, bare_kinds, bare_parts = run(bare_argv(stock_page), bare_env, bare_rested)
        alone_own = own_mib(alone_kinds)
        reference = {"setting": setting, "aloneMiB": round(alone_kib / 1024, 1), "aloneOwnMiB": alone_own,
                     "aloneParts": alone_parts, "stockPageMiB": round(bare_kib / 1024, 1),
                     "stockPageOwnMiB": own_mib(bare_kinds), "stockPageParts": bare_parts}
        if bare_rested:
            reference.update({"stockPageRestedMiB": round(bare_rested["kib"] / 1024, 1),
                              "stockPageRestedOwnMiB": own_mib(bare_rested["kinds"]),
                              "stockPageRestedParts": bare_rested["parts"], "stockPageRestedS": bare_rested["spanS"],
                              "stockPageRestedLoad": bare_rested["load"]})
        print(json.dumps({"reference": reference}))
        print(f"reference: a WebKitGTK window set up as the program's ({setting})")
        print(f"  alone (a one-line page): {reference['aloneMiB']} MiB PSS (program {alone_parts['program']}, web process "
              f"{alone_parts['webProcess']}), own {alone_own} MiB (program {alone_parts['programOwn']}, web process "
              f"{alone_parts['webProcessOwn']})")
        print(f"  with the stock page (CodeMirror 6 over main.c, an xterm.js terminal): {reference['stockPageMiB']} MiB PSS "
              f"(program {bare_parts['program']}, web process {bare_parts['webProcess']}), own {reference['stockPageOwnMiB']} "
              f"MiB (program {bare_parts['programOwn']}, web process {bare_parts['webProcessOwn']})")
        if bare_rested:
            rp = bare_rested["parts"]
            print(f"  the same left alone {bare_rested['spanS']:g} s: {reference['stockPageRestedMiB']} MiB PSS (program "
                  f"{rp['program']}, web process {rp['webProcess']}), own {reference['stockPageRestedOwnMiB']} MiB (program "
                  f"{rp['programOwn']}, web process {rp['webProcessOwn']}; load {bare_rested['load']:.1f})")
        if counts:
            def run_window(env_c, data, count):
                child, opened, _ = start_window(binary, env_c, write_script(data, count, 0, not a.no_editors, a.type))
                try:
                    ready = agents_running(child.pid, count)
                    kib = settled_pss(child.pid, skip=skip, least=lambda: ready() and bool(opened),
                                      bound=240 + 6 * count)
                    parts, servers, other = parts_mib(child.pid, skip)
                    web = kinds_by_process(child.pid, skip).get(WEB_PROCESS, {})
                    return {"kib": kib, "parts": parts, "servers": servers, "other": other, "webByKind": web,
                            "editors": opened.get("editors", 0), "load": load(),
                            "programThreads": program_threads(child.pid), "typing": opened.get("typing")}
                finally:
                    end_tree(child)

            by_count(binary, env, work, counts, bare_kib, bare_parts, run_window, not a.no_editors)
            return
        rest_kib, rest_web_kib, rest_kinds, _ = run([binary])
        make_threads(binary, env, work, a.threads)
        script = write_script(work, a.threads, a.revisit, True, a.type)
        # The language servers the window starts are reached through a relay that records each
        # session, to be replayed to a twin started by hand (bench/server_twins.py).
        window_env = env
        if not a.no_twins:
            relay_folder, records = server_twins.prepare_relay(work)
            window_env = dict(env, PATH=relay_folder + os.pathsep + env.get("PATH", ""))
        child, opened, collections = start_window(binary, window_env, script)
        twins = []
        try:
            ready = agents_running(child.pid, a.threads)
            open_kib = settled_pss(child.pid, skip=skip, least=lambda: ready() and bool(opened), bound=240)
            measured_at = time.time()
            open_load = load()
            cpu_before_rest = web_cpu_s(child.pid)
            open_web_kib = web_pss_kib(child.pid)
            by_process = pss_by_name(child.pid, skip)
            by_kind = kinds_by_process(child.pid, skip)
            open_parts = parts_mib(child.pid, skip)[0]
            all_started = ready()
            # Again once the window has been left alone a while, as a person leaves it after opening
            # their threads: what the engines give back after a burst of work shows here.
            while time.time() < opened.get("at", 0) + a.rest:
                time.sleep(0.5)
            rested_kib = settled_pss(child.pid, skip=skip)
            rested_load = load()
            rest_cpu = web_cpu_s(child.pid) - cpu_before_rest
            rest_span = time.time() - measured_at
            rested_web_kib = web_pss_kib(child.pid)
            rested_kind = kinds_by_process(child.pid, skip)
            rested_parts = parts_mib(child.pid, skip)[0]
            if not a.no_twins:
                program_pid = next(p for p in tree(child.pid) if name(p) == PROGRAM)
                twins = server_twins.compare(records, server_twins.launch_of(program_pid)["env"],
                                             lambda pid: own_mib({"": pss_by_kind(pid)}))
                twins_load = load()
        finally:
            end_tree(child)
        bare_own, open_own, rested_own = own_mib(bare_kinds), own_mib(by_kind), own_mib(rested_kind)
        own_ratio = open_own / bare_own if bare_own else float("inf")
        rested_own_ratio = rested_own / bare_own if bare_own else float("inf")
        ratio_rest = rest_kib / bare_kib if bare_kib else float("inf")
        ratio_open = open_kib / bare_kib if bare_kib else float("inf")
        ratio_rested = rested_kib / bare_kib if bare_kib else float("inf")
        # Rested against the reference rested: both windows left alone as long.
        bare_rested_own = own_mib(bare_rested["kinds"])
        rested_own_to_rested = rested_own / bare_rested_own if bare_rested_own else float("inf")
        rested_to_rested = rested_kib / bare_rested["kib"] if bare_rested["kib"] else float("inf")
        print(json.dumps({
            "reference": reference,
            "withThreadsParts": open_parts,
            "restedParts": rested_parts,
            "bareWindowMiB": round(bare_kib / 1024, 1),
            "tarnwickAtRestMiB": round(rest_kib / 1024, 1),
            "tarnwickWithThreadsMiB": round(open_kib / 1024, 1),
            "bareWebProcessMiB": round(bare_web_kib / 1024, 1),
            "webProcessAtRestMiB": round(rest_web_kib / 1024, 1),
            "webProcessWithThreadsMiB": round(open_web_kib / 1024, 1),
            "threads": a.threads,
            "threadsOpened": opened.get("rows", 0),
            "editorsOpened": opened.get("editors", 0),
            "agentsStarted": all_started,
            "atRestRatio": round(ratio_rest, 2),
            "withThreadsRatio": round(ratio_open, 2),
            "perThreadMiB": round((open_kib - rest_kib) / 1024 / a.threads, 1),
            "restedS": a.rest,
            "tarnwickRestedMiB": round(rested_kib / 1024, 1),
            "webProcessRestedMiB": round(rested_web_kib / 1024, 1),
            "restedRatio": round(ratio_rested, 2),
            "restedOwnMiB": rested_own,
            # What the web process spent while the window was left alone, over how long.
            "webProcessRestCpuS": round(rest_cpu, 2),
            "restSpanS": round(rest_span, 1),
            "bareOwnMiB": bare_own,
            "withThreadsOwnMiB": open_own,
            # The same two measures by the memory the processes own: every run counts, however high or low
            # the bare window's libraries read beside other processes.
            "ownRatio": round(own_ratio, 2),
            "restedOwnRatio": round(rested_own_ratio, 2),
            # The same against the stock page's window left alone as long.
            "bareRestedOwnMiB": bare_rested_own,
            "restedOwnToRestedRatio": round(rested_own_to_rested, 2),
            "restedToRestedRatio": round(rested_to_rested, 2),
            "withThreadsByProcessMiB": by_process,
            "bareByKindMiB": bare_kinds,
            "atRestByKindMiB": rest_kinds,
            "withThreadsByKindMiB": by_kind,
            "restedByKindMiB": rested_kind,
            "page": {k: opened[k] for k in ("elements", "canvases", "canvasMegapixels") if k in opened},
            "revisitsMs": opened.get("revisits", []),
            "typingMs": opened.get("typing"),
            "collections": [{"afterResultS": round(c["at"] - opened.get("at", c["at"]), 1), "calls": c["calls"],
                             "ms": c["ms"]} for c in collections],
            "measuredAfterResultS": round(measured_at - opened.get("at", measured_at), 1),
            # The machine's load (one minute) at each measure.
            "load": open_load,
            "restedLoad": rested_load,
        }))
        print(f"load {open_load:.1f} at the first measure, {rested_load:.1f} at the second; {os.cpu_count()} cores, "
              f"{len(os.sched_getaffinity(0))} of them this bench's")
        # The program and its web process against the reference's two processes: the language servers
        # are the threads' own programs, compared with their twins apart.
        duo = lambda p, own="": p["program" + own] + p["webProcess" + own]
        # Left alone, the program's window is held to the stock page's window left alone as long, the
        # ratio to it settled beside.
        for label, parts, reference_parts in (("open", open_parts, bare_parts),
                                              ("left alone", rested_parts, bare_rested["parts"])):
            for own, what in (("", "PSS"), ("Own", "own memory")):
                ratio = duo(parts, own) / duo(reference_parts, own) if duo(reference_parts, own) else float("inf")
                alone = duo(parts, own) / duo(alone_parts, own) if duo(alone_parts, own) else float("inf")
                settled_reference = ""
                if reference_parts is not bare_parts:
                    to_settled = duo(parts, own) / duo(bare_parts, own) if duo(bare_parts, own) else float("inf")
                    settled_reference = f"; {to_settled:.2f}× it settled ({duo(bare_parts, own):.1f})"
                print(f"program + web process, {a.threads} threads {label}, by {what}: {duo(parts, own):.1f} MiB "
                      f"(program {parts['program' + own]}, web process {parts['webProcess' + own]}; language servers "
                      f"{parts['languageServers' + own]}, other {parts['other' + own]}) = {ratio:.2f}× the stock page's "
                      f"window {label} ({duo(reference_parts, own):.1f} MiB; ≤ 2×: {'met' if ratio <= 2 else 'not met'}"
                      f"{settled_reference}), {alone:.2f}× the window alone ({duo(alone_parts, own):.1f})")
        print(f"own memory (anonymous and heap) with {a.threads} threads open ≤ 2× the stock page's window: "
              f"{'met' if own_ratio <= 2 else 'not met'} ({own_ratio:.2f}×: {open_own} MiB against {bare_own}; all processes, the language servers among them)")
        print(f"own memory with {a.threads} threads open, left alone {a.rest:g} s, ≤ 2× the stock page's window left alone "
              f"as long: {'met' if rested_own_to_rested <= 2 else 'not met'} ({rested_own_to_rested:.2f}×: {rested_own} MiB "
              f"against {bare_rested_own}; {rested_own_ratio:.2f}× it settled)")
        web_ratio = open_web_kib / bare_web_kib if bare_web_kib else float("inf")
        print(f"web process with {a.threads} threads open: {web_ratio:.2f}× the stock page's window's")
        print(f"all processes (PSS) with {a.threads} threads open ≤ 2× the stock page's window: {'met' if ratio_open <= 2 else 'not met'} "
              f"({ratio_open:.2f}×)")
        print(f"all processes (PSS) with {a.threads} threads open, left alone {a.rest:g} s, ≤ 2× the stock page's window "
              f"left alone as long: {'met' if rested_to_rested <= 2 else 'not met'} ({rested_to_rested:.2f}×; "
              f"{ratio_rested:.2f}× it settled)")
        # What each part costs beyond the reference's same part (the language servers have none there).
        for own, what in (("", "PSS"), ("Own", "own memory")):
            print(f"what each part costs, {a.threads} threads open, by {what} (MiB beyond the stock page's window): " +
                  ", ".join(f"{part} {open_parts[part + own] - bare_parts[part + own]:+.1f}"
                            for part in ("program", "webProcess", "languageServers", "other")))
        if not a.no_twins:
            print(f"load {twins_load:.1f} beside the twins")
            server_twins.print_rows(twins)
        # The closing figures: what each part of the window costs, settled, each language server apart.
        print(f"what each part costs, {a.threads} threads open (PSS / own MiB): program {open_parts['program']} / "
              f"{open_parts['programOwn']}, web process {open_parts['webProcess']} / {open_parts['webProcessOwn']}, "
              f"language servers {open_parts['languageServers']} / {open_parts['languageServersOwn']}"
              + (" (" + ", ".join(f"{r['programPssMiB']} / {r['programOwnMiB']}" for r in twins) + ")" if twins else "")
              + f", other {open_parts['other']} / {open_parts['otherOwn']}")
        if not bare_kib or not open_kib or not all_started:
            sys.exit("nothing was measured: a window did not come up or the agents did not start")
        if opened.get("rows", 0) < a.threads or opened.get("editors", 0) < a.threads:
            sys.exit(f"the window did not open every thread and its editor: {opened}")
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
