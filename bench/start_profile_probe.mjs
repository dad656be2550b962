// Where a welcome screen's load spends its page thread, function by function and module by module: a
// CPU profile sampled every 50 µs from the document's start until the Open button is in the page, over
// the bare DevTools pipe, the page's files taken from a build of the front end made for reading
// (`npx vite build --minify false --sourcemap --outDir <folder>` in web/) and served by a small proxy
// in place of the program's own, every other request passed on to the program.
//
//   TARNWICK_BIN=<program> node bench/start_profile_probe.mjs <folder> [loads] [rows]
//
// Prints, averaged over the loads after a first one that warms the program: the moments the entry's
// script and the welcome view's began to run, then self and inclusive ms a load by module and by
// function, counted from the entry's first sample to the Open button. Native frames (a `fetch`, a
// DOM call) count to the nearest script frame's module. A probe, not a benchmark: the profiler costs
// the page time of its own.
import { readFile } from "node:fs/promises";
import { createServer, request } from "node:http";
import { extname, join } from "node:path";
import { createRequire } from "node:module";
import { startServer } from "../web/e2e/harness.mjs";
import { startBareChromium } from "./devtools_pipe.mjs";

// The source maps' reader the front end's build already has.
const { TraceMap, originalPositionFor } = createRequire(
  new URL("../web/package.json", import.meta.url),
)("@jridgewell/trace-mapping");

const folder = process.argv[2];
if (!folder) {
  console.error(
    "usage: node bench/start_profile_probe.mjs <folder> [loads] [rows]",
  );
  process.exit(2);
}
const loads = Number(process.argv[3] || 10);
const rows = Number(process.argv[4] || 40);
// A coarser interval (PROBE_INTERVAL_US) costs the page less, for the order of its tasks.
const INTERVAL_US = Number(process.env.PROBE_INTERVAL_US || 50);

const TYPES = {
  ".js": "text/javascript",
  ".css": "text/css",
  ".html": "text/html; charset=utf-8",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".map": "application/json",
};

// The page's own files from `folder`; the boot page with the program's headers but its policy, which
// names the hashes of the program's inline scripts.
async function startProxy(program) {
  const target = new URL(program);
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, target).pathname;
    if (path.startsWith("/assets/")) {
      try {
        const body = await readFile(join(folder, path));
        res.writeHead(200, {
          "Content-Type": TYPES[extname(path)] ?? "application/octet-stream",
          "Cache-Control": "no-store",
        });
        res.end(body);
        return;
      } catch {
        // Not in the folder: the program's.
      }
    }
    const headers = { ...req.headers, host: target.host };
    if (headers.origin) headers.origin = target.origin;
    if (headers.referer) headers.referer = target.origin + "/";
    const out = request(
      {
        host: target.hostname,
        port: target.port,
        path: req.url,
        method: req.method,
        headers,
      },
      async (answer) => {
        if (path === "/" || path === "/index.html") {
          const page = await readFile(join(folder, "index.html"));
          const h = { ...answer.headers };
          delete h["content-security-policy"];
          delete h["content-length"];
          delete h["content-encoding"];
          answer.resume();
          res.writeHead(answer.statusCode, h);
          res.end(page);
          return;
        }
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    out.on("error", () => res.destroy());
    req.pipe(out);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const url = new URL(program);
  url.port = String(server.address().port);
  return { url: url.href, close: () => server.close() };
}

const START_PROFILE = () => console.profile("load");
const WATCH_USABLE = () => {
  let usable = false;
  new MutationObserver(() => {
    if (
      usable ||
      !document.querySelector('section.welcome-main[aria-label="Projects"]')
    )
      return;
    if (
      ![...document.querySelectorAll("button")].some(
        (b) => b.textContent.trim() === "Open",
      )
    )
      return;
    usable = true;
    console.profileEnd("load");
    console.log(`tarnwick-bench: usable ${performance.now()}`);
  }).observe(document, { childList: true, subtree: true });
};

const maps = new Map();
async function mapOf(url) {
  const file = new URL(url).pathname;
  if (!file.startsWith("/assets/")) return null;
  if (!maps.has(file))
    maps.set(
      file,
      readFile(join(folder, file + ".map"), "utf8").then(
        (text) => new TraceMap(text),
        () => null,
      ),
    );
  return maps.get(file);
}

const short = (source) =>
  (source ?? "?")
    .replace(/^(\.\.\/)+/, "")
    .replace(/^node_modules\/\.pnpm\/[^/]+\/node_modules\//, "");

// Each node's module and name: the module its function's first line maps to.
async function describe(nodes) {
  const out = new Map();
  for (const n of nodes) {
    const { functionName, url, lineNumber, columnNumber } = n.callFrame;
    const name = functionName || "(anonymous)";
    if (!url) {
      out.set(n.id, { module: null, name, native: true });
      continue;
    }
    const map = await mapOf(url);
    const at = map
      ? originalPositionFor(map, { line: lineNumber + 1, column: columnNumber })
      : null;
    const module = at?.source ? short(at.source) : url.split("/").pop();
    out.set(n.id, {
      module,
      name: `${name} ${module}:${at?.line ?? lineNumber + 1}`,
      native: false,
    });
  }
  return out;
}

const sum = (into, key, ms) => into.set(key, (into.get(key) ?? 0) + ms);

async function read(profile, totals) {
  const { nodes, samples, timeDeltas, startTime } = profile;
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const names = await describe(nodes);
  const stack = (id) => {
    const s = [];
    for (let at = id; at !== undefined; at = parent.get(at)) s.push(at);
    return s;
  };
  let t = startTime;
  const times = samples.map((_, i) => (t += timeDeltas[i]));
  // From the first sample in the page's own scripts (the entry's modules evaluated).
  let from = samples.findIndex((id) =>
    stack(id).some((at) =>
      /\/assets\/[^/]+\.js$/.test(byId.get(at).callFrame.url),
    ),
  );
  if (from < 0) from = 0;
  const view = samples.findIndex((id) =>
    stack(id).some((at) =>
      names.get(at).module?.includes("src/workbench/WorkbenchRoot"),
    ),
  );
  totals.entryAt.push((times[from] - startTime) / 1000);
  totals.viewAt.push(view >= 0 ? (times[view] - startTime) / 1000 : NaN);
  totals.endAt.push((times.at(-1) - startTime) / 1000);
  // The last load's tasks in order: runs of samples under the same outermost frame.
  const timeline = [];
  totals.timelines.push(timeline);
  for (let i = from; i < samples.length; i++) {
    const s = stack(samples[i]).reverse().slice(1);
    const outer = s.length ? names.get(s[0]).name : names.get(samples[i]).name;
    const inner = s
      .slice(1, 4)
      .map((at) => names.get(at).name.split(" ")[0])
      .join(" > ");
    const last = timeline.at(-1);
    const at = (times[i] - startTime) / 1000;
    if (last && last.outer === outer) last.to = at;
    else timeline.push({ from: at, to: at, outer, inner });
  }
  // Each top-level function's self time (a module's evaluation in a bundled chunk) by the modules its
  // lines map to.
  for (const n of nodes) {
    const d = names.get(n.id);
    if (d.native || n.callFrame.lineNumber !== 0 || !n.positionTicks?.length)
      continue;
    if (!/\/assets\/main-/.test(n.callFrame.url)) continue;
    const map = await mapOf(n.callFrame.url);
    const ticks = n.positionTicks.reduce((a, p) => a + p.ticks, 0);
    const own = samples.slice(from).filter((id) => id === n.id).length;
    const ms = (own * INTERVAL_US) / 1000 / loads;
    for (const p of n.positionTicks) {
      const at = map
        ? originalPositionFor(map, { line: p.line, column: 0 })
        : null;
      sum(
        totals.topLevel,
        at?.source ? short(at.source) : `line ${p.line}`,
        (ms * p.ticks) / ticks,
      );
    }
  }
  for (let i = from; i < samples.length; i++) {
    const ms = ((times[i + 1] ?? times[i]) - times[i]) / 1000 / loads;
    const top = byId.get(samples[i]);
    const own = top.callFrame.functionName;
    if (
      !top.callFrame.url &&
      /^\((program|idle|garbage collector|root)\)$/.test(own)
    ) {
      sum(totals.moduleSelf, own, ms);
      sum(totals.functionSelf, own, ms);
      continue;
    }
    const s = stack(samples[i]);
    const first = s.find((at) => !names.get(at).native);
    const topName = names.get(samples[i]);
    sum(
      totals.moduleSelf,
      first !== undefined ? names.get(first).module : "(native)",
      ms,
    );
    sum(
      totals.functionSelf,
      topName.native && first !== undefined
        ? `${topName.name} <- ${names.get(first).name}`
        : topName.name,
      ms,
    );
    // Inside each of the outermost frames worth following: inclusive by function under it.
    const outerName = s.length > 1 ? names.get(s.at(-2)).name : "";
    const part = /^\(anonymous\) [^ ]+\.js:1$/.test(outerName)
      ? `the top level of ${outerName.split(" ")[1].replace(/-[^-]+\.js:1$/, "")}`
      : /^start \S*src\/main\.tsx/.test(outerName)
        ? "start"
        : /^\(anonymous\) \S*src\/main\.tsx/.test(outerName)
          ? "the view's arrival"
          : null;
    if (part) {
      let into = totals.parts.get(part);
      if (!into) totals.parts.set(part, (into = new Map()));
      const seen = new Set();
      for (const at of s) {
        const d = names.get(at);
        if (/^\(root\)/.test(d.name)) continue;
        const key = d.native ? `${d.name} (native)` : d.name;
        if (seen.has(key)) continue;
        seen.add(key);
        sum(into, key, ms);
      }
    }
    const seenModules = new Set();
    const seenFunctions = new Set();
    for (const at of s) {
      const d = names.get(at);
      if (d.native || /^\(root\)/.test(d.name)) continue;
      if (!seenModules.has(d.module)) {
        seenModules.add(d.module);
        sum(totals.moduleTotal, d.module, ms);
      }
      if (!seenFunctions.has(d.name)) {
        seenFunctions.add(d.name);
        sum(totals.functionTotal, d.name, ms);
      }
    }
  }
}

const median = (xs) => {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

const program = await startServer();
const proxy = await startProxy(program.url);
const bare = await startBareChromium();
const totals = {
  entryAt: [],
  viewAt: [],
  endAt: [],
  moduleSelf: new Map(),
  moduleTotal: new Map(),
  functionSelf: new Map(),
  functionTotal: new Map(),
  topLevel: new Map(),
  parts: new Map(),
  timelines: [],
};
try {
  for (let load = 0; load <= loads; load++) {
    let profile;
    let stop;
    await bare.load(
      proxy.url,
      [START_PROFILE, WATCH_USABLE],
      ["usable"],
      30_000,
      {
        before: async (send, sessionId, on) => {
          await send("Profiler.enable", {}, sessionId);
          await send(
            "Profiler.setSamplingInterval",
            { interval: INTERVAL_US },
            sessionId,
          );
          const finished = new Promise((done) => {
            stop = on((m) => {
              if (
                m.sessionId === sessionId &&
                m.method === "Profiler.consoleProfileFinished"
              )
                done(m.params.profile);
            });
          });
          profile = finished;
        },
        after: async () => {
          profile = await profile;
          stop();
        },
      },
    );
    if (load > 0) await read(profile, totals);
  }
} finally {
  await bare.stop();
  proxy.close();
  await program.stop();
}

console.log(
  `medians over ${loads} loads from the document's start: the entry's first sample at ${median(totals.entryAt).toFixed(1)} ms, the welcome view's at ${median(totals.viewAt).toFixed(1)}, the Open button at ${median(totals.endAt).toFixed(1)}; from the entry's first sample to the Open button ${median(totals.endAt.map((end, i) => end - totals.entryAt[i])).toFixed(1)}`,
);
const table = (title, map, count) => {
  console.log(`${title}, ms a load:`);
  for (const [k, v] of [...map].sort((a, b) => b[1] - a[1]).slice(0, count))
    console.log(`  ${v.toFixed(2).padStart(7)}  ${k}`);
};
for (const timeline of totals.timelines.slice(
  -Number(process.env.PROBE_TIMELINES || 3),
)) {
  console.log("a load's tasks, ms from the document's start:");
  for (const t of timeline)
    if (t.to - t.from >= 0.2)
      console.log(
        `  ${t.from.toFixed(1).padStart(6)}-${t.to.toFixed(1).padEnd(6)} ${t.outer}  [${t.inner}]`,
      );
}
table(
  "the entry's top level by module (self, a sample's interval each)",
  totals.topLevel,
  rows,
);
for (const [part, map] of totals.parts)
  table(`inside ${part}, inclusive by function`, map, rows);
table("by module, self", totals.moduleSelf, rows);
table("by module, inclusive", totals.moduleTotal, rows);
table("by function, self", totals.functionSelf, rows);
table("by function, inclusive", totals.functionTotal, rows);
