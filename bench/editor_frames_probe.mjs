// What the browser does for each key, in the workbench page and in the bare CodeMirror page, typed the
// same way into the same 5,000-line C file (clangd on in the workbench): a Chromium trace of the
// typing, read for the frames a key, the paints (count, area, where invalidated), the layer and
// commit work, animation frames and timers, and the main thread's time by the trace's events.
// It says where the workbench's frames come from when editor_page_bench shows it costing more.
//
//   node bench/editor_frames_probe.mjs [keys] [--on-demand] [--shot=FILE.png]
//   (from the repository, after scripts/build)
import { join } from "node:path";
import { rm } from "node:fs/promises";
import { startServer } from "../web/e2e/harness.mjs";
import { benchArgs, FRAME_ARGS, FRAME_MODE } from "./key_paint_probe.mjs";
import { bareScript, cDoc, writeCompileCommands } from "./editor_bare_page.mjs";
import { watchChanges, watchedChanges } from "./page_changes.mjs";
import {
  clangdReady,
  editorWindow,
  goToFile,
} from "../web/e2e/editor-fixture.mjs";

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

// Traces `act` in the page and returns the events of the page's renderer.
async function trace(page, act) {
  const cdp = await page.context().newCDPSession(page);
  const { frameTree } = await cdp.send("Page.getFrameTree");
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: CATEGORIES.split(",") },
  });
  const started = Date.now();
  await act();
  const wallMs = Date.now() - started;
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();
  const frame = frameTree.frame.id;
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
  console.log(`${name}: ${keys} keys in ${wallMs} ms`);
  console.log(
    `  frames a key: drawn ${perKey(frames)}, main-thread BeginFrame ${perKey(count("BeginMainThreadFrame", main) || count("BeginFrame", main))}, commits ${perKey(count("Commit"))}, paints ${perKey(paints.length)}, area painted a key ${(paintArea / keys).toFixed(0)} px²`,
  );
  console.log(
    `  animation frames fired ${perKey(count("FireAnimationFrame", main))}, timers fired ${perKey(count("TimerFire", main))}, style recalcs ${perKey(count("UpdateLayoutTree", main))}, layouts ${perKey(count("Layout", main))}`,
  );
  console.log(
    "  main thread, ms a key by event (a parent's time includes its children's):",
  );
  const perKeyMs = new Map([...ms].map(([k, v]) => [k, v / keys]));
  console.log(top(perKeyMs, 18));
  console.log(
    `  elements styled a key ${(styled / keys).toFixed(0)}, layout objects laid out a key ${(laidOut / keys).toFixed(0)}`,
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
}

const server = await startServer();
const { browser, page, work, tree } = await editorWindow(server, {
  args: FRAME_ARGS,
  id: "bench-frames",
  files: { "big.c": cDoc },
  timeoutMs: 60_000,
});
try {
  await writeCompileCommands(tree, "big.c");
  await goToFile(page, "big.c", { exact: true, timeoutMs: 60_000 });
  const cEditor = page.getByRole("textbox", { name: /^Editor for .*big\.c$/ });
  await cEditor.waitFor({ timeout: 60_000 });
  await clangdReady(page);
  await cEditor.click();
  for (const key of ["Control+End", "ArrowUp", "ArrowUp", "End", "Enter"])
    await page.keyboard.press(key);
  await sleep(3000);
  await page.evaluate(watchChanges, ".cm-content, .cm-gutters, .cm-layer");
  const workbench = await trace(page, () =>
    page.keyboard.type("k".repeat(keys), { delay: 25 }),
  );
  const watched = await page.evaluate(watchedChanges, 15);
  const shot = process.argv.find((a) => a.startsWith("--shot="));
  if (shot) await page.screenshot({ path: shot.slice("--shot=".length) });

  const barePage = await browser.context.newPage();
  await barePage.setContent(
    "<!doctype html><body style='margin:0;height:100vh'></body>",
  );
  await barePage.addScriptTag({ content: await bareScript() });
  await barePage.evaluate((a) => window.startBare(...a), [cDoc, true, "cpp"]);
  await barePage.click(".cm-content");
  for (const key of ["Control+End", "ArrowUp", "ArrowUp", "End", "Enter"])
    await barePage.keyboard.press(key);
  await sleep(1000);
  const bare = await trace(barePage, () =>
    barePage.keyboard.type("k".repeat(keys), { delay: 25 }),
  );
  console.log(`${FRAME_MODE}`);
  summarize("workbench page", workbench);
  console.log("  changed outside the editor while typing (count):");
  for (const [k, v] of watched.changed) console.log(`    ${v}  ${k}`);
  console.log("  animated elements:");
  for (const a of watched.animated) console.log(`    ${a}`);
  summarize("bare CodeMirror page", bare);
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
