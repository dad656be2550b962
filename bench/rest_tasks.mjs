// What a page's main thread runs over a span of a trace, task by task and by origin: each script entry
// (a timer's callback, an animation frame's callback, an event's handlers, a message, microtasks) by the
// function it ran and, for timers and frames, by the function that asked for it; the rendering each
// frame did (style, layout, pre-paint, paint, layerize, commit) and what invalidated it (kind, node,
// reason and the script that did it). The typing benchmark's --rest-trace reads a span at rest and a
// typing pass with it, page beside page, per second.
import {
  invalidationOf,
  mainThread,
  TRACE_CATEGORIES,
} from "./trace_phases.mjs";

// The timeline's stacks: where a timer, a frame or an invalidation was asked for.
export const REST_CATEGORIES = [
  ...TRACE_CATEGORIES,
  "disabled-by-default-devtools.timeline.stack",
];

const SCRIPT_ENTRIES = new Set([
  "TimerFire",
  "FireAnimationFrame",
  "EventDispatch",
  "FunctionCall",
  "RunMicrotasks",
  "FireIdleCallback",
  "EvaluateScript",
  "v8.run",
  "v8.callFunction",
]);
const RENDERING = new Map([
  ["UpdateLayoutTree", "style"],
  ["Layout", "layout"],
  ["PrePaint", "pre-paint"],
  ["Paint", "paint"],
  ["Layerize", "layerize"],
  ["Commit", "commit"],
  ["HitTest", "hit test"],
  ["IntersectionObserverController::computeIntersections", "intersections"],
]);
const GC = /^(MinorGC|MajorGC|V8\.GC|BlinkGC|CppGC)/;

// `place` reads a frame ({url, lineNumber, columnNumber, functionName}, lines from 0) as
// {module, fn}; the trace's stacks and FunctionCall events count lines and columns from 1.
export function restTasks(events, frame, place) {
  const thread = mainThread(events, frame);
  const at = (f) =>
    f?.url
      ? place({
          url: f.url,
          lineNumber: (f.lineNumber ?? 1) - 1,
          columnNumber: (f.columnNumber ?? 1) - 1,
          functionName: f.functionName,
        })
      : null;
  const named = (p) => (p ? `${p.fn ?? "?"} (${p.module})` : "?");
  // The first frame of a stack that is the page's own script.
  const asker = (stack) => named(at(stack?.find((f) => f.url)));

  const timers = new Map();
  const frames = new Map();
  const installed = new Map();
  const asked = new Map();
  const bump = (map, key, ms = 0) => {
    const v = map.get(key) ?? { count: 0, ms: 0 };
    v.count++;
    v.ms += ms;
    map.set(key, v);
  };
  for (const e of thread) {
    const d = e.args?.data ?? {};
    if (e.name === "TimerInstall") {
      const who = `${asker(d.stackTrace)} ${d.singleShot ? "once" : "every"} ${d.timeout} ms`;
      timers.set(d.timerId, who);
      bump(installed, who);
    } else if (e.name === "RequestAnimationFrame") {
      const who = asker(d.stackTrace);
      frames.set(d.id, who);
      bump(asked, who);
    }
  }

  const xs = thread
    .filter((e) => e.ph === "X")
    .sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
  const ms = (e) => (e.tdur ?? e.dur ?? 0) / 1000;
  const entries = new Map();
  const rendering = new Map();
  let busy = 0;
  let tasks = 0;
  let gc = 0;
  // Each event's own time (less the events nested in it), by name.
  const own = new Map();
  const posted = new Map();
  const stack = [];
  // The open script entry (its key is settled by the first function it calls).
  let entry = null;
  for (const e of xs) {
    while (stack.length && stack.at(-1).end <= e.ts) {
      const done = stack.pop();
      if (entry && done.event === entry.event) {
        bump(entries, entry.key(), ms(entry.event));
        entry = null;
      }
    }
    const end = e.ts + (e.dur ?? 0);
    if (stack.length) own.get(stack.at(-1).name).ms -= ms(e);
    bump(own, e.name, ms(e));
    if (!stack.length) {
      busy += ms(e);
      tasks++;
    }
    // Where Chromium posted the task from (its own source): a frame, the collector's steps, a timer.
    if (e.name === "ThreadControllerImpl::RunTask" && e.args?.src_func)
      bump(
        posted,
        `${e.args.src_func.slice(0, 70)} ${e.args.src_file?.split("/").pop()}:${e.args.src_line}`,
        ms(e),
      );
    const d = e.args?.data ?? {};
    if (!entry && SCRIPT_ENTRIES.has(e.name)) {
      let callee = null;
      const kind =
        e.name === "TimerFire"
          ? `timer from ${timers.get(d.timerId) ?? "before the trace"}`
          : e.name === "FireAnimationFrame"
            ? `frame callback from ${frames.get(d.id) ?? "before the trace"}`
            : e.name === "EventDispatch"
              ? `event ${d.type}`
              : e.name;
      if (e.name === "FunctionCall") callee = named(at(d));
      entry = {
        event: e,
        setCallee: (c) => (callee ??= c),
        key: () => `${kind}: ${callee ?? "(no script)"}`,
      };
    } else if (entry && e.name === "FunctionCall")
      entry.setCallee(named(at(d)));
    const r = RENDERING.get(e.name);
    if (r && !stack.some((s) => s.row === r))
      bump(
        rendering,
        entry || stack.some((s) => SCRIPT_ENTRIES.has(s.name))
          ? `${r} (forced by script)`
          : r,
        ms(e),
      );
    if (GC.test(e.name) && !stack.some((s) => GC.test(s.name))) gc += ms(e);
    stack.push({ event: e, name: e.name, row: r, end });
  }
  if (entry) bump(entries, entry.key(), ms(entry.event));

  const invalidated = new Map();
  for (const e of thread) {
    const key = invalidationOf(e);
    if (key) bump(invalidated, `${key} by ${asker(e.args?.data?.stackTrace)}`);
  }
  return {
    busy,
    tasks,
    own,
    posted,
    gc,
    entries,
    rendering,
    invalidated,
    installed,
    asked,
  };
}

// The pages side by side (`pages`: [name, restTasks(), seconds]), per second: each table's rows
// the largest in any page first.
export function printRest(title, pages, top = 25) {
  console.log(title);
  const head = pages.map(([n]) => n.padStart(22)).join("");
  const per = (p, s, v) => (v / s).toFixed(2);
  console.log(
    `  ${"".padEnd(14)}${head}\n  ${"busy ms/s".padEnd(14)}${pages.map(([, p, s]) => per(p, s, p.busy).padStart(22)).join("")}\n  ${"tasks/s".padEnd(14)}${pages.map(([, p, s]) => per(p, s, p.tasks).padStart(22)).join("")}\n  ${"gc ms/s".padEnd(14)}${pages.map(([, p, s]) => per(p, s, p.gc).padStart(22)).join("")}`,
  );
  const table = (label, of, withMs) => {
    const keys = [...new Set(pages.flatMap(([, p]) => [...of(p).keys()]))]
      .map((k) => [
        k,
        pages.map(([, p, s]) => {
          const v = of(p).get(k);
          return v ? { count: v.count / s, ms: v.ms / s } : null;
        }),
      ])
      .sort(
        (a, b) =>
          Math.max(...b[1].map((v) => (withMs ? v?.ms : v?.count) ?? 0)) -
          Math.max(...a[1].map((v) => (withMs ? v?.ms : v?.count) ?? 0)),
      )
      .slice(0, top);
    console.log(
      `  ${label} (${withMs ? "ms/s and count/s" : "count/s"}: ${pages.map(([n]) => n).join(" | ")}):`,
    );
    for (const [k, vs] of keys)
      console.log(
        `    ${vs
          .map((v) =>
            (v
              ? withMs
                ? `${v.ms.toFixed(3)} ${v.count.toFixed(2)}`
                : v.count.toFixed(2)
              : "-"
            ).padStart(withMs ? 13 : 7),
          )
          .join(" ")}  ${k}`,
      );
  };
  table("tasks by where they were posted", (p) => p.posted, true);
  table("each event's own time", (p) => p.own, true);
  table("script entries", (p) => p.entries, true);
  table("rendering", (p) => p.rendering, true);
  table("invalidations", (p) => p.invalidated, false);
  table("timers set", (p) => p.installed, false);
  table("animation frames asked", (p) => p.asked, false);
}
