// A page's rendering work a key from a Chromium trace of a typing pass: the typing benchmark's table
// of where the browser's own work goes (style, layout, paint, compositing, hit tests, garbage), and
// what set the style and layout work off (the invalidation tracking's reasons), page beside page.

export const TRACE_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.invalidationTracking",
  "blink.user_timing",
  "toplevel",
];

// Traces `act` in a Playwright page over a session of its own: answers every process's events and
// the page's main frame id, for mainThread().
export async function tracePage(page, act, categories) {
  const cdp = await page.context().newCDPSession(page);
  const stop = await traceOn(cdp, categories);
  await act();
  const traced = await stop();
  await cdp.detach();
  return traced;
}

// The same traced from now over `cdp` (a page's session) until the function it answers is called.
export async function traceOn(cdp, categories) {
  const { frameTree } = await cdp.send("Page.getFrameTree");
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on("Tracing.dataCollected", collect);
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: categories },
  });
  return async () => {
    const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
    await cdp.send("Tracing.end");
    await done;
    cdp.off("Tracing.dataCollected", collect);
    return { events, frame: frameTree.frame.id };
  };
}

// The events on the renderer main thread of the pid that drew `frame` (the page's main frame id).
export function mainThread(events, frame) {
  const pids = new Map();
  for (const e of events) {
    const d = e.args?.data ?? e.args?.beginData;
    if (d && (d.frame === frame || d.frameId === frame))
      pids.set(e.pid, (pids.get(e.pid) ?? 0) + 1);
  }
  const pid = [...pids].sort((a, b) => b[1] - a[1])[0]?.[0];
  let tid;
  for (const e of events)
    if (
      e.pid === pid &&
      e.ph === "M" &&
      e.name === "thread_name" &&
      e.args.name === "CrRendererMain"
    )
      tid = e.tid;
  return events.filter((e) => e.pid === pid && e.tid === tid);
}

// Script as the trace shows it: a layout or style read inside one of these was forced by script.
const SCRIPT = new Set([
  "FunctionCall",
  "EvaluateScript",
  "EventDispatch",
  "TimerFire",
  "FireAnimationFrame",
  "FireIdleCallback",
  "RunMicrotasks",
  "v8.callFunction",
  "v8.run",
  "V8.Execute",
]);
const GC =
  /^(MinorGC|MajorGC|V8\.GC|BlinkGC|CppGC|V8\.GCScavenger|V8\.GCFinalizeMC)/;

// The table's rows: each a name and the trace events it sums (their time less what nested events
// of the same row already hold).
export const PHASE_ROWS = [
  ["Recalculate Style", (n) => n === "UpdateLayoutTree"],
  ["Layout", (n) => n === "Layout"],
  ["Pre-paint", (n) => n === "PrePaint"],
  ["Paint", (n) => n === "Paint"],
  ["Layerize", (n) => n === "Layerize"],
  ["Commit", (n) => n === "Commit"],
  ["Hit Test", (n) => n === "HitTest"],
  [
    "Intersections",
    (n) => n === "IntersectionObserverController::computeIntersections",
  ],
  ["Garbage collection", (n) => GC.test(n)],
];

// An invalidation tracking event as its kind, reason, node and what changed on it; null for another.
export function invalidationOf(e) {
  if (!e.name.endsWith("InvalidationTracking")) return null;
  const d = e.args?.data ?? {};
  const what =
    d.changedClass ??
    d.changedAttribute ??
    d.changedId ??
    d.changedPseudo ??
    d.invalidationList
      ?.map((i) => i.classes?.join(".") ?? i.id ?? "")
      .join(" ") ??
    "";
  return `${e.name.replace("InvalidationTracking", "")}: ${d.reason ?? "?"} ${d.nodeName ?? ""}${what ? ` [${what}]` : ""}`;
}

// Per key: each row's ms and count, style's elements, layout's objects (dirty, in the tree) and how
// many layouts script forced, the paints' area, the script's own time, and the invalidations by kind,
// node and reason.
export function tracePhases(events, frame, keys) {
  const main = mainThread(events, frame)
    .filter((e) => e.ph === "X")
    .sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const rows = new Map(PHASE_ROWS.map(([name]) => [name, { ms: 0, count: 0 }]));
  const rowOf = (n) => PHASE_ROWS.find(([, is]) => is(n))?.[0];
  const stack = [];
  let styled = 0;
  let dirty = 0;
  let laidOut = 0;
  let forced = 0;
  let forcedMs = 0;
  let script = 0;
  let busy = 0;
  // Each event's own time (less the events nested in it), by name.
  const own = new Map();
  for (const e of main) {
    while (stack.length && stack.at(-1).end <= e.ts) stack.pop();
    const dur = (e.dur ?? 0) / 1000;
    if (!stack.length) busy += dur;
    else
      own.set(
        stack.at(-1).name,
        (own.get(stack.at(-1).name) ?? 0) - dur / keys,
      );
    own.set(e.name, (own.get(e.name) ?? 0) + dur / keys);
    const row = rowOf(e.name);
    const inScript = stack.some((s) => SCRIPT.has(s.name));
    // A row counts once where it nests in itself (a GC phase in a GC).
    if (row && !stack.some((s) => s.row === row)) {
      const r = rows.get(row);
      r.ms += dur;
      r.count++;
      if (row === "Recalculate Style")
        styled += e.args?.elementCount ?? e.args?.data?.elementCount ?? 0;
      if (row === "Layout") {
        const b = e.args?.beginData ?? {};
        dirty += b.dirtyObjects ?? 0;
        laidOut += b.totalObjects ?? 0;
        if (inScript) {
          forced++;
          forcedMs += dur;
        }
      }
    }
    if (SCRIPT.has(e.name) && !stack.some((s) => SCRIPT.has(s.name)))
      script += dur;
    stack.push({ name: e.name, row, end: e.ts + (e.dur ?? 0) });
  }
  // Invalidations: what marked elements for style, layout or paint, and why.
  const invalidated = new Map();
  for (const e of mainThread(events, frame)) {
    const key = invalidationOf(e);
    if (!key) continue;
    invalidated.set(key, (invalidated.get(key) ?? 0) + 1 / keys);
  }
  const perKey = new Map(
    [...rows].map(([k, v]) => [k, { ms: v.ms / keys, count: v.count / keys }]),
  );
  return {
    rows: perKey,
    styled: styled / keys,
    dirty: dirty / keys,
    laidOut: laidOut / keys,
    forced: forced / keys,
    forcedMs: forcedMs / keys,
    script: script / keys,
    busy: busy / keys,
    own,
    invalidated,
  };
}

// The pages' tables side by side (`pages`: [name, tracePhases()]), then each page's top invalidations.
export function printPhases(pages, keys, invalidations = 12) {
  const names = pages.map(([n]) => n);
  const width = 30;
  const cell = (s) =>
    String(s).padStart(Math.max(18, ...names.map((n) => n.length + 2)));
  console.log(
    `the browser's own work a key, from a trace of one pass each (${keys} keys; ms a key, times a key):`,
  );
  console.log(`  ${"".padEnd(width)}${names.map(cell).join("")}`);
  const row = (label, of) =>
    console.log(
      `  ${label.padEnd(width)}${pages.map(([, p]) => cell(of(p))).join("")}`,
    );
  row("busy (outermost events)", (p) => p.busy.toFixed(2));
  row("script (outermost)", (p) => p.script.toFixed(2));
  for (const [name] of PHASE_ROWS)
    row(
      name,
      (p) =>
        `${p.rows.get(name).ms.toFixed(2)} (${p.rows.get(name).count.toFixed(1)})`,
    );
  row("  elements styled", (p) => p.styled.toFixed(0));
  row("  layout objects dirty", (p) => p.dirty.toFixed(0));
  row("  layout objects in the tree", (p) => p.laidOut.toFixed(0));
  row(
    "  layouts forced by script",
    (p) => `${p.forcedMs.toFixed(2)} (${p.forced.toFixed(1)})`,
  );
  row("rendering, the rows' sum", (p) =>
    [...p.rows.values()].reduce((a, r) => a + r.ms, 0).toFixed(2),
  );
  console.log("  each event's own time, ms a key (the largest in any page):");
  const events = [...new Set(pages.flatMap(([, p]) => [...p.own.keys()]))]
    .map((n) => [n, pages.map(([, p]) => p.own.get(n) ?? 0)])
    .sort((a, b) => Math.max(...b[1]) - Math.max(...a[1]))
    .slice(0, 16);
  for (const [n, of] of events)
    console.log(
      `  ${n.slice(0, width).padEnd(width)}${of.map((v) => cell(v.toFixed(2))).join("")}`,
    );
  for (const [name, p] of pages) {
    console.log(`  ${name}, invalidations a key by kind, reason and node:`);
    for (const [k, v] of [...p.invalidated]
      .sort((a, b) => b[1] - a[1])
      .slice(0, invalidations))
      console.log(`    ${v.toFixed(2)}  ${k}`);
  }
}
