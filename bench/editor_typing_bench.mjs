// Typing into a 5,000-line C file with clangd on, in the workbench page and in a bare CodeMirror page
// with the editor's facilities (C++ mode), its editor the workbench editor's size and font, in the
// same headless Chromium: key to paint (the key event's time to the end of the first frame that
// shows the key, see key_paint_probe.mjs), p50/p95, and the page's main-thread time a key, with the
// ratios of both to the bare page; for the workbench also its requests to the back end a key (the
// browser's resource timing).
//
// Playwright watches every page it drives: it keeps the Network domain on (each request the page
// sends is reported to it, its body and its answer's headers) and the workbench's folder picker is a
// route, so each request also stops in Playwright on its way out. The bare page sends no requests and
// never pays for that; the workbench sends one or two a key. So the browser is started here, with a
// DevTools pipe of the benchmark's own beside the port Playwright connects over: Playwright opens the
// project, the file and the bare page, types into both once (the figures "under Playwright"), then
// disconnects. Once no debugger is attached to either page (checked, and printed), both are typed into
// over the pipe alone, with nothing but Performance on: the figures the target reads. Every pass types
// the same keys on the same empty line, after the workbench has settled, and takes them away again.
//
// With --profile[=N], one more round over the plain connection samples both pages with the CPU profiler
// and lists the N functions (40) of each that take the most time a key, by their own (self) time and
// with what they call, each beside the other page's figure for the same function; --save=PREFIX
// writes the two profiles to PREFIX-workbench.cpuprofile and PREFIX-bare.cpuprofile.
//
//   node bench/editor_typing_bench.mjs [keys] [--rounds=N] [--on-demand] [--profile[=N] [--save=PREFIX]]
//   (from the repository, after scripts/build; TARNWICK_BIN picks another tarnwick)
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import { BROWSER_ARGS, chromium, chromiumPath } from "../web/e2e/browsers.mjs";
import { editorWindowIn } from "../web/e2e/editor-fixture.mjs";
import { compareProfiles, profileTimes } from "./cpu_profile.mjs";
import { cDoc, openBareToType, openBigCToType } from "./editor_bare_page.mjs";
import {
  benchArgs,
  FRAME_ARGS,
  FRAME_MODE,
  mainThreadMs,
  PROBE,
  quantile,
} from "./key_paint_probe.mjs";

const keys = Number(benchArgs()[0] ?? 300);
const rounds = Number(
  process.argv.find((a) => a.startsWith("--rounds="))?.slice(9) ?? 3,
);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A DevTools client over Chromium's pipe (fd 3 in, fd 4 out, messages ended by a NUL).
function pipeClient(child) {
  const out = child.stdio[3];
  const pending = new Map();
  let next = 1;
  let buffered = "";
  child.stdio[4].setEncoding("utf8");
  child.stdio[4].on("data", (text) => {
    buffered += text;
    let end;
    while ((end = buffered.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const waiting = message.id && pending.get(message.id);
      if (!waiting) continue;
      pending.delete(message.id);
      if (message.error)
        waiting.reject(
          new Error(`${waiting.method}: ${message.error.message}`),
        );
      else waiting.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject, method });
      out.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  return { send };
}

// Chromium with both a pipe (ours) and a port (Playwright's); the window is the size Playwright's
// pages are by default, since over a plain connection nothing emulates a viewport.
async function startChromium() {
  const profile = await mkdtemp(join(tmpdir(), "tarnwick-bench-chromium-"));
  const child = spawn(
    chromiumPath(),
    [
      ...BROWSER_ARGS,
      ...FRAME_ARGS,
      "--headless",
      `--user-data-dir=${profile}`,
      "--remote-debugging-pipe",
      "--remote-debugging-port=0",
      "--window-size=1280,720",
      "--hide-scrollbars",
      "--mute-audio",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] },
  );
  const endpoint = await new Promise((resolve, reject) => {
    let text = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk) => {
      text += chunk;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) =>
      reject(new Error(`chromium exited (${code}):\n${text}`)),
    );
  });
  const cdp = pipeClient(child);
  // Closed over the pipe: the browser writes its profile out before it exits, and the folder can go.
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      await cdp.send("Browser.close").catch(() => child.kill("SIGTERM"));
      await exited;
    }
    await rm(profile, { recursive: true, force: true, maxRetries: 5 });
  };
  return { endpoint, cdp, stop };
}

// A page driven over the pipe: key presses as Playwright's keyboard sends them, the main thread's
// time, an expression's value.
async function plainPage(cdp, targetId) {
  const { sessionId } = await cdp.send("Target.attachToTarget", {
    targetId,
    flatten: true,
  });
  const send = (method, params) => cdp.send(method, params, sessionId);
  await send("Performance.enable");
  const evaluate = async (expression) =>
    (
      await send("Runtime.evaluate", {
        expression,
        returnByValue: true,
        awaitPromise: true,
      })
    ).result.value;
  const KEYS = {
    Backspace: { code: "Backspace", windowsVirtualKeyCode: 8 },
    Home: { code: "Home", windowsVirtualKeyCode: 36 },
    k: { code: "KeyK", windowsVirtualKeyCode: 75, text: "k" },
  };
  // `modifiers` as DevTools counts them (8: Shift).
  const press = async (key, { delay = 0, modifiers = 0 } = {}) => {
    const { text, ...rest } = KEYS[key];
    await send("Input.dispatchKeyEvent", {
      type: text ? "keyDown" : "rawKeyDown",
      key,
      modifiers,
      ...rest,
      ...(text ? { text, unmodifiedText: text } : {}),
    });
    if (delay) await sleep(delay);
    await send("Input.dispatchKeyEvent", {
      type: "keyUp",
      key,
      modifiers,
      ...rest,
    });
    if (delay) await sleep(delay);
  };
  const threadMs = async () =>
    (await send("Performance.getMetrics")).metrics.find(
      (m) => m.name === "ThreadTime",
    ).value * 1000;
  return { send, evaluate, press, threadMs };
}

// The page's requests to the back end so far, by the browser's resource timing (its buffer made large
// enough first).
const REQUESTS = () =>
  performance
    .getEntriesByType("resource")
    .filter((e) => e.name.includes("/__ipc/")).length;

// Whether a completion list is open, and the caret's line.
const COMPLETING = () => !!document.querySelector(".cm-tooltip-autocomplete");
const ACTIVE_LINE = () =>
  document.querySelector(".cm-content .cm-activeLine")?.textContent ?? null;
// Waits until the typed line holds no more than its indentation.
async function typedAway(line) {
  for (let tries = 0; ; tries++) {
    const text = await line();
    if (text !== null && text.trim() === "") return;
    if (tries > 5000)
      throw new Error(`the typed text was not taken away: ${text}`);
    await new Promise((r) => setImmediate(r));
  }
}

const figures = (paints, cpu) => ({
  p50: quantile(paints, 0.5),
  p95: quantile(paints, 0.95),
  n: paints.length,
  cpu,
});
const line = (name, f) =>
  `${name}: key to paint p50 ${f.p50.toFixed(2)} ms, p95 ${f.p95.toFixed(2)} ms (${f.n} keys); main thread ${f.cpu.toFixed(1)} ms a key${f.requests ? `, ${f.requests.toFixed(2)} requests a key` : ""}${f.listed ? "; a completion list open at the last key" : ""}`;
const ratios = (w, b) =>
  `p95 ${(w.p95 / b.p95).toFixed(2)}x (target <= 1.2), main thread ${(w.cpu / b.cpu).toFixed(2)}x (target <= 1.4)`;

const server = await startServer();
const chrome = await startChromium();
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-typing-"));
try {
  const pw = await chromium.connectOverCDP(chrome.endpoint);
  const context = pw.contexts()[0];

  // The workbench: a project of one repository holding the C file, a thread on it, the file open
  // with clangd ready and the caret on a new line in the last function's body.
  const { page, tree } = await editorWindowIn(context, server, work, {
    id: "bench-typing",
    files: { "big.c": cDoc },
    timeoutMs: 60_000,
  });
  await openBigCToType(page, tree);
  await page.evaluate(PROBE, ".editor-area .cm-content");
  await page.evaluate(() => performance.setResourceTimingBufferSize(1e6));

  // The bare page, its caret at the same place, its editor the workbench's size in the workbench's
  // font: a wider editor would scroll sideways later in the line, and a taller one draw more lines.
  const box = await page.evaluate(() => {
    const editor = document.querySelector(".editor-area .cm-editor");
    const { width, height } = editor.getBoundingClientRect();
    const font = getComputedStyle(editor.querySelector(".cm-content"));
    return {
      width,
      height,
      font: `${font.fontSize}/${font.lineHeight} ${font.fontFamily}`,
    };
  });
  const bare = await openBareToType(context, { box });
  await bare.evaluate(PROBE, ".cm-content");

  // Once under Playwright, as the earlier benchmarks typed. Each pass, here and below, types on the
  // same empty line and takes what it typed away again: a word left from a pass before would be
  // offered by the workbench's word completion at every key of the next, a list the first pass never
  // had to draw.
  const typeUnder = async (onPage, settleMs) => {
    await onPage.bringToFront();
    await onPage.evaluate(() => (window.__paints = []));
    await sleep(settleMs);
    const asked = await onPage.evaluate(REQUESTS);
    const from = await mainThreadMs(onPage);
    await onPage.keyboard.type("k".repeat(keys), { delay: 25 });
    const cpu = ((await mainThreadMs(onPage)) - from) / keys;
    const requests = ((await onPage.evaluate(REQUESTS)) - asked) / keys;
    const listed = await onPage.evaluate(COMPLETING);
    const paints = await onPage.evaluate(() => window.__paints);
    await onPage.keyboard.press("Shift+Home");
    await onPage.keyboard.press("Backspace");
    await typedAway(() => onPage.evaluate(ACTIVE_LINE));
    return { ...figures(paints, cpu), listed, requests };
  };
  const underW = await typeUnder(page, 3000);
  const underB = await typeUnder(bare, 1000);

  // Then Playwright lets go of the browser, and the pages are found again over the pipe.
  const targetOf = async (onPage) => {
    const session = await context.newCDPSession(onPage);
    const { targetInfo } = await session.send("Target.getTargetInfo");
    await session.detach();
    return targetInfo.targetId;
  };
  const ids = { workbench: await targetOf(page), bare: await targetOf(bare) };
  await pw.close();
  let targets = [];
  for (let tries = 0; ; tries++) {
    ({ targetInfos: targets } = await chrome.cdp.send("Target.getTargets"));
    targets = targets.filter((t) => t.type === "page");
    if (targets.every((t) => !t.attached)) break;
    if (tries > 200)
      throw new Error(
        `a debugger is still attached: ${JSON.stringify(targets)}`,
      );
    await new Promise((r) => setImmediate(r));
  }
  const plainW = await plainPage(chrome.cdp, ids.workbench);
  const plainB = await plainPage(chrome.cdp, ids.bare);

  // `around` runs just before the first key and just after the last.
  const typePlain = async (onPage, settleMs, around = async () => {}) => {
    await onPage.send("Page.bringToFront");
    // The focus stays with the editor while its tab comes forward; a page that lost it would measure
    // nothing.
    const focused = await onPage.evaluate(
      "document.hasFocus() && !!document.activeElement?.closest('.cm-content')",
    );
    if (!focused) throw new Error("the editor does not have the focus");
    await sleep(settleMs);
    await onPage.evaluate("window.__paints = []");
    const asked = await onPage.evaluate(`(${REQUESTS})()`);
    const from = await onPage.threadMs();
    await around();
    for (let i = 0; i < keys; i++) await onPage.press("k", { delay: 25 });
    await around();
    const cpu = ((await onPage.threadMs()) - from) / keys;
    const requests =
      ((await onPage.evaluate(`(${REQUESTS})()`)) - asked) / keys;
    const listed = await onPage.evaluate(`(${COMPLETING})()`);
    const paints = await onPage.evaluate("window.__paints");
    await onPage.press("Home", { modifiers: 8 });
    await onPage.press("Backspace");
    await typedAway(() => onPage.evaluate(`(${ACTIVE_LINE})()`));
    return { ...figures(paints, cpu), listed, requests };
  };
  const plain = [];
  for (let r = 0; r < rounds; r++)
    plain.push({
      w: await typePlain(plainW, 3000),
      b: await typePlain(plainB, 1000),
    });

  const profiling = process.argv.find((a) => a.startsWith("--profile"));
  let profiles = null;
  if (profiling) {
    const saved = process.argv.find((a) => a.startsWith("--save="));
    const sampled = async (name, onPage, settleMs) => {
      await onPage.send("Profiler.enable");
      await onPage.send("Profiler.setSamplingInterval", { interval: 100 });
      let profile;
      await typePlain(onPage, settleMs, async () => {
        if (profile === undefined) {
          profile = null;
          await onPage.send("Profiler.start");
        } else ({ profile } = await onPage.send("Profiler.stop"));
      });
      await onPage.send("Profiler.disable");
      if (saved)
        await writeFile(
          `${saved.slice("--save=".length)}-${name}.cpuprofile`,
          JSON.stringify(profile),
        );
      return { name, times: profileTimes(profile, keys) };
    };
    profiles = [
      await sampled("workbench", plainW, 3000),
      await sampled("bare", plainB, 1000),
    ];
  }

  console.log(
    `keys ${keys}, ${FRAME_MODE}, ${rounds} rounds over the plain connection; load average ${readFileSync("/proc/loadavg", "utf8").trim()}`,
  );
  console.log(
    `both editors ${Math.round(box.width)} x ${Math.round(box.height)} px, ${box.font}`,
  );
  console.log(`under Playwright (Network on, the picker's route in place):`);
  console.log(`  ${line("workbench, C file, clangd on", underW)}`);
  console.log(`  ${line("bare CodeMirror, C++ mode", underB)}`);
  console.log(`  workbench to bare: ${ratios(underW, underB)}`);
  console.log(
    `over the plain connection (no debugger attached before it: ${targets.length} pages; Performance only):`,
  );
  plain.forEach(({ w, b }, r) => {
    console.log(`  round ${r + 1}: ${line("workbench", w)}`);
    console.log(`  round ${r + 1}: ${line("bare", b)}`);
    console.log(`  round ${r + 1}: workbench to bare: ${ratios(w, b)}`);
  });
  const mean = (of) => of.reduce((a, b) => a + b, 0) / of.length;
  const cpuRatios = plain.map(({ w, b }) => w.cpu / b.cpu);
  const p95Ratios = plain.map(({ w, b }) => w.p95 / b.p95);
  console.log(
    `plain, over ${rounds} rounds: main thread ${mean(cpuRatios).toFixed(2)}x (${Math.min(...cpuRatios).toFixed(2)}-${Math.max(...cpuRatios).toFixed(2)}; target <= 1.4), p95 ${mean(p95Ratios).toFixed(2)}x (${Math.min(...p95Ratios).toFixed(2)}-${Math.max(...p95Ratios).toFixed(2)}; target <= 1.2); workbench ${mean(plain.map((p) => p.w.cpu)).toFixed(1)} ms a key, bare ${mean(plain.map((p) => p.b.cpu)).toFixed(1)} ms`,
  );
  if (profiles)
    compareProfiles(profiles, Number(profiling.split("=")[1] ?? 40));
} finally {
  await chrome.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
