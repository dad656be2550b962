// Every trace event's own (self) time a key on the page's main thread, the workbench beside its editor
// alone and the stock page, read from the traces the typing benchmark saves
// (`editor_typing_bench.mjs --trace --trace-more=… --save=PREFIX`), one or more rounds of them. Rows
// are sorted by the workbench less its editor alone, averaged over the rounds, each round's difference
// printed beside it so a row that scatters more than it differs shows as such. Own time is an event's
// time less the events nested in it; wall time by default, the thread's time (`tdur`, what the thread
// ran itself, less the waits of a loaded machine) with --thread. Events begun and ended apart (B/E)
// are paired on the thread first.
//
// Then, where the traces hold them, style's elements and rules a key: the elements each style
// recalculation styled, and with `disabled-by-default-blink.debug` in the traced categories the
// selector statistics (each selector's match attempts, matches and time a key), the workbench's
// costliest first.
//
//   node bench/trace_own_events.mjs PREFIX... [--keys=200] [--rows=60] [--thread] [--selectors=30]
import { readFileSync } from "node:fs";
import { mainThread } from "./trace_phases.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) =>
  args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ??
  fallback;
const keys = Number(option("keys", 200));
const rowsShown = Number(option("rows", 60));
const selectorsShown = Number(option("selectors", 30));
const threadTime = args.includes("--thread");
const prefixes = args.filter((a) => !a.startsWith("--"));
const PAGES = ["workbench", "editor-alone", "stock-page"];

// Complete events of the thread, B/E pairs made whole, sorted outer before inner.
function completeEvents(events) {
  const out = [];
  const open = [];
  for (const e of events.sort((a, b) => a.ts - b.ts)) {
    if (e.ph === "X") out.push(e);
    else if (e.ph === "B") open.push(e);
    else if (e.ph === "E") {
      const b = open.pop();
      if (!b) continue;
      out.push({
        ...b,
        ph: "X",
        dur: e.ts - b.ts,
        tdur:
          b.tts !== undefined && e.tts !== undefined
            ? e.tts - b.tts
            : undefined,
        args: { ...b.args, ...e.args },
      });
    }
  }
  return out.sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
}

// Own ms a key by event name, and the counts a key.
function ownTimes(trace) {
  const thread = mainThread(trace.events, trace.frame);
  const main = completeEvents(thread);
  const own = new Map();
  const count = new Map();
  const stack = [];
  let styled = 0;
  const length = (e) =>
    (threadTime ? (e.tdur ?? e.dur ?? 0) : (e.dur ?? 0)) / 1000;
  for (const e of main) {
    while (stack.length && stack.at(-1).end <= e.ts) stack.pop();
    const ms = length(e);
    if (stack.length) {
      const parent = stack.at(-1).name;
      own.set(parent, (own.get(parent) ?? 0) - ms / keys);
    }
    own.set(e.name, (own.get(e.name) ?? 0) + ms / keys);
    count.set(e.name, (count.get(e.name) ?? 0) + 1 / keys);
    if (e.name === "UpdateLayoutTree")
      styled += e.args?.elementCount ?? e.args?.data?.elementCount ?? 0;
    stack.push({ name: e.name, end: e.ts + (e.dur ?? 0) });
  }
  // Selector statistics: one event a style recalculation, each selector's figures in it.
  const selectors = new Map();
  for (const e of thread) {
    const stats = e.args?.selector_stats?.selector_timings;
    if (e.name !== "SelectorStats" || !stats) continue;
    for (const s of stats) {
      const key = `${s.selector}`;
      const row = selectors.get(key) ?? { us: 0, attempts: 0, matches: 0 };
      row.us += s["elapsed (us)"] ?? 0;
      row.attempts += s.match_attempts ?? 0;
      row.matches += s.match_count ?? 0;
      selectors.set(key, row);
    }
  }
  return { own, count, styled: styled / keys, selectors };
}

const cell = (v, width = 9) => String(v).padStart(width);
const rounds = prefixes.map((prefix) =>
  PAGES.map((page) =>
    ownTimes(JSON.parse(readFileSync(`${prefix}-${page}.trace.json`, "utf8"))),
  ),
);
const names = [
  ...new Set(rounds.flatMap((r) => r.flatMap((p) => [...p.own.keys()]))),
];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const table = names.map((name) => {
  const of = (i) => rounds.map((r) => r[i].own.get(name) ?? 0);
  const counts = (i) => mean(rounds.map((r) => r[i].count.get(name) ?? 0));
  const w = of(0);
  const a = of(1);
  const s = of(2);
  const diffs = w.map((v, i) => v - a[i]);
  return {
    name,
    w: mean(w),
    a: mean(a),
    s: mean(s),
    counts: [counts(0), counts(1), counts(2)],
    diff: mean(diffs),
    diffs,
  };
});
table.sort((x, y) => y.diff - x.diff);
console.log(
  `each event's own ${threadTime ? "thread" : "wall"} time on the main thread, ms a key (${keys} keys, ${rounds.length} round${rounds.length > 1 ? "s" : ""}), by the workbench less its editor alone:`,
);
console.log(
  `  ${"event".padEnd(48)}${cell("workbench")}${cell("alone")}${cell("stock")}${cell("w-a")}   w-a by round   | a key: w / a / s`,
);
// The rows the workbench adds most, then the few it adds least (where it is cheaper).
const tail = Math.min(8, Math.max(0, table.length - rowsShown));
const shown = [
  ...table.slice(0, rowsShown),
  ...(tail ? table.slice(-tail) : []),
];
for (const r of shown)
  console.log(
    `  ${r.name.slice(0, 47).padEnd(48)}${cell(r.w.toFixed(3))}${cell(r.a.toFixed(3))}${cell(r.s.toFixed(3))}${cell(r.diff.toFixed(3))}   ${r.diffs.map((d) => d.toFixed(3)).join(" ")}   | ${r.counts.map((c) => c.toFixed(2)).join(" / ")}`,
  );
const total = (k) => table.reduce((acc, r) => acc + r[k], 0);
console.log(
  `  ${"all events' own time".padEnd(48)}${cell(total("w").toFixed(3))}${cell(total("a").toFixed(3))}${cell(total("s").toFixed(3))}${cell(total("diff").toFixed(3))}`,
);
console.log(
  `  elements styled a key: ${PAGES.map((p, i) => `${p} ${mean(rounds.map((r) => r[i].styled)).toFixed(1)}`).join(", ")}`,
);

// Selectors, where the traces hold their statistics.
const selectorRows = new Map();
rounds.forEach((r) =>
  r.forEach((page, i) => {
    for (const [sel, v] of page.selectors) {
      const row =
        selectorRows.get(sel) ??
        PAGES.map(() => ({ us: 0, attempts: 0, matches: 0 }));
      row[i].us += v.us / keys / rounds.length;
      row[i].attempts += v.attempts / keys / rounds.length;
      row[i].matches += v.matches / keys / rounds.length;
      selectorRows.set(sel, row);
    }
  }),
);
if (selectorRows.size) {
  const sum = (i, k) =>
    [...selectorRows.values()].reduce((a, r) => a + r[i][k], 0);
  console.log(
    `selectors a key, µs | match attempts | matches (all: ${PAGES.map((p, i) => `${p} ${sum(i, "us").toFixed(1)} µs, ${sum(i, "attempts").toFixed(0)} attempts`).join("; ")}):`,
  );
  for (const [sel, row] of [...selectorRows]
    .sort((x, y) => y[1][0].us - x[1][0].us)
    .slice(0, selectorsShown))
    console.log(
      `  ${row
        .map(
          (p) =>
            `${p.us.toFixed(2)} | ${p.attempts.toFixed(1)} | ${p.matches.toFixed(1)}`,
        )
        .map((t) => t.padStart(22))
        .join("")}  ${sel.slice(0, 90)}`,
    );
}
