// The workbench editor's word completion source beside CodeMirror's own (completeAnyWord) on the same
// keys, at 5,000 and 65,000 lines of the typing benchmarks' C file: real words typed key by key at
// the end of the file, each source asked as CodeMirror's completion asks it (at a word's first key,
// and again at each key its last answer does not hold for), the time a key of each, median over the
// passes. The targets: the workbench's source flat from 5k to 65k lines (at most 1.2x between the
// two) and at no more than CodeMirror's at 65k. One process, the sizes alternated pass by pass.
// Each source is timed in a phase of its own, as a page runs only one of them: CodeMirror's goes
// through twenty megabytes a pass at 65k lines, and run between the workbench's passes it leaves
// the workbench's structures out of the caches. The first passes warm the code and are not
// counted: the source's code takes about thirty passes to reach the tier it runs at in a page.
//
//   node bench/word_source_bench.mjs [passes] [--per-key] [--warm=N] [--interleaved]
//                                                            (from the repository; no build needed)
//
// --per-key prints the workbench's median time at each key it was asked, over the passes.
// --warm=N  passes not counted before the counted ones (40; each phase has its own).
// --interleaved also times the two sources as this bench once did, both in each pass after two
//           passes not counted, and prints those figures beside.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import { cDocOf } from "./editor_bare_page.mjs";
import { load, median } from "./figures.mjs";

const passes = Number(
  process.argv.slice(2).find((a) => !a.startsWith("--")) ?? 15,
);
const flag = (name) =>
  process.argv.find((a) => a.startsWith(`--${name}=`))?.split("=")[1];
const WARM = Number(flag("warm") ?? 40);
const SIZES = [5_000, 65_000];
// Words as a person types them on a new line at the end: some the file holds, some it does not.
const TYPED =
  "static int counter return function_12 value if x printf total function_ ";

// The two sources and CodeMirror's state, built from the page's own modules.
const webRequire = createRequire(
  new URL("../web/package.json", import.meta.url),
);
const { build } = webRequire("vite");
const folder = await mkdtemp(
  join(
    new URL("../web/node_modules/", import.meta.url).pathname,
    ".tarnwick-bench-words-",
  ),
);
let lib;
try {
  const entry = join(folder, "words.js");
  await writeFile(
    entry,
    `export { EditorState, EditorSelection } from "@codemirror/state";
export { CompletionContext, completeAnyWord } from "@codemirror/autocomplete";
export { documentWords } from "../../src/editor/edit/expandWord.ts";
`,
  );
  const out = await build({
    root: new URL("../web/", import.meta.url).pathname,
    logLevel: "silent",
    configFile: false,
    build: { write: false, lib: { entry, formats: ["es"] }, minify: false },
  });
  const file = join(folder, "built.mjs");
  await writeFile(file, out[0].output[0].code);
  lib = await import(file);
} finally {
  await rm(folder, { recursive: true, force: true }).catch((e) =>
    console.error(e),
  );
}
const { EditorState, CompletionContext, completeAnyWord, documentWords } = lib;

// Types TYPED at the end of `doc`, asking `source` as CodeMirror does; answers ms a key spent in it.
function typePass(state, source, perKey = null) {
  let active = null;
  let spent = 0;
  for (const ch of TYPED) {
    const pos = state.selection.main.head;
    state = state.update({
      changes: { from: pos, insert: ch },
      selection: { anchor: pos + 1 },
    }).state;
    const head = pos + 1;
    if (!/[\p{L}\p{N}_$]/u.test(ch)) {
      active = null;
      continue;
    }
    const typed = active && state.sliceDoc(active.from, head);
    if (active && active.validFor && active.validFor.test(typed)) continue;
    const start = performance.now();
    const answer = source(new CompletionContext(state, head, false));
    spent += performance.now() - start;
    perKey?.push([ch, performance.now() - start]);
    active = answer ?? null;
  }
  return spent / TYPED.length;
}

const states = Object.fromEntries(
  SIZES.map((n) => {
    const text = `${cDocOf(n)}\n`;
    return [
      n,
      EditorState.create({ doc: text, selection: { anchor: text.length } }),
    ];
  }),
);
const sources = () => ({
  workbench: documentWords(() => false).source,
  codemirror: completeAnyWord,
});
// With --per-key, the workbench's time at each key asked, pass by pass.
const perKey = process.argv.includes("--per-key");
const keyTimes = Object.fromEntries(SIZES.map((n) => [n, []]));

// Times `names` over `warm` passes not counted and `passes` counted, the sizes alternated pass by
// pass, each name asked in turn within a pass; answers each name and size's times, ms a key. One
// source of each kind a size, kept across passes as an editor keeps it across keys.
function measure(names, warm, keys) {
  const kept = Object.fromEntries(SIZES.map((n) => [n, sources()]));
  const times = {};
  for (let p = -warm; p < passes; p++)
    for (const n of p % 2 ? SIZES : [...SIZES].reverse())
      for (const name of names) {
        const each = keys && name === "workbench" && p >= 0 ? [] : null;
        const ms = typePass(states[n], kept[n][name], each);
        if (each) keys[n].push(each);
        if (p >= 0) (times[`${name} ${n}`] ??= []).push(ms);
      }
  return times;
}

const medians = (times) =>
  Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
const report = (label, m, counted) => {
  for (const [k, v] of Object.entries(m))
    console.log(
      `${label}${k.padEnd(18)} ${(v * 1000).toFixed(1)} us a key (median of ${counted})`,
    );
  const [small, big] = SIZES;
  console.log(
    `${label}workbench ${big}/${small} lines: ${(m[`workbench ${big}`] / m[`workbench ${small}`]).toFixed(2)}x (target <= 1.2x); ` +
      `CodeMirror's ${(m[`codemirror ${big}`] / m[`codemirror ${small}`]).toFixed(2)}x`,
  );
  console.log(
    `${label}workbench / CodeMirror at ${big}: ${(m[`workbench ${big}`] / m[`codemirror ${big}`]).toFixed(2)}x, at ${small}: ${(m[`workbench ${small}`] / m[`codemirror ${small}`]).toFixed(2)}x`,
  );
};

console.log(`load before: ${load()}`);
// Each source in a phase of its own.
const m = medians({
  ...measure(["workbench"], WARM, perKey ? keyTimes : null),
  ...measure(["codemirror"], WARM, null),
});
report("", m, passes);
// As the bench once measured: both sources in each pass, two passes not counted.
if (process.argv.includes("--interleaved"))
  report(
    "interleaved: ",
    medians(measure(["workbench", "codemirror"], 2, null)),
    passes,
  );
console.log(`warm passes: ${WARM}; load after: ${load()}`);
// With --per-key, the workbench's median time at each key it was asked, in microseconds.
if (perKey)
  for (const n of SIZES) {
    const passes = keyTimes[n];
    const keys = passes[0].map(
      ([c], i) =>
        `${c}:${(median(passes.map((ks) => ks[i][1])) * 1000).toFixed(0)}`,
    );
    console.log(`${n}: ${keys.join(" ")}`);
  }
