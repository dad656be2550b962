// What the main-view benchmarks share: a scratch folder with a git repository, agents written as
// shell scripts and their launch profiles, a real `tarnwick --serve` with a headless Chromium, the
// command call from outside the page, and threads made on the repository; and the reference they are
// held to, a bare page with xterm.js alone.
import { execFileSync, spawn } from "node:child_process";
import { createReadStream } from "node:fs";
import {
  chmod,
  mkdir,
  mkdtemp,
  open,
  readFile,
  rm,
  writeFile,
} from "node:fs/promises";
import { createServer } from "node:http";
import { Readable } from "node:stream";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";
import { ECHO_WATCH, echoBinding, typeEchoed } from "./echo_binding.mjs";
import { cpuRate } from "./process_cpu.mjs";

// Runs `body(rig)` and cleans up after it, whatever happens; a failure ends the process with 1.
export async function withMainView(name, agents, body) {
  const work = await mkdtemp(join(tmpdir(), `tarnwick-bench-${name}-`));
  let server = null;
  let browser = null;
  try {
    const repo = join(work, "repo");
    await mkdir(repo);
    const git = (...args) =>
      execFileSync("git", [
        "-c",
        "user.name=B",
        "-c",
        "user.email=b@example.invalid",
        "-C",
        repo,
        ...args,
      ]);
    git("init", "-q", "-b", "main");
    git("commit", "-q", "--allow-empty", "-m", "first");
    server = await startServer();
    browser = await startBrowser({
      args: (process.env.BENCH_CHROMIUM_ARGS || "").split(" ").filter(Boolean),
    });
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    // Each agent: a profile of that id whose program is the script given.
    for (const [id, script] of Object.entries(agents)) {
      const program = join(work, `agent-${id}`);
      await writeFile(program, script);
      await chmod(program, 0o755);
      await writeFile(
        join(server.quorrel, "agents", `${id}.json`),
        JSON.stringify({
          id,
          name: id,
          command: program,
          resume: { kind: "none" },
        }),
      );
    }
    const invoke = async (cmd, args) => {
      const r = await fetch(`${server.origin}/__ipc/invoke`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          "X-Tarnwick-Token": server.token,
        },
        body: JSON.stringify({ cmd, label: "bench", args }),
      });
      const answer = await r.json();
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(answer)}`);
      return answer;
    };
    const thread = (threadName, agentProfileId) =>
      invoke("thread_create", {
        name: threadName,
        description: "",
        agentProfileId,
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: null,
      });
    // A page of the window, its main view up.
    const open = async () => {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.goto(server.url);
      await page.waitForSelector("[data-tarnwick-root]");
      return page;
    };
    await body({ work, server, browser, invoke, thread, open });
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    await browser?.stop();
    await server?.stop();
    await rm(work, { recursive: true, force: true });
  }
}

// Bytes the thread's terminal has taken in, as the page's render figures count them.
export const drawnBytes = (page, threadId) =>
  page.evaluate(
    (id) => window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0,
    threadId,
  );

// Sends the agent its go and waits until the thread's terminal has taken in `expected` bytes more
// than `base`.
export async function floodDrawn(page, invoke, threadId, base, expected) {
  await invoke("session_write", { threadId, data: "go\r" });
  await page.waitForFunction(
    ([id, base, expected]) =>
      window.__tarnwickRender().terminals[id].drawnBytes - base >= expected,
    [threadId, base, expected],
    { timeout: 900_000, polling: 50 },
  );
}

// A terminal as it is drawn in `host` (a selector): its host's size, its font, its renderer (the
// page's render figures' for thread `threadId`, else what its rows are drawn with) and whether it has
// the focus, so that the bare page draws the same grid in the same state.
export const hostLook = (page, host, threadId = null) =>
  page.evaluate(
    ([selector, id]) => {
      const host = document.querySelector(selector);
      const rows =
        host.querySelector(".xterm-rows") ??
        host.querySelector(".xterm-screen");
      const style = getComputedStyle(rows);
      const background = getComputedStyle(
        host.querySelector(".xterm-viewport") ?? host,
      ).backgroundColor;
      const box = host.getBoundingClientRect();
      return {
        left: box.left,
        top: box.top,
        width: host.clientWidth,
        height: host.clientHeight,
        fontFamily: style.fontFamily,
        fontSize: parseFloat(style.fontSize),
        dark: background !== "rgb(255, 255, 255)",
        renderer:
          (id && window.__tarnwickRender?.().terminals?.[id]?.renderer) ??
          (host.querySelector(".xterm-rows") ? "dom" : "webgl"),
        // A terminal with the focus draws its cursor and keeps its input field by it.
        focused: host.contains(document.activeElement),
      };
    },
    [host, threadId],
  );

// The main view's terminal of thread `threadId` as it is drawn.
export const terminalLook = (page, threadId) =>
  hostLook(
    page,
    `[data-thread-id="${threadId}"] .session-terminal-host`,
    threadId,
  );

const XTERM = new URL("../web/node_modules/@xterm/", import.meta.url).pathname;
const PLEX = new URL(
  "../web/node_modules/@fontsource/ibm-plex-mono/files/",
  import.meta.url,
).pathname;

// The bare page: xterm.js with the main view's options (and its renderer), in a host of the same size
// at the same place, the mouse where the main view's was (`look.mouse`, if any),
// fed the bytes of `payload` as a browser reads them from a loopback HTTP response. `feed` says how
// they come: "file", `payload` as it is (what the pseudo terminal gives: CR LF line ends); "script",
// `cat` of `payload` (LF line ends) on a pseudo terminal read by `script -q` and piped through this
// process; "light", the same `cat` read by the light reader (bench/light_reader.c), which answers the
// page itself, as light a reader as the program's own pump. All with the flow control xterm.js
// documents: a write's
// callback counts its text drawn, and reading waits while 1 Mi units are written but not drawn (the
// back end's credit window). Answers the page's own time from the first read until the last byte
// was parsed, in seconds, its largest JavaScript heap in bytes, and what `watch(cdp, name)` (called
// before the first read; it answers a function called after the last) answers as `busy`. With
// `checkLines`, the page checks the numbers of the lines it writes as the main view's line check
// does (web/src/sessions/telemetry.ts), so the two pay for the same check, and answers it as `lines`.
// `front` says whether the page was visible and had the focus as its first read began.
// The page's JS heap read every 100 ms, over a CDP session of its own (`cdp`, for the caller's other
// reads too), until `stop`, which answers the largest reading.
export async function heapSampler(page) {
  const cdp = await page.context().newCDPSession(page);
  let heapPeak = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const { usedSize } = await cdp.send("Runtime.getHeapUsage");
      heapPeak = Math.max(heapPeak, usedSize);
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  return {
    cdp,
    stop: async () => {
      sampling = false;
      await sampler;
      return heapPeak;
    },
  };
}

// The files a bare page loads, by path: xterm.js, its addons and the page's monospace face.
const BARE_FILES = {
  "/xterm.js": [join(XTERM, "xterm/lib/xterm.js"), "text/javascript"],
  "/xterm.css": [join(XTERM, "xterm/css/xterm.css"), "text/css"],
  "/fit.js": [join(XTERM, "addon-fit/lib/addon-fit.js"), "text/javascript"],
  "/webgl.js": [
    join(XTERM, "addon-webgl/lib/addon-webgl.js"),
    "text/javascript",
  ],
  "/mono-400.woff2": [
    join(PLEX, "ibm-plex-mono-latin-400-normal.woff2"),
    "font/woff2",
  ],
  "/mono-500.woff2": [
    join(PLEX, "ibm-plex-mono-latin-500-normal.woff2"),
    "font/woff2",
  ],
};

// In the bare page: `bareTerminal(host, look)` opens xterm.js with the main view's options (its
// theme, font and renderer) in `host`, fitted to it once the font is in, and answers it;
// `look.options`, if any, are the options another terminal of the program sets over those.
const BARE_TERMINAL = `window.bareTerminal = async (host, look) => {
  const themes = {
    light: { background: "#ffffff", foreground: "#000000", cursor: "#3871e1", selectionBackground: "#ededed" },
    dark: { background: "#191a1c", foreground: "#d1d3d9", cursor: "#3871e1", selectionBackground: "#2e2f30" },
  };
  const term = new window.Terminal({
    scrollback: 5000,
    convertEol: false,
    cursorBlink: true,
    fontFamily: look.fontFamily,
    fontSize: look.fontSize,
    theme: themes[look.dark ? "dark" : "light"],
    ...(look.options ?? {}),
  });
  const fit = new window.FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(host);
  if (look.renderer === "webgl") term.loadAddon(new window.WebglAddon.WebglAddon());
  await document.fonts.load(look.fontSize + "px " + look.fontFamily);
  await document.fonts.ready;
  fit.fit();
  return term;
};
// Feeds \`term\` what \`url\` answers as it is read, with the flow control xterm.js documents: reading
// waits while 1 Mi units are written and not parsed. \`check\`, if any, sees the text first.
window.bareFeed = async (term, url, check) => {
  const WINDOW = 1024 * 1024;
  let unparsed = 0;
  let wake = null;
  const reader = (await fetch(url)).body.getReader();
  const decoder = new TextDecoder();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    const text = decoder.decode(value, { stream: true });
    if (check) check(text);
    unparsed += text.length;
    term.write(text, () => {
      unparsed -= text.length;
      if (wake && unparsed < WINDOW) {
        wake();
        wake = null;
      }
    });
    if (unparsed >= WINDOW) await new Promise((r) => (wake = r));
  }
  await new Promise((r) => term.write("", r));
};`;

// A loopback server of a bare page: xterm.js and the font, a page at "/" whose body is `body` (hosts
// placed as the main view's are), and `routes` (path to a handler of the request and response).
// Answers its URL and a function that closes it.
async function serveBare(body, routes = {}) {
  // The page's own monospace face, so that the text is shaped with the same font.
  const faces = [400, 500]
    .map(
      (w) =>
        `@font-face{font-family:"IBM Plex Mono";font-weight:${w};src:url("/mono-${w}.woff2") format("woff2")}`,
    )
    .join("");
  const page = `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="/xterm.css">
<style>${faces}</style>
<script src="/xterm.js"></script><script src="/fit.js"></script><script src="/webgl.js"></script>
<script>${BARE_TERMINAL}</script>
<body style="margin:0">${body}</body>`;
  const http = createServer(async (request, response) => {
    if (request.url === "/") {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(page);
    } else if (routes[request.url]) {
      routes[request.url](request, response);
    } else if (BARE_FILES[request.url]) {
      const [path, type] = BARE_FILES[request.url];
      response.writeHead(200, { "Content-Type": type });
      response.end(await readFile(path));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((r) => http.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${http.address().port}/`,
    close: () => {
      http.closeAllConnections?.();
      return new Promise((r) => http.close(r));
    },
  };
}

// The light reader (bench/light_reader.c), built once a process with the system's C compiler.
let lightReaderBinary = null;
async function lightReaderBuilt() {
  if (!lightReaderBinary) {
    const folder = await mkdtemp(join(tmpdir(), "tarnwick-bench-reader-"));
    const binary = join(folder, "light_reader");
    execFileSync("cc", [
      "-O2",
      "-o",
      binary,
      new URL("./light_reader.c", import.meta.url).pathname,
      "-lutil",
      "-lpthread",
    ]);
    lightReaderBinary = binary;
  }
  return lightReaderBinary;
}

// `command` on a pseudo terminal of its own, read by the light reader, which answers what the
// terminal gives to one loopback request at `url`, as it reads it; with `input`, each POST to
// `keysUrl` is typed into it. `done()` waits for the reader's end (an error if it failed), `stop()`
// ends it. It inherits the bench's cores, as everything else.
export async function lightReader(command, { input = false, env } = {}) {
  const child = spawn(
    await lightReaderBuilt(),
    input ? ["--input", ...command] : command,
    { stdio: ["ignore", "pipe", "inherit"], env: env ?? process.env },
  );
  const ended = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  const port = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim().split(" ").map(Number));
    });
    ended.then(({ code }) =>
      reject(new Error(`the light reader ended (${code}) before it listened`)),
    );
  });
  return {
    url: `http://127.0.0.1:${port[0]}/`,
    // With `input`: where each POST's body is typed into the terminal.
    keysUrl: input ? `http://127.0.0.1:${port[1]}/` : null,
    done: async () => {
      const { code, signal } = await ended;
      if (code !== 0)
        throw new Error(`the light reader failed (${code ?? signal})`);
    },
    stop: () => {
      if (child.exitCode === null && child.signalCode === null) child.kill();
    },
  };
}

// A host of the bare page where `look`'s terminal is in the main view.
const hostAt = (id, look) =>
  `<div id="${id}" style="position:absolute;left:${look.left}px;top:${look.top}px;width:${look.width}px;height:${look.height}px"></div>`;

export async function bareXterm(
  browser,
  payload,
  look,
  watch = null,
  { checkLines = false, feed = "file" } = {},
) {
  // With the light reader the page reads the reader's own response, made once the page asks.
  const reader = feed === "light" ? await lightReader(["cat", payload]) : null;
  const served = await serveBare(hostAt("host", look), {
    "/payload": (request, response) => {
      response.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
      if (feed === "file") {
        createReadStream(payload).pipe(response);
        return;
      }
      // `cat` on a pseudo terminal of its own, as an agent prints, its output read by `script -q`:
      // `payload` then has LF line ends, which the terminal makes CR LF.
      const cat = spawn(
        "script",
        ["-q", "-e", "-c", `cat ${payload}`, "/dev/null"],
        { stdio: ["ignore", "pipe", "inherit"] },
      );
      response.on("close", () => cat.kill());
      cat.stdout.pipe(response);
    },
  });
  const tab = await browser.context.newPage();
  try {
    await tab.setViewportSize({ width: 1400, height: 900 });
    await tab.goto(served.url);
    // Headless Chromium may throttle a tab that is not in front, and the main view's page may be
    // open beside this one.
    await tab.bringToFront();
    const heap = await heapSampler(tab);
    const { cdp } = heap;
    await tab.waitForFunction(() => document.fonts.status === "loaded");
    if (look.mouse) await tab.mouse.move(look.mouse.x, look.mouse.y);
    const watched = watch ? await watch(cdp, "bare page") : null;
    const { seconds, lines, front } = await tab.evaluate(
      async ([look, checkLines, url]) => {
        const term = await window.bareTerminal(
          document.getElementById("host"),
          look,
        );
        if (look.focused) term.focus();
        // The main view's line check, on the text as it is written.
        const lines = { next: 1, wrong: 0, digits: 0, atStart: true };
        const check = (data) => {
          let i = 0;
          while (i < data.length) {
            if (lines.digits < 0) {
              const eol = data.indexOf("\n", i);
              if (eol < 0) return;
              lines.digits = 0;
              lines.atStart = true;
              i = eol + 1;
              continue;
            }
            const code = data.charCodeAt(i++);
            if (code === 10) {
              lines.digits = 0;
              lines.atStart = true;
            } else if (code >= 48 && code <= 57) {
              lines.digits = lines.digits * 10 + (code - 48);
              lines.atStart = false;
            } else {
              if (code === 32 && !lines.atStart) {
                if (lines.digits !== lines.next) lines.wrong++;
                lines.next = lines.digits + 1;
              }
              lines.digits = -1;
            }
          }
        };
        const front = {
          visible: document.visibilityState === "visible",
          focused: document.hasFocus(),
        };
        const began = performance.now();
        await window.bareFeed(term, url, checkLines ? check : null);
        return {
          seconds: (performance.now() - began) / 1000,
          lines: checkLines ? { next: lines.next, wrong: lines.wrong } : null,
          front,
        };
      },
      [look, checkLines, reader?.url ?? "/payload"],
    );
    const busy = watched ? await watched() : null;
    const heapPeak = await heap.stop();
    if (reader) await reader.done();
    return { seconds, heapPeak, busy, lines, front };
  } finally {
    reader?.stop();
    await tab.close();
    await served.close();
  }
}

// Numbered lines of 80 bytes without end (CR LF, as the pseudo terminal gives an agent's `printf`),
// made as fast as the response takes them.
function endlessLines() {
  let n = 0;
  const tail = ` ${"y".repeat(69)}\r\n`;
  return new Readable({
    read() {
      const parts = [];
      for (let i = 0; i < 800; i++)
        parts.push(String(++n).padStart(9, "0"), tail);
      this.push(parts.join(""));
    },
  });
}

// The same lines printed by an agent on a pseudo terminal (its LF made CR LF there).
const ENDLESS_AGENT = [
  "awk",
  `BEGIN { for (i = 1; ; i++) printf "%09d %s\\n", i, "${"y".repeat(69)}" }`,
];

// The bare page beside a fast typist: xterm.js alone in two hosts placed as the main view's
// (`looks.flood`, `looks.typer`), one drawing numbered lines without end from a loopback response
// with write-callback flow control (bareXterm's), the other typed into: `keys` keys of "x" on a
// schedule of one every `keyMs` (the pace the main view's keys went; the terminal echoes what it
// is sent, written as soon as it comes). Answers the flood's rate (MB/s, from the last line number
// its rows show) while the keys go and over `aloneSeconds` alone just before and just after (from
// 1.2 s after the last key, as the main view's flood is taken), and the keys' pace. `feed` says
// where the lines come from: "generated", made by this process as fast as the response takes them;
// "light", an agent (awk) printing them on a pseudo terminal read by the light reader; "script", the
// same agent on a pseudo terminal read by `script -q` and piped through this process. `typer` says
// where the keys go: "local", echoed by the page itself; "pty", to bash on a pseudo terminal of its
// own through the light reader, one request at a time, as a Terminal pane sends them.
export async function bareTypedFlood(
  context,
  looks,
  {
    keyMs,
    keys,
    aloneSeconds = 3,
    feed = "generated",
    typer = "local",
    cpu = false,
  },
) {
  const reader = feed === "light" ? await lightReader(ENDLESS_AGENT) : null;
  // A typed terminal as a Terminal pane's: each key sent to bash on a pseudo terminal of its own,
  // one request at a time, and its echo read back by the light reader.
  const shell =
    typer === "pty"
      ? await lightReader(["bash", "--norc", "--noprofile", "-i"], {
          input: true,
          env: { ...process.env, TERM: "xterm-256color", PS1: "$ " },
        })
      : null;
  const served = await serveBare(
    hostAt("flood", looks.flood) + hostAt("typer", looks.typer),
    {
      "/flood": (request, response) => {
        response.writeHead(200, {
          "Content-Type": "text/plain; charset=utf-8",
        });
        if (feed === "script") {
          const agent = spawn(
            "script",
            ["-q", "-e", "-c", `awk '${ENDLESS_AGENT[1]}'`, "/dev/null"],
            { stdio: ["ignore", "pipe", "ignore"] },
          );
          // Killed outright: blocked on its output, `script` never reads the signal it handles, and
          // this process would wait for it at its end.
          response.on("close", () => {
            agent.kill("SIGKILL");
            agent.stdout.destroy();
          });
          agent.stdout.pipe(response);
          return;
        }
        const lines = endlessLines();
        response.on("close", () => lines.destroy());
        lines.pipe(response);
      },
    },
  );
  const tab = await context.newPage();
  try {
    await tab.setViewportSize({ width: 1400, height: 900 });
    await tab.goto(served.url);
    await tab.bringToFront();
    await tab.waitForFunction(() => document.fonts.status === "loaded");
    // Its keys' echoes awaited as the workbench's are.
    const echoed = await echoBinding(tab);
    await tab.evaluate(ECHO_WATCH);
    await tab.evaluate(
      async ([looks, url, shell]) => {
        const flood = await window.bareTerminal(
          document.getElementById("flood"),
          looks.flood,
        );
        const typer = await window.bareTerminal(
          document.getElementById("typer"),
          looks.typer,
        );
        let send = (data) => typer.write(data);
        if (shell) {
          let queued = "";
          let sending = false;
          const next = async () => {
            if (sending || !queued) return;
            const data = queued;
            queued = "";
            sending = true;
            try {
              const answer = await fetch(shell.keysUrl, {
                method: "POST",
                body: data,
              });
              await answer.arrayBuffer();
            } finally {
              sending = false;
            }
            void next();
          };
          send = (data) => {
            queued += data;
            void next();
          };
          void window.bareFeed(typer, shell.url);
        }
        typer.onData((data) => send(data));
        typer.focus();
        const rows = (id) =>
          document.querySelector(`#${id} .xterm-rows`) ??
          document.querySelector(`#${id} .xterm-screen`);
        const watched = window.watchEcho(
          document.getElementById("typer"),
          rows("typer"),
          "__echoed",
        );
        window.__bare = {
          // The shell's line is killed as the workbench's typist kills it.
          clear: () => (shell ? send("\x15") : typer.write("\r\x1b[2K")),
          typed: watched.typed,
          lastNumber: () => {
            const found = (rows("flood").textContent ?? "").match(
              /\d{9}(?= y)/g,
            );
            return found ? Number(found[found.length - 1]) : 0;
          },
        };
        void window.bareFeed(flood, url);
      },
      [
        looks,
        reader?.url ?? "/flood",
        shell && { url: shell.url, keysUrl: shell.keysUrl },
      ],
    );
    await tab.waitForFunction(() => window.__bare.lastNumber() > 50_000, null, {
      timeout: 120_000,
    });
    if (shell)
      await tab.waitForFunction(
        () =>
          (document.querySelector("#typer .xterm-rows")?.textContent ?? "")
            .trimEnd()
            .endsWith("$"),
        null,
        { timeout: 60_000 },
      );
    const mark = () =>
      tab.evaluate(() => ({
        at: performance.now(),
        n: window.__bare.lastNumber(),
      }));
    const rate = (start, end) => ({
      mb: ((end.n - start.n) * 80) / 1e6,
      seconds: (end.at - start.at) / 1000,
    });
    const alone = async () => {
      await tab.waitForTimeout(1200);
      const start = await mark();
      await tab.waitForTimeout(aloneSeconds * 1000);
      return rate(start, await mark());
    };
    const before = await alone();
    await tab.locator("#typer").click();
    const typedCpu = await cpuRate(cpu, async () => {
      const start = await mark();
      await typeEchoed(tab, echoed, {
        keys,
        paceMs: keyMs,
        kill: async () => {
          await tab.evaluate(() => window.__bare.clear());
          await tab.waitForFunction(() => window.__bare.typed() === 0);
        },
      });
      return rate(start, await mark());
    });
    const typed = typedCpu.result;
    const afterCpu = await cpuRate(cpu, alone);
    const after = afterCpu.result;
    const aloneMBps = (before.mb + after.mb) / (before.seconds + after.seconds);
    return {
      typedMBps: typed.mb / typed.seconds,
      aloneMBps,
      typedToAlone: typed.mb / typed.seconds / aloneMBps,
      keyMs: (typed.seconds * 1000) / keys,
      cpu: cpu && { typed: typedCpu.rate, alone: afterCpu.rate },
    };
  } finally {
    await tab.close();
    reader?.stop();
    shell?.stop();
    await served.close();
  }
}

// The flood both benchmarks draw: numbered lines of 80 bytes, about `megabytes` MB in all. `expected`
// is what the terminal draws of it (each line feed becomes CR LF). `text()` answers it as one string
// (a few hundred MB at most: V8's strings end at 512 Mi units); `writeTo(path, { crlf })` writes it to
// a file in pieces, whatever its size, with CR LF line ends when asked (what the pseudo terminal
// gives).
export function numberedFlood(megabytes) {
  const body = "x".repeat(69) + "\n";
  const lines = Math.round((megabytes * 1_000_000) / (10 + body.length));
  const piece = (from, to, end = body) => {
    const parts = [];
    for (let i = from; i <= to; i++)
      parts.push(String(i).padStart(9, "0"), " ", end);
    return parts.join("");
  };
  const text = () => piece(1, lines);
  const writeTo = async (path, { crlf = false } = {}) => {
    const end = crlf ? body.replace("\n", "\r\n") : body;
    const file = await open(path, "w");
    try {
      for (let from = 1; from <= lines; from += 100_000)
        await file.write(piece(from, Math.min(lines, from + 99_999), end));
    } finally {
      await file.close();
    }
  };
  return { lines, expected: lines * (10 + body.length + 1), text, writeTo };
}
