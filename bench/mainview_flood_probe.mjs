// What the browser does while a flood is drawn, in the main view and in the bare xterm.js page: a
// Chromium trace of the same bytes drawn by each (20 MB by default), read for the main thread's time
// by event and its tasks by where they were posted from, what was painted and laid out (by element),
// the style, layout and paint invalidations by element and reason, the functions the browser called, animation frames and timers asked for, and
// the elements outside the terminal that changed while it drew. It says where the main view's time
// goes when mainview_whole_bench shows it drawing slower than the bare page.
//
//   node bench/mainview_flood_probe.mjs [MB] [--layers] [--ancestors] [--style=CSS]...
//     (from the repository, after scripts/build)
//   --layers     both pages' composited layers during the flood: count, size, what each draws and
//                why it is composited
//   --ancestors  the main view terminal's host and each element above it, with the styles that make
//                a layer, a stacking context or a paint boundary
//   --properties the main view's elements by the paint properties they give (clips, scrollers,
//                transforms, effects, fixed and sticky boxes, stacking contexts), in all and by
//                part of the window, as the flood begins: what pre-paint and layerization walk
//   --style=CSS  a style sheet added to the main view before the flood (repeatable), to see what a
//                frame costs without what it takes away, as in `--style=".stage{contain:none}"`
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import {
  bareXterm,
  drawnBytes,
  floodDrawn,
  numberedFlood,
  terminalLook,
  withMainView,
} from "./mainview_rig.mjs";
import { watchChanges, watchedChanges } from "./page_changes.mjs";

const options = process.argv.slice(2);
const megabytes = Number(options.find((o) => !o.startsWith("--")) || 20);
const showLayers = options.includes("--layers");
const showAncestors = options.includes("--ancestors");
const showProperties = options.includes("--properties");
const styles = options
  .filter((o) => o.startsWith("--style="))
  .map((o) => o.slice("--style=".length));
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
    let layers = [];
    if (showLayers) {
      cdp.on("LayerTree.layerTreeDidChange", (e) => {
        if (e.layers) layers = e.layers;
      });
      await cdp.send("LayerTree.enable");
    }
    cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
    await cdp.send("Tracing.start", {
      transferMode: "ReportEvents",
      traceConfig: { includedCategories: CATEGORIES },
    });
    const began = Date.now();
    return async () => {
      const wallMs = Date.now() - began;
      const layerText = showLayers ? await describeLayers(cdp, layers) : "";
      const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
      await cdp.send("Tracing.end");
      await done;
      results.push({
        name,
        text:
          (await summarize(cdp, frameTree.frame.id, events, wallMs)) +
          layerText,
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

// The layers the compositor had last during the flood, each with its size, the element it was made
// for and the reasons it is composited.
async function describeLayers(cdp, layers) {
  const lines = [];
  let area = 0;
  for (const l of layers) {
    area += l.width * l.height;
    let reasons = [];
    try {
      const r = await cdp.send("LayerTree.compositingReasons", {
        layerId: l.layerId,
      });
      reasons = r.compositingReasonIds ?? r.compositingReasons ?? [];
    } catch {
      // The layer is gone since.
    }
    let node = "";
    if (l.backendNodeId) {
      try {
        const { node: n } = await cdp.send("DOM.describeNode", {
          backendNodeId: l.backendNodeId,
        });
        const cls = (n.attributes ?? [])[
          (n.attributes ?? []).indexOf("class") + 1
        ];
        node = `${n.nodeName.toLowerCase()}${cls && (n.attributes ?? []).includes("class") ? "." + cls.split(" ").slice(0, 2).join(".") : ""}`;
      } catch {
        node = `#${l.backendNodeId}`;
      }
    }
    lines.push(
      `    ${l.width}×${l.height}${l.drawsContent ? " draws" : ""}${l.paintCount ? ` paints ${l.paintCount}` : ""} ${node} ${reasons.join(",")}`,
    );
  }
  await cdp.send("LayerTree.disable");
  return `\n  composited layers: ${layers.length}, ${(area / 1e6).toFixed(2)} Mpx\n${lines.join("\n")}`;
}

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
    const v = tasks.get(task.key) ?? [0, 0, []];
    v[2].push(task.dur / 1000);
    tasks.set(task.key, [v[0] + 1, v[1] + task.dur / 1000, v[2]]);
  };
  // Each event's task, to split the frames' own time by event below.
  const taskOf = new Map();
  for (const e of onMain) {
    if (e.ts >= taskEnd) {
      endTask();
      task = { key: e.name, dur: e.dur, named: false };
      taskEnd = e.ts + e.dur;
    } else if (!task.named) {
      task.key = keyOf(e);
      task.named = true;
    }
    taskOf.set(e, task);
  }
  endTask();
  const inFrames = new Map();
  const closeFrame = (until) => {
    while (open.length && open.at(-1).end <= until) {
      const d = open.pop();
      if (/BeginMainFrame/.test(taskOf.get(d.event)?.key ?? ""))
        inFrames.set(d.name, (inFrames.get(d.name) ?? 0) + d.self / 1000);
    }
  };
  for (const e of onMain) {
    closeFrame(e.ts);
    if (open.length) open.at(-1).self -= e.dur;
    open.push({ name: keyOf(e), end: e.ts + e.dur, self: e.dur, event: e });
  }
  closeFrame(Infinity);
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
    "  frames' own time by event, ms:",
    top(inFrames, 20),
    "  main thread tasks by origin (count, ms):",
    [...tasks]
      .sort((a, b) => b[1][1] - a[1][1])
      .slice(0, 12)
      .map(([k, [n, ms, each]]) => {
        const sorted = each.sort((a, b) => a - b);
        const bounds = [1, 5, 15, 30, 60, 120, Infinity];
        const spread = bounds.map((b, i) => {
          const at = sorted.filter((d) => d < b && d >= (bounds[i - 1] ?? 0));
          return `<${b}: ${at.length}/${at.reduce((a, d) => a + d, 0).toFixed(0)}`;
        });
        return `    ${n}× ${ms.toFixed(0)} ms (median ${sorted[sorted.length >> 1].toFixed(1)}, longest ${sorted.at(-1).toFixed(1)}; count/ms ${spread.join(" ")})  ${k}`;
      })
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

// In the page: every element counted by the paint properties it gives, for the whole window and
// for each of its parts.
function countProperties() {
  const parts = [
    ["window", "body"],
    ["title bar", ".tk-titlebar"],
    ["status bar", ".frame-statusbar"],
    ["stripes", ".tw-stripe"],
    ["tool-window areas", ".tw-area"],
    ["stage", ".stage"],
    ["terminal's host", ".session-terminal-host"],
  ];
  const kinds = (el) => {
    const st = getComputedStyle(el);
    const out = [];
    if (st.overflowX !== "visible" || st.overflowY !== "visible")
      out.push("clips");
    if (
      /auto|scroll/.test(st.overflowX + st.overflowY) &&
      (el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth)
    )
      out.push("scrolls");
    if (
      st.transform !== "none" ||
      st.translate !== "none" ||
      st.scale !== "none"
    )
      out.push("transforms");
    if (
      st.opacity !== "1" ||
      st.filter !== "none" ||
      st.backdropFilter !== "none" ||
      st.mixBlendMode !== "normal" ||
      st.clipPath !== "none"
    )
      out.push("effects");
    if (st.position === "fixed" || st.position === "sticky")
      out.push("fixed or sticky");
    if (st.willChange !== "auto") out.push("will-change");
    if (
      st.isolation === "isolate" ||
      /paint|strict|content/.test(st.contain) ||
      (st.zIndex !== "auto" && st.position !== "static")
    )
      out.push("stacking contexts");
    if (st.animationName !== "none" && st.display !== "none")
      out.push("animated");
    return out;
  };
  return parts.map(([name, selector]) => {
    const counts = { elements: 0 };
    for (const root of document.querySelectorAll(selector))
      for (const el of [root, ...root.querySelectorAll("*")]) {
        counts.elements++;
        for (const k of kinds(el)) counts[k] = (counts[k] ?? 0) + 1;
      }
    return [name, counts];
  });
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
    for (const css of styles) await page.addStyleTag({ content: css });
    const ancestors = showAncestors
      ? await page.evaluate((id) => {
          const keys = [
            "position",
            "overflow",
            "contain",
            "border-radius",
            "box-shadow",
            "opacity",
            "transform",
            "will-change",
            "backdrop-filter",
            "filter",
            "z-index",
            "isolation",
            "clip-path",
            "mask-image",
            "mix-blend-mode",
            "content-visibility",
            "background-color",
          ];
          const plain = {
            position: "static",
            overflow: "visible",
            contain: "none",
            "border-radius": "0px",
            "box-shadow": "none",
            opacity: "1",
            transform: "none",
            "will-change": "auto",
            "backdrop-filter": "none",
            filter: "none",
            "z-index": "auto",
            isolation: "auto",
            "clip-path": "none",
            "mask-image": "none",
            "mix-blend-mode": "normal",
            "content-visibility": "visible",
            "background-color": "rgba(0, 0, 0, 0)",
          };
          const out = [];
          let at = document.querySelector(
            `[data-thread-id="${id}"] .session-terminal-host`,
          );
          for (; at; at = at.parentElement) {
            const st = getComputedStyle(at);
            const set = keys
              .filter((k) => st.getPropertyValue(k) !== plain[k])
              .map((k) => `${k}: ${st.getPropertyValue(k)}`);
            const box = at.getBoundingClientRect();
            out.push(
              `${at.tagName.toLowerCase()}${typeof at.className === "string" && at.className ? "." + at.className.split(" ").join(".") : ""} ${Math.round(box.width)}×${Math.round(box.height)}  ${set.join("; ")}`,
            );
          }
          return out;
        }, id)
      : [];
    const properties = showProperties
      ? await page.evaluate(countProperties)
      : null;
    const base = await drawnBytes(page, id);
    await page.evaluate(watchChanges, ".xterm-rows, .xterm-helper-textarea");
    const results = [];
    const watch = tracer(results);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("DOM.getDocument", { depth: -1 });
    const watched = await watch(cdp, "main view");
    await floodDrawn(page, invoke, id, base, expected);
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
    if (showAncestors) {
      console.log("  main view: the terminal's host and what is above it:");
      for (const a of ancestors) console.log(`    ${a}`);
    }
    if (properties) {
      console.log(
        "  main view: elements by the paint properties they give (all; by part):",
      );
      for (const [part, counts] of properties)
        console.log(
          `    ${part}: ${Object.entries(counts)
            .map(([k, v]) => `${k} ${v}`)
            .join(", ")}`,
        );
    }
    console.log("  main view: changed outside the terminal's rows (count):");
    for (const [k, v] of seen.changed) console.log(`    ${v}  ${k}`);
    console.log("  main view: animated elements:");
    for (const a of seen.animated) console.log(`    ${a}`);
  },
);
