// What the browser does while a flood is drawn, in the main view and in the bare xterm.js page: a
// Chromium trace of the same bytes drawn by each (20 MB by default), read for the main thread's time
// by event and its tasks by where they were posted from, what was painted and laid out (by element),
// the style, layout and paint invalidations by element and reason, the functions the browser called, animation frames and timers asked for, and
// the elements outside the terminal that changed while it drew. It says where the main view's time
// goes when mainview_whole_bench shows it drawing slower than the bare page.
//
//   node bench/mainview_flood_probe.mjs [MB]     (from the repository, after scripts/build)
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import {
  bareXterm,
  drawnBytes,
  numberedFlood,
  terminalLook,
  withMainView,
} from "./mainview_rig.mjs";
import { watchChanges, watchedChanges } from "./page_changes.mjs";

const megabytes = Number(process.argv[2] || 20);
const { lines, expected, text: payloadText } = numberedFlood(megabytes);
const CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.frame",
  "disabled-by-default-devtools.timeline.invalidationTracking",
  "disabled-by-default-devtools.timeline.stack",
  "blink",
  "cc",
  "toplevel",
  "v8.execute",
  "v8",
  "disabled-by-default-v8.gc",
  "loading",
];

// A `watch` for the rig: traces the page from the call until the function it answers is called,
// then prints what the trace says.
function tracer(results) {
  return async (cdp, name) => {
    const events = [];
    const { frameTree } = await cdp.send("Page.getFrameTree");
    cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
    await cdp.send("Tracing.start", {
      transferMode: "ReportEvents",
      traceConfig: { includedCategories: CATEGORIES },
    });
    const began = Date.now();
    return async () => {
      const wallMs = Date.now() - began;
      const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
      await cdp.send("Tracing.end");
      await done;
      results.push({
        name,
        text: await summarize(cdp, frameTree.frame.id, events, wallMs),
      });
      return {};
    };
  };
}

const top = (map, n = 14, unit = "") =>
  [...map]
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(
      ([k, v]) =>
        `    ${typeof v === "number" ? (Number.isInteger(v) ? v : v.toFixed(1)) : v}${unit}  ${k}`,
    )
    .join("\n");

async function summarize(cdp, frame, all, wallMs) {
  const pids = new Map();
  for (const e of all) {
    const d = e.args?.data;
    if (d && (d.frame === frame || d.frameId === frame))
      pids.set(e.pid, (pids.get(e.pid) ?? 0) + 1);
  }
  const pid = [...pids].sort((a, b) => b[1] - a[1])[0]?.[0];
  const events = all.filter((e) => e.pid === pid);
  let main;
  for (const e of events)
    if (
      e.ph === "M" &&
      e.name === "thread_name" &&
      e.args.name === "CrRendererMain"
    )
      main = e.tid;
  const onMain = events
    .filter((e) => e.tid === main && e.ph === "X" && e.dur)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Self time by event.
  const self = new Map();
  const open = [];
  const close = (until) => {
    while (open.length && open.at(-1).end <= until) {
      const d = open.pop();
      self.set(d.name, (self.get(d.name) ?? 0) + d.self / 1000);
    }
  };
  // A task is named by where it was posted from.
  const keyOf = (e) => {
    const a = e.args ?? {};
    const from =
      a.src_func ?? a.task?.posted_from?.function_name ?? a.data?.src_func;
    return from ? `${e.name} <${from}>` : e.name;
  };
  // Time the main thread was busy at all: its outermost events.
  let busyUs = 0;
  let busyUntil = 0;
  for (const e of onMain) {
    if (e.ts >= busyUntil) busyUs += e.dur;
    else if (e.ts + e.dur > busyUntil) busyUs += e.ts + e.dur - busyUntil;
    busyUntil = Math.max(busyUntil, e.ts + e.dur);
  }
  // Whole tasks by where they were posted from (the first event inside names it): a stream that
  // comes in many small network chunks shows as thousands of short tasks here.
  const tasks = new Map();
  let task = null;
  let taskEnd = -1;
  const endTask = () => {
    if (!task) return;
    const v = tasks.get(task.key) ?? [0, 0];
    tasks.set(task.key, [v[0] + 1, v[1] + task.dur / 1000]);
  };
  for (const e of onMain) {
    if (e.ts >= taskEnd) {
      endTask();
      task = { key: e.name, dur: e.dur, named: false };
      taskEnd = e.ts + e.dur;
    } else if (!task.named) {
      task.key = keyOf(e);
      task.named = true;
    }
  }
  endTask();
  for (const e of onMain) {
    close(e.ts);
    if (open.length) open.at(-1).self -= e.dur;
    open.push({ name: keyOf(e), end: e.ts + e.dur, self: e.dur });
  }
  close(Infinity);
  // Elements by backend node id, described once.
  const described = new Map();
  const describe = async (id) => {
    if (id === undefined || id === null) return "?";
    if (!described.has(id)) {
      let label = `#${id}`;
      try {
        const { node } = await cdp.send("DOM.describeNode", {
          backendNodeId: id,
        });
        const attrs = new Map();
        for (let i = 0; i + 1 < (node.attributes ?? []).length; i += 2)
          attrs.set(node.attributes[i], node.attributes[i + 1]);
        const cls = (attrs.get("class") ?? "").split(" ").filter(Boolean);
        label = `${node.nodeName.toLowerCase()}${cls.length ? "." + cls.slice(0, 2).join(".") : ""}${attrs.has("data-testid") ? `[${attrs.get("data-testid")}]` : ""}`;
      } catch {
        // Gone from the page since.
      }
      described.set(id, label);
    }
    return described.get(id);
  };
  const paints = new Map();
  const paintMs = new Map();
  const layouts = new Map();
  const invalidations = new Map();
  const calls = new Map();
  const asked = new Map();
  const count = new Map();
  for (const e of events) count.set(e.name, (count.get(e.name) ?? 0) + 1);
  for (const e of onMain) {
    const d = e.args?.data ?? {};
    if (e.name === "Paint") {
      const k = await describe(d.nodeId);
      paints.set(k, (paints.get(k) ?? 0) + 1);
      paintMs.set(k, (paintMs.get(k) ?? 0) + e.dur / 1000);
    }
    if (e.name === "Layout") {
      const roots = e.args?.endData?.layoutRoots ?? [];
      const b = e.args?.beginData ?? {};
      const f = b.stackTrace?.[0];
      const why = f
        ? `forced by ${f.functionName}@${(f.url ?? "").split("/").pop()}:${f.lineNumber}`
        : "in the frame";
      const k = `${why} roots ${(await Promise.all(roots.slice(0, 2).map((r) => describe(r.nodeId)))).join(",")} dirty≈${Math.round(b.dirtyObjects ?? 0)}`;
      const v = layouts.get(k) ?? [0, 0];
      layouts.set(k, [v[0] + 1, v[1] + e.dur / 1000]);
    }
    if (e.name === "FunctionCall") {
      const k = `${d.functionName || "?"}@${(d.url ?? "").split("/").pop()}:${d.lineNumber}`;
      calls.set(k, (calls.get(k) ?? 0) + e.dur / 1000);
    }
  }
  for (const e of events) {
    const d = e.args?.data ?? {};
    if (e.name.endsWith("InvalidationTracking")) {
      const k = `${e.name.replace("InvalidationTracking", "")} ${d.nodeName ?? (await describe(d.nodeId))} ${d.reason ?? d.invalidationSet ?? ""}`;
      invalidations.set(k, (invalidations.get(k) ?? 0) + 1);
    }
    if (
      e.name === "RequestAnimationFrame" ||
      e.name === "TimerInstall" ||
      e.name === "Animation"
    ) {
      const f = d.stackTrace?.[0];
      const k = `${e.name} ${f ? `${f.functionName}@${(f.url ?? "").split("/").pop()}:${f.lineNumber}` : (d.name ?? d.id ?? "")}`;
      asked.set(k, (asked.get(k) ?? 0) + 1);
    }
  }
  const layoutText = [...layouts]
    .sort((a, b) => b[1][1] - a[1][1])
    .slice(0, 12)
    .map(([k, [n, ms]]) => `    ${n}× ${ms.toFixed(0)} ms  ${k}`)
    .join("\n");
  return [
    `  ${wallMs} ms, main thread busy ${Math.round(busyUs / 1000)} ms; frames drawn ${count.get("DrawFrame") ?? 0}, BeginMainThreadFrame ${count.get("BeginMainThreadFrame") ?? 0}, paints ${count.get("Paint") ?? 0}, layouts ${count.get("Layout") ?? 0}, style recalcs ${count.get("UpdateLayoutTree") ?? 0}, animation frames fired ${count.get("FireAnimationFrame") ?? 0}, timers fired ${count.get("TimerFire") ?? 0}`,
    "  main thread self time by event, ms:",
    top(self, 24),
    "  main thread tasks by origin (count, ms):",
    [...tasks]
      .sort((a, b) => b[1][1] - a[1][1])
      .slice(0, 12)
      .map(([k, [n, ms]]) => `    ${n}× ${ms.toFixed(0)} ms  ${k}`)
      .join("\n"),
    "  paints by element (count; ms):",
    top(paints, 12),
    top(paintMs, 12, " ms"),
    "  layouts (count, ms, why, roots):",
    layoutText,
    "  invalidations (count):",
    top(invalidations, 24),
    "  functions called from the browser, ms:",
    top(calls, 16),
    "  animation frames, timers and animations asked for (count):",
    top(asked, 16),
  ].join("\n");
}

const payloadName = "payload.txt";
await withMainView(
  "probe",
  {
    flood: `#!/bin/sh\necho ready\nread -r line\ncat "$(dirname "$0")/${payloadName}"\nexec cat >/dev/null\n`,
  },
  async ({ work, browser, invoke, thread, open }) => {
    const text = payloadText();
    await writeFile(join(work, payloadName), text);
    const drawnPayload = join(work, "drawn.txt");
    await writeFile(drawnPayload, text.replaceAll("\n", "\r\n"));
    const { id } = await thread("probe", "flood");
    const page = await open();
    const row = page.locator("[data-thread-id]").first();
    await row.waitFor();
    const box = await row.boundingBox();
    const mouse = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await row.click({ position: { x: box.width / 2, y: box.height / 2 } });
    await page.waitForFunction(
      (id) =>
        (window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0) > 0,
      id,
      { timeout: 120_000 },
    );
    const base = await drawnBytes(page, id);
    await page.evaluate(watchChanges, ".xterm-rows, .xterm-helper-textarea");
    const results = [];
    const watch = tracer(results);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("DOM.getDocument", { depth: -1 });
    const watched = await watch(cdp, "main view");
    await invoke("session_write", { threadId: id, data: "go\r" });
    await page.waitForFunction(
      ([id, base, expected]) =>
        window.__tarnwickRender().terminals[id].drawnBytes - base >= expected,
      [id, base, expected],
      { timeout: 900_000, polling: 50 },
    );
    await watched();
    const seen = await page.evaluate(watchedChanges, 25);
    const look = { ...(await terminalLook(page, id)), mouse };
    await page.close();
    await bareXterm(browser, drawnPayload, look, async (bareCdp, name) => {
      await bareCdp.send("DOM.enable");
      await bareCdp.send("DOM.getDocument", { depth: -1 });
      return watch(bareCdp, name);
    });
    for (const r of results)
      console.log(`${r.name} (${megabytes} MB):\n${r.text}`);
    console.log("  main view: changed outside the terminal's rows (count):");
    for (const [k, v] of seen.changed) console.log(`    ${v}  ${k}`);
    console.log("  main view: animated elements:");
    for (const a of seen.animated) console.log(`    ${a}`);
  },
);
