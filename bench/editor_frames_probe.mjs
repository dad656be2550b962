// What the browser does for each key, in the workbench page and in the bare CodeMirror page, typed the
// same way into the same 5,000-line C file (clangd on in the workbench): a Chromium trace of the
// typing, read for the frames a key, the paints (count, area, where invalidated), the layer and
// commit work, animation frames and timers, and the main thread's time by the trace's events.
// It says where the workbench's frames come from when editor_page_bench shows it costing more.
// With --profile, the typing is sampled by the CPU profiler instead, and each page's functions are
// listed by their own (self) time and by the time spent in them and what they call, a key, each
// figure beside the other page's for the same function. With --heap, the typing is sampled by the
// heap profiler instead: what each page allocates a key, by the function that allocated and by the
// functions on the stack. With --own, both pages are typed into once
// more and traced for each event's own time (less its children's) side by side, and for the
// functions the browser called. With --updates, both pages are typed into once more: the requests
// each sends a key, by command, and each editor update counted by what it carried (document,
// selection, viewport, geometry; with or without a transaction), with the places the transactions
// were dispatched from and the caret's blink restarts. With --bare-busy=MS, the bare page spends MS
// ms of script on each key before CodeMirror sees it, to tell what follows from a busier main thread
// alone (the caret's blink restarts do: about one a key from 6 ms on, against almost none idle).
// With --idle, each page's main thread at rest for 4 s before the typing, in ms a second, and the
// events it is made of by their own time (the workbench's keeps drawing frames while nothing is
// typed: what of that goes on while keys come adds to each key's time).
// With --css=NAME:RULES (more than once), the workbench alone is typed into in rounds (--rounds=N,
// 6 by default), each round once as it is and once under each named style sheet, and each round's
// main-thread time a key and key-to-paint p95 are printed with their means: what a part of the
// window costs a key, told by hiding or changing it in the same page, e.g.
// --css='no terminal:.session-terminals{display:none!important}'.
//
//   node bench/editor_frames_probe.mjs [keys] [--on-demand] [--shot=FILE.png] [--own] [--updates] [--idle] [--bare-busy=MS] [--profile[=N] [--save=PREFIX]] [--heap] [--css=NAME:RULES... [--rounds=N]]
//   (from the repository, after scripts/build)
import { join } from "node:path";
import { rm, writeFile } from "node:fs/promises";
import { startServer } from "../web/e2e/harness.mjs";
import {
  benchArgs,
  FRAME_ARGS,
  FRAME_MODE,
  mainThreadMs,
  PROBE,
  quantile,
} from "./key_paint_probe.mjs";
import { cDoc, openBareToType, openBigCToType } from "./editor_bare_page.mjs";
import { compareProfiles, profileTimes } from "./cpu_profile.mjs";
import { watchChanges, watchedChanges } from "./page_changes.mjs";
import { tracePage } from "./trace_phases.mjs";
import { editorWindow } from "../web/e2e/editor-fixture.mjs";

const keys = Number(benchArgs()[0] ?? 100);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.frame",
  "disabled-by-default-devtools.timeline.invalidationTracking",
  "disabled-by-default-devtools.timeline.stack",
  "blink",
  "cc",
  "viz",
  "toplevel",
].join(",");

// Fewer categories for the own times, traced in a session of their own.
const OWN_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "toplevel",
  "blink",
  "v8",
  "cc",
].join(",");

// Counts the page's scroll events by element and by the way it moved (runs in the page).
function watchScrolls() {
  const last = new Map();
  window.__scrolls = {};
  document.addEventListener(
    "scroll",
    (e) => {
      const el = e.target === document ? document.scrollingElement : e.target;
      const was = last.get(el) ?? { top: el.scrollTop, left: el.scrollLeft };
      const dy = Math.sign(el.scrollTop - was.top);
      const dx = Math.sign(el.scrollLeft - was.left);
      last.set(el, { top: el.scrollTop, left: el.scrollLeft });
      const key = `${el.className || el.tagName} dy=${dy} dx=${dx}`;
      window.__scrolls[key] = (window.__scrolls[key] ?? 0) + 1;
    },
    true,
  );
}

// Counts the nodes the editor takes out of its content and gutters, by the element they were in
// and what they were (runs in the page).
function watchRedraws() {
  window.__redrawn = {};
  const name = (n) =>
    n.nodeType === 3
      ? "#text"
      : `${n.tagName.toLowerCase()}.${[...n.classList].join(".")}`;
  const where = (n) => {
    const line = n.closest?.(".cm-line, .cm-gutter, .cm-tk-sticky, .cm-layer");
    return line ? name(line).slice(0, 40) : name(n);
  };
  new MutationObserver((records) => {
    for (const r of records)
      for (const n of r.removedNodes) {
        // A line by its first characters, so that the typed line and the others stand apart.
        const text =
          n.nodeType === 1 && n.classList.contains("cm-line")
            ? ` "${n.textContent.trim().slice(0, 16)}"`
            : "";
        const key = `${where(r.target)} ${name(n).slice(0, 40)}${text}`;
        window.__redrawn[key] = (window.__redrawn[key] ?? 0) + 1;
      }
  }).observe(document.querySelector(".cm-editor"), {
    childList: true,
    subtree: true,
  });
}

// Counts the editor's updates by what they carried, the transactions by their user event and where
// they were dispatched from, and the caret layer's blink restarts (runs in the page).
function watchUpdates() {
  const content = document.querySelector(".cm-content");
  const view = content.cmTile.root.view;
  const EditorView = view.constructor;
  const StateEffect = EditorView.scrollIntoView(0).constructor;
  const Transaction = view.state.update({}).constructor;
  const counts = (window.__updates = {});
  const bump = (k) => (counts[k] = (counts[k] ?? 0) + 1);
  const dispatchedFrom = new WeakMap();
  const original = view.update.bind(view);
  view.update = (trs) => {
    // The first frames outside CodeMirror's view and state code say who dispatched.
    const stack = (new Error().stack ?? "").split("\n").slice(2, 6);
    const at = stack
      .map((l) =>
        l
          .trim()
          .replace(/^at /, "")
          .replace(/https?:\/\/[^/]+\/(assets\/)?/, ""),
      )
      .join(" < ");
    for (const tr of trs) dispatchedFrom.set(tr, at);
    return original(trs);
  };
  const flags = [
    "docChanged",
    "selectionSet",
    "viewportChanged",
    "geometryChanged",
    "heightChanged",
    "focusChanged",
  ];
  view.dispatch({
    effects: StateEffect.appendConfig.of(
      EditorView.updateListener.of((u) => {
        bump("updates");
        bump(`updates with ${u.transactions.length} transactions`);
        for (const f of flags) if (u[f]) bump(f);
        bump(
          `carried: ${flags.filter((f) => u[f]).join(" ") || "nothing"}${u.transactions.length ? "" : " (no transaction)"}`,
        );
        for (const tr of u.transactions) {
          const ev = tr.annotation(Transaction.userEvent) ?? "-";
          bump(
            `transaction ${ev}${tr.docChanged ? " doc" : ""}${tr.selection ? " selection" : ""} effects ${tr.effects.length} from ${dispatchedFrom.get(tr) ?? "?"}`,
          );
        }
      }),
    ),
  });
  const layer = view.scrollDOM.querySelector(".cm-cursorLayer");
  new MutationObserver(() => bump("cursor layer style set")).observe(layer, {
    attributes: true,
    attributeFilter: ["style"],
  });
  layer.addEventListener("animationstart", () => bump("caret blink started"));
  for (const k of Object.keys(counts)) delete counts[k];
}

// Traces `act` in the page and returns the events of the page's renderer.
async function trace(page, act, categories = CATEGORIES) {
  let wallMs = 0;
  const { events, frame } = await tracePage(
    page,
    async () => {
      const started = Date.now();
      await act();
      wallMs = Date.now() - started;
    },
    categories.split(","),
  );
  const pids = new Map();
  for (const e of events) {
    const d = e.args?.data;
    if (d && (d.frame === frame || d.frameId === frame))
      pids.set(e.pid, (pids.get(e.pid) ?? 0) + 1);
  }
  const pid = [...pids].sort((a, b) => b[1] - a[1])[0]?.[0];
  const threads = new Map();
  for (const e of events)
    if (e.ph === "M" && e.name === "thread_name" && e.pid === pid)
      threads.set(e.args.name, e.tid);
  return {
    wallMs,
    events: events.filter((e) => e.pid === pid),
    main: threads.get("CrRendererMain"),
    compositor: threads.get("Compositor"),
  };
}

// Samples what `act` allocates in the page with the sampling heap profiler (every 8 KB on average,
// objects collected meanwhile included): KB a key by the function that allocated, and by the
// functions on the stack (a function on it twice counts once).
async function heapSampled(page, act) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.startSampling", {
    samplingInterval: 8192,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  await act();
  const { profile } = await cdp.send("HeapProfiler.stopSampling");
  await cdp.send("HeapProfiler.disable");
  await cdp.detach();
  const self = new Map();
  const total = new Map();
  const name = ({ functionName, url, lineNumber, columnNumber }) =>
    `${functionName || "(anonymous)"} ${(url ?? "").split("/").pop()}:${lineNumber + 1}:${columnNumber + 1}`;
  const walk = (node, stack) => {
    const here = name(node.callFrame);
    const own = node.selfSize / 1024 / keys;
    self.set(here, (self.get(here) ?? 0) + own);
    const on = new Set([...stack, here]);
    for (const k of on) total.set(k, (total.get(k) ?? 0) + own);
    for (const c of node.children) walk(c, on);
  };
  walk(profile.head, new Set());
  return { self, total };
}

// Samples `act` in the page with the CPU profiler: the profile's nodes and samples.
async function profile(page, act) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  await act();
  const { profile } = await cdp.send("Profiler.stop");
  await cdp.detach();
  return profile;
}

const area = (quad) =>
  quad && quad.length === 8
    ? Math.abs(
        (quad[0] * quad[3] -
          quad[2] * quad[1] +
          (quad[2] * quad[5] - quad[4] * quad[3]) +
          (quad[4] * quad[7] - quad[6] * quad[5]) +
          (quad[6] * quad[1] - quad[0] * quad[7])) /
          2,
      )
    : 0;

const top = (map, n = 12) =>
  [...map]
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([k, v]) => `    ${typeof v === "number" ? v.toFixed(1) : v}  ${k}`)
    .join("\n");

// Each main-thread event's own time (its duration less its children's) a key, by name, and the
// functions the browser called (events, timers, frame callbacks), by count, whole and own time a key.
function ownTimes(events) {
  // The busiest renderer main thread is the page's.
  const mains = new Set();
  for (const e of events)
    if (
      e.ph === "M" &&
      e.name === "thread_name" &&
      e.args.name === "CrRendererMain"
    )
      mains.add(`${e.pid}/${e.tid}`);
  const counts = new Map();
  for (const e of events) {
    const k = `${e.pid}/${e.tid}`;
    if (e.ph === "X" && mains.has(k)) counts.set(k, (counts.get(k) ?? 0) + 1);
  }
  const main = [...counts].sort((a, b) => b[1] - a[1])[0]?.[0];
  const list = events
    .filter((e) => e.ph === "X" && `${e.pid}/${e.tid}` === main)
    .sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const stack = [];
  const own = new Map();
  for (const e of list) {
    while (stack.length && stack.at(-1).end <= e.ts) stack.pop();
    const dur = e.dur ?? 0;
    if (stack.length) stack.at(-1).own -= dur;
    e.own = { end: e.ts + dur, own: dur };
    stack.push(e.own);
  }
  const calls = new Map();
  for (const e of list) {
    own.set(e.name, (own.get(e.name) ?? 0) + e.own.own / 1000 / keys);
    if (!CALLS.has(e.name)) continue;
    const d = e.args?.data ?? {};
    const key = `${e.name} ${d.type ?? ""}${d.functionName ?? ""}@${(d.url ?? "").split("/").pop()}:${d.lineNumber ?? ""}`;
    const c = calls.get(key) ?? { count: 0, whole: 0, own: 0 };
    c.count += 1 / keys;
    c.whole += (e.dur ?? 0) / 1000 / keys;
    c.own += e.own.own / 1000 / keys;
    calls.set(key, c);
  }
  return { own, calls };
}
const CALLS = new Set([
  "FunctionCall",
  "EventDispatch",
  "TimerFire",
  "FireAnimationFrame",
]);

// The two pages' own times side by side, largest difference first, and each page's calls.
function compareOwnTimes(workbench, bare, rows = 30) {
  const a = ownTimes(workbench);
  const b = ownTimes(bare);
  const sum = (m) => [...m.values()].reduce((x, y) => x + y, 0);
  console.log(
    `main thread's own time by event, ms a key (workbench | bare; ${sum(a.own).toFixed(1)} | ${sum(b.own).toFixed(1)} in all):`,
  );
  const names = [...new Set([...a.own.keys(), ...b.own.keys()])];
  const diff = (n) => (a.own.get(n) ?? 0) - (b.own.get(n) ?? 0);
  for (const n of names.sort((x, y) => diff(y) - diff(x)).slice(0, rows))
    console.log(
      `    ${(a.own.get(n) ?? 0).toFixed(2)} | ${(b.own.get(n) ?? 0).toFixed(2)}  ${n}`,
    );
  for (const [name, { calls }] of [
    ["workbench", a],
    ["bare", b],
  ]) {
    console.log(
      `  ${name}: called from the browser, a key (count, whole ms, own ms):`,
    );
    for (const [k, c] of [...calls]
      .sort((x, y) => y[1].whole - x[1].whole)
      .slice(0, 16))
      console.log(
        `    ${c.count.toFixed(2)}  ${c.whole.toFixed(2)}  ${c.own.toFixed(2)}  ${k}`,
      );
  }
}

// Rounds of `keys` keys into the workbench, as it is and under each of `sheets` ([name, rules]) in
// turn; each round starts on a new line and takes its line away again.
async function compareSheets(page, sheets, rounds) {
  await page.evaluate(PROBE, ".editor-area .cm-content");
  const variants = [["as it is", null], ...sheets];
  const figures = new Map(variants.map(([name]) => [name, []]));
  for (let r = 0; r < rounds; r++)
    for (const [name, rules] of variants) {
      if (rules)
        await page.evaluate((css) => {
          const sheet = document.createElement("style");
          sheet.id = "probe-sheet";
          sheet.textContent = css;
          document.head.append(sheet);
        }, rules);
      await page.keyboard.press("Enter");
      await sleep(1500);
      await page.evaluate(() => (window.__paints = []));
      const from = await mainThreadMs(page);
      await page.keyboard.type("k".repeat(keys), { delay: 25 });
      const cpu = ((await mainThreadMs(page)) - from) / keys;
      const p95 = quantile(await page.evaluate(() => window.__paints), 0.95);
      figures.get(name).push({ cpu, p95 });
      if (rules)
        await page.evaluate(() =>
          document.getElementById("probe-sheet").remove(),
        );
      for (const key of ["Shift+Home", "Shift+Home", "Backspace", "Backspace"])
        await page.keyboard.press(key);
      await sleep(1000);
    }
  console.log(
    `${FRAME_MODE}, ${keys} keys a round; main thread ms a key / key-to-paint p95 ms, each round, then the means:`,
  );
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  for (const [name, runs] of figures)
    console.log(
      `  ${name}: ${runs.map((f) => `${f.cpu.toFixed(1)}/${f.p95.toFixed(1)}`).join("  ")}; mean ${mean(runs.map((f) => f.cpu)).toFixed(2)}/${mean(runs.map((f) => f.p95)).toFixed(2)}`,
    );
}

// The page's main thread at rest for `ms`: its time a second, and its events' own time a second.
async function atRest(page, ms = 4000) {
  const from = await mainThreadMs(page);
  const { events } = await trace(page, () => sleep(ms), OWN_CATEGORIES);
  const perSecond = ((await mainThreadMs(page)) - from) / (ms / 1000);
  // ownTimes() answers ms a key: scaled back to ms a second.
  const own = new Map(
    [...ownTimes(events).own].map(([k, v]) => [k, (v * keys) / (ms / 1000)]),
  );
  return { perSecond, own };
}

function compareAtRest(workbench, bare, rows = 16) {
  console.log(
    `main thread at rest, ms a second: workbench ${workbench.perSecond.toFixed(1)}, bare ${bare.perSecond.toFixed(1)}; by event's own time (workbench | bare):`,
  );
  const names = [...new Set([...workbench.own.keys(), ...bare.own.keys()])];
  const diff = (n) => (workbench.own.get(n) ?? 0) - (bare.own.get(n) ?? 0);
  for (const n of names.sort((x, y) => diff(y) - diff(x)).slice(0, rows))
    console.log(
      `    ${(workbench.own.get(n) ?? 0).toFixed(2)} | ${(bare.own.get(n) ?? 0).toFixed(2)}  ${n}`,
    );
}

const PHASES = [
  "UpdateLayoutTree",
  "Layout",
  "PrePaint",
  "Paint",
  "Layerize",
  "PaintArtifactCompositor::Update",
  "Blink.CompositingInputs.UpdateTime",
  "Commit",
];

function summarize(name, { wallMs, events, main, compositor }) {
  const count = (n, tid) =>
    events.filter((e) => e.name === n && (tid === undefined || e.tid === tid))
      .length;
  const perKey = (n) => (n / keys).toFixed(2);
  const onMain = events.filter((e) => e.tid === main && e.ph === "X");
  const ms = new Map();
  for (const e of onMain)
    ms.set(e.name, (ms.get(e.name) ?? 0) + (e.dur ?? 0) / 1000);
  const paints = events.filter((e) => e.name === "Paint" && e.tid === main);
  let paintArea = 0;
  for (const p of paints) paintArea += area(p.args?.data?.clip);
  const invalidations = new Map();
  for (const e of events)
    if (e.name.endsWith("InvalidationTracking")) {
      const d = e.args?.data ?? {};
      const key = `${e.name.replace("InvalidationTracking", "")} ${d.nodeName ?? "?"} ${d.reason ?? d.invalidationSet ?? ""}`;
      invalidations.set(key, (invalidations.get(key) ?? 0) + 1);
    }
  const callers = new Map();
  for (const e of events)
    if (
      e.name === "RequestAnimationFrame" ||
      e.name === "TimerInstall" ||
      e.name === "Animation"
    ) {
      const f = e.args?.data?.stackTrace?.[0];
      const key = `${e.name} ${f ? `${f.functionName}@${(f.url ?? "").split("/").pop()}:${f.lineNumber}` : (e.args?.data?.name ?? e.args?.data?.id ?? "")}`;
      callers.set(key, (callers.get(key) ?? 0) + 1);
    }
  // Which timers fire, by where each was set (line and column, the bundle's lines being long).
  const installedAt = new Map();
  for (const e of events)
    if (e.name === "TimerInstall") {
      const d = e.args?.data ?? {};
      const f = d.stackTrace?.[0];
      installedAt.set(
        d.timerId,
        f
          ? `${f.functionName}@${(f.url ?? "").split("/").pop()}:${f.lineNumber}:${f.columnNumber} (${d.timeout} ms)`
          : `? (${d.timeout} ms)`,
      );
    }
  const fired = new Map();
  for (const e of onMain)
    if (e.name === "TimerFire") {
      const key =
        installedAt.get(e.args?.data?.timerId) ?? "set before the trace";
      const was = fired.get(key) ?? { count: 0, ms: 0 };
      fired.set(key, {
        count: was.count + 1,
        ms: was.ms + (e.dur ?? 0) / 1000,
      });
    }
  const dispatch = new Map();
  const calls = new Map();
  const layouts = new Map();
  let styled = 0;
  let laidOut = 0;
  for (const e of onMain) {
    const d = e.args?.data ?? {};
    if (e.name === "EventDispatch")
      dispatch.set(d.type, (dispatch.get(d.type) ?? 0) + e.dur / 1000 / keys);
    if (e.name === "FunctionCall") {
      const key = `${d.functionName || "?"}@${(d.url ?? "").split("/").pop()}:${d.lineNumber}`;
      calls.set(key, (calls.get(key) ?? 0) + e.dur / 1000 / keys);
    }
    if (e.name === "UpdateLayoutTree") styled += e.args?.elementCount ?? 0;
    if (e.name === "Layout") {
      const b = e.args?.beginData ?? {};
      laidOut += b.dirtyObjects ?? 0;
      const f = b.stackTrace?.[0];
      const key = f
        ? `forced by ${f.functionName}@${(f.url ?? "").split("/").pop()}:${f.lineNumber}`
        : "in the frame";
      layouts.set(key, (layouts.get(key) ?? 0) + e.dur / 1000 / keys);
    }
  }
  const frames = count("DrawFrame", compositor) || count("DrawFrame");
  let first = Infinity;
  let last = -Infinity;
  for (const e of onMain) {
    first = Math.min(first, e.ts);
    last = Math.max(last, e.ts);
  }
  const spanMs = onMain.length ? (last - first) / 1000 : 0;
  console.log(
    `${name}: ${keys} keys in ${wallMs} ms (main-thread events over ${spanMs.toFixed(0)} ms)`,
  );
  console.log(
    `  frames a key: drawn ${perKey(frames)}, main-thread BeginFrame ${perKey(count("BeginMainThreadFrame", main) || count("BeginFrame", main))}, main frames ${perKey(count("ProxyMain::BeginMainFrame", main))}, commits ${perKey(count("Commit"))}, paints ${perKey(paints.length)}, area painted a key ${(paintArea / keys).toFixed(0)} px²`,
  );
  console.log(
    `  animation frames fired ${perKey(count("FireAnimationFrame", main))}, timers fired ${perKey(count("TimerFire", main))}, style recalcs ${perKey(count("UpdateLayoutTree", main))}, layouts ${perKey(count("Layout", main))}`,
  );
  console.log(
    "  main thread, ms a key by event (a parent's time includes its children's):",
  );
  const perKeyMs = new Map([...ms].map(([k, v]) => [k, v / keys]));
  // The events no other contains: what the thread's time a key is made of.
  const outer = new Map();
  let outerEnd = -Infinity;
  for (const e of [...onMain].sort((a, b) => a.ts - b.ts)) {
    if (e.ts < outerEnd) continue;
    outerEnd = e.ts + (e.dur ?? 0);
    outer.set(e.name, (outer.get(e.name) ?? 0) + (e.dur ?? 0) / 1000 / keys);
  }
  const outerSum = [...outer.values()].reduce((a, b) => a + b, 0);
  console.log(
    `  main thread, ms a key in outermost events (${outerSum.toFixed(1)} in all):`,
  );
  console.log(top(outer, 8));
  console.log(top(perKeyMs, 18));
  console.log(
    `  elements styled a key ${(styled / keys).toFixed(0)}, layout objects laid out a key ${(laidOut / keys).toFixed(0)}`,
  );
  // The rendering phases outside any script. Paint is the frame's whole display list recorded again:
  // it grows with what shares a stacking context with a part that changed, not with what changed.
  console.log(
    `  rendering phases, ms a key (times a key): ${PHASES.map(
      (p) =>
        `${p.split("::")[0].replace(/^Blink\.|\.UpdateTime$/g, "")} ${(perKeyMs.get(p) ?? 0).toFixed(2)} (${perKey(count(p, main))})`,
    ).join(", ")}`,
  );
  console.log("  events dispatched, ms a key:");
  console.log(top(dispatch, 8));
  console.log("  functions called from the browser, ms a key:");
  console.log(top(calls, 14));
  console.log("  layouts, ms a key:");
  console.log(top(layouts, 8));
  console.log("  invalidations (count):");
  console.log(top(invalidations, 20));
  console.log("  animation frames, timers and animations asked for (count):");
  console.log(top(callers, 16));
  console.log(
    "  timers fired, by where they were set (count a key, ms a key):",
  );
  for (const [key, { count: n, ms }] of [...fired]
    .sort((a, b) => b[1].count - a[1].count)
    .slice(0, 12))
    console.log(
      `    ${(n / keys).toFixed(2)}  ${(ms / keys).toFixed(2)}  ${key}`,
    );
}

const server = await startServer();
const { browser, page, work, tree } = await editorWindow(server, {
  args: FRAME_ARGS,
  id: "bench-frames",
  files: { "big.c": cDoc },
  timeoutMs: 60_000,
});
try {
  await openBigCToType(page, tree);
  await sleep(3000);
  const idle = process.argv.includes("--idle") ? await atRest(page) : null;
  const sheets = process.argv
    .filter((a) => a.startsWith("--css="))
    .map((a) => {
      const [name, ...rules] = a.slice("--css=".length).split(":");
      return [name, rules.join(":")];
    });
  const rounds = Number(
    process.argv.find((a) => a.startsWith("--rounds="))?.split("=")[1] ?? 6,
  );
  const profiling = process.argv.find((a) => a.startsWith("--profile"));
  const typeInto = (onPage) => () =>
    onPage.keyboard.type("k".repeat(keys), { delay: 25 });
  // Opened only once the workbench is typed into: a page behind another tab draws no frames.
  let barePage = null;
  const openBare = async () => {
    const busy = process.argv.find((a) => a.startsWith("--bare-busy="));
    barePage = await openBareToType(browser.context, {
      before: async (bare) => {
        if (busy)
          await bare.evaluate(
            (ms) => {
              document.addEventListener(
                "keydown",
                () => {
                  const until = performance.now() + ms;
                  while (performance.now() < until);
                },
                true,
              );
            },
            Number(busy.slice("--bare-busy=".length)),
          );
      },
    });
    await sleep(1000);
    if (idle) compareAtRest(idle, await atRest(barePage));
  };
  if (sheets.length) {
    await compareSheets(page, sheets, rounds);
  } else if (process.argv.includes("--heap")) {
    const workbench = await heapSampled(page, typeInto(page));
    await openBare();
    const bare = await heapSampled(barePage, typeInto(barePage));
    const all = (m) => m.get("(root) :0:0") ?? 0;
    console.log(
      `${FRAME_MODE}, ${keys} keys; allocated a key: workbench ${all(workbench.total).toFixed(0)} KB, bare ${all(bare.total).toFixed(0)} KB`,
    );
    const pages = { workbench, bare };
    for (const kind of ["self", "total"])
      for (const [name, own] of Object.entries(pages)) {
        const other = name === "workbench" ? bare : workbench;
        console.log(
          `KB a key by ${kind === "self" ? "the allocating function" : "the functions on the stack"}, top of ${name} (${name} | the other page):`,
        );
        for (const [k, v] of [...own[kind]]
          .filter(([k]) => !k.startsWith("(root)"))
          .sort((a, b) => b[1] - a[1])
          .slice(0, 30))
          console.log(
            `    ${v.toFixed(1)} | ${(other[kind].get(k) ?? 0).toFixed(1)}  ${k}`,
          );
      }
  } else if (profiling) {
    const count = Number(profiling.split("=")[1] ?? 40);
    const saved = process.argv.find((a) => a.startsWith("--save="));
    const save = async (name, p) => {
      if (saved)
        await writeFile(
          `${saved.slice("--save=".length)}-${name}.cpuprofile`,
          JSON.stringify(p),
        );
      return p;
    };
    const workbench = profileTimes(
      await save("workbench", await profile(page, typeInto(page))),
      keys,
    );
    await openBare();
    const bare = profileTimes(
      await save("bare", await profile(barePage, typeInto(barePage))),
      keys,
    );
    console.log(`${FRAME_MODE}, ${keys} keys`);
    compareProfiles(
      [
        { name: "workbench", times: workbench },
        { name: "bare", times: bare },
      ],
      count,
    );
  } else {
    await page.evaluate(watchChanges, ".cm-content, .cm-gutters, .cm-layer");
    await page.evaluate(watchScrolls);
    await page.evaluate(watchRedraws);
    const workbench = await trace(page, () =>
      page.keyboard.type("k".repeat(keys), { delay: 25 }),
    );
    const watched = await page.evaluate(watchedChanges, 15);
    const scrolled = await page.evaluate(() => window.__scrolls);
    const redrawn = await page.evaluate(() => window.__redrawn);
    const shot = process.argv.find((a) => a.startsWith("--shot="));
    if (shot) await page.screenshot({ path: shot.slice("--shot=".length) });

    await openBare();
    const bare = await trace(barePage, () =>
      barePage.keyboard.type("k".repeat(keys), { delay: 25 }),
    );
    console.log(`${FRAME_MODE}`);
    summarize("workbench page", workbench);
    console.log("  changed outside the editor while typing (count):");
    for (const [k, v] of watched.changed) console.log(`    ${v}  ${k}`);
    console.log("  animated elements:");
    for (const a of watched.animated) console.log(`    ${a}`);
    console.log(
      "  elements the editor took out while typing (count, where, what):",
    );
    for (const [k, v] of Object.entries(redrawn)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 24))
      console.log(`    ${v}  ${k}`);
    console.log("  what scrolled while typing (count, element, which way):");
    for (const [k, v] of Object.entries(scrolled)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 10))
      console.log(`    ${v}  ${k}`);
    summarize("bare CodeMirror page", bare);
    if (process.argv.includes("--updates")) {
      for (const [name, onPage] of [
        ["workbench", page],
        ["bare", barePage],
      ]) {
        await onPage.bringToFront();
        await onPage.evaluate(watchUpdates);
        const requests = new Map();
        const onRequest = (r) => {
          let cmd = r.url().split("?")[0].split("/").pop();
          try {
            cmd = JSON.parse(r.postData() ?? "").cmd ?? cmd;
          } catch {
            // Not an invoke: its path names it.
          }
          requests.set(cmd, (requests.get(cmd) ?? 0) + 1);
        };
        onPage.on("request", onRequest);
        await typeInto(onPage)();
        onPage.off("request", onRequest);
        console.log(
          `${name}: requests a key: ${
            [...requests]
              .sort((a, b) => b[1] - a[1])
              .map(([k, v]) => `${k} ${(v / keys).toFixed(2)}`)
              .join(", ") || "none"
          }`,
        );
        await sleep(500);
        const counts = await onPage.evaluate(() => window.__updates);
        console.log(
          `${name}: editor updates a key (and what dispatched them):`,
        );
        for (const [k, v] of Object.entries(counts)
          .sort((a, b) => b[1] - a[1])
          .slice(0, 40))
          console.log(`    ${(v / keys).toFixed(2)}  ${k}`);
      }
    }
    if (process.argv.includes("--own")) {
      const typing = async (onPage) => {
        await onPage.bringToFront();
        return (await trace(onPage, typeInto(onPage), OWN_CATEGORIES)).events;
      };
      compareOwnTimes(await typing(page), await typing(barePage));
    }
  }
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
