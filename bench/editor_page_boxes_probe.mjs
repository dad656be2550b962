// What the page around the workbench's editor adds to a key's paint and layerization, told box by
// box: the workbench as the typing benchmark sets it up (the C file open, clangd ready, the thread's
// agent up), its boxes that give the paint tree a node of their own or start a stacking context
// listed (page_boxes.mjs), then, with --css=NAME:RULES (more than once), rounds of traced keys as it
// is and under each scratch sheet in turn, each variant's thread time a key in Layerize, Paint,
// Pre-paint, Commit, style, layout and hit tests and their counts, the means printed at the end.
// Thread time, not wall time: it scatters less with the machine's load. --shot=PREFIX writes a
// screenshot of each variant at rest.
//
//   node bench/editor_page_boxes_probe.mjs [keys] [--rounds=N] [--css=NAME:RULES...] [--shot=PREFIX]
//     [--pointer=X,Y]
//   (from the repository, after scripts/build; TARNWICK_BIN picks another tarnwick)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";
import { typingWorkbench } from "./editor_bare_page.mjs";
import { benchArgs, FRAME_ARGS } from "./key_paint_probe.mjs";
import { layerCommands } from "./layer_tree.mjs";
import { mainThread, tracePage } from "./trace_phases.mjs";
import {
  boxesInPage,
  editorLayerChain,
  fibersAbove,
  printBoxes,
} from "./page_boxes.mjs";

const keys = Number(benchArgs()[0] ?? 60);
const rounds = Number(
  process.argv.find((a) => a.startsWith("--rounds="))?.slice(9) ?? 3,
);
const shot = process.argv.find((a) => a.startsWith("--shot="))?.slice(7);
// --pointer=X,Y: the pointer is moved there before each round's keys (else it stays where the click
// that placed the caret left it, over the editor's text).
const pointer = process.argv
  .find((a) => a.startsWith("--pointer="))
  ?.slice(10)
  .split(",")
  .map(Number);
const sheets = process.argv
  .filter((a) => a.startsWith("--css="))
  .map((a) => {
    const [name, ...rules] = a.slice("--css=".length).split(":");
    return [name, rules.join(":")];
  });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ROWS = {
  Layerize: 0,
  Paint: 0,
  PrePaint: 0,
  Commit: 0,
  UpdateLayoutTree: 0,
  Layout: 0,
  HitTest: 0,
};

// Types `keys` keys under a trace; answers each row's thread ms a key and count a key.
async function tracedKeys(page) {
  const { events, frame } = await tracePage(
    page,
    () => page.keyboard.type("k".repeat(keys), { delay: 25 }),
    ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel"],
  );
  const out = {};
  for (const name of Object.keys(ROWS)) out[name] = { ms: 0, n: 0 };
  let busy = 0;
  let end = 0;
  const ends = new Map();
  for (const e of mainThread(events, frame)
    .filter((x) => x.ph === "X")
    .sort((a, b) => a.ts - b.ts)) {
    if (e.ts >= end) {
      busy += (e.tdur ?? e.dur ?? 0) / 1000;
      end = e.ts + (e.dur ?? 0);
    }
    // An event nested in one of its own name counts once.
    if (e.name in ROWS && e.ts >= (ends.get(e.name) ?? 0)) {
      out[e.name].ms += (e.tdur ?? e.dur ?? 0) / 1000 / keys;
      out[e.name].n += 1 / keys;
      ends.set(e.name, e.ts + (e.dur ?? 0));
    }
  }
  out.busy = { ms: busy / keys, n: 0 };
  return out;
}

const server = await startServer();
const browser = await startBrowser({ args: FRAME_ARGS });
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-boxes-"));
try {
  const page = await typingWorkbench(
    browser.context,
    server,
    work,
    "bench-boxes",
  );
  printBoxes("workbench", await page.evaluate(boxesInPage));
  console.log(
    "the boxes each layer above the editor's text paints itself, from the text up:",
  );
  for (const typing of [false, true]) {
    if (typing) console.log("  while keys go in:");
    await page.evaluate((on) => {
      if (on) document.documentElement.dataset.typing = "";
      else delete document.documentElement.dataset.typing;
    }, typing);
    for (const { layer, own, boxes } of await page.evaluate(
      editorLayerChain,
      ".editor-area .cm-content",
    ))
      console.log(
        `  ${own}  ${layer}${own < 100 ? `: ${boxes.join(" ")}` : ""}`,
      );
  }
  const fibers = await page.evaluate(fibersAbove, ".editor-area .cm-content");
  console.log(
    `React's fibers above the editor: ${fibers.depth}, ${fibers.hosts} of them elements; ${fibers.kinds.map(([k, n]) => `${k} ${n}`).join(", ")}`,
  );
  console.log(`  ${fibers.names.join(" < ")}`);
  const variants = [["as it is", null], ...sheets];
  const figures = new Map(variants.map(([name]) => [name, []]));
  const setSheet = (css) =>
    page.evaluate((rules) => {
      document.getElementById("probe-sheet")?.remove();
      if (!rules) return;
      const sheet = document.createElement("style");
      sheet.id = "probe-sheet";
      sheet.textContent = rules;
      document.head.append(sheet);
    }, css);
  const onPage = await page.context().newCDPSession(page);
  const cdpOn = (method, fn) => {
    onPage.on(method, fn);
    return () => onPage.off(method, fn);
  };
  for (const [name, rules] of variants) {
    await setSheet(rules);
    await sleep(300);
    const drawn = await layerCommands({
      send: (m, p) => onPage.send(m, p),
      on: cdpOn,
    });
    console.log(`${name}: the drawing layers' commands`);
    for (const l of drawn)
      console.log(
        `  ${Math.round(l.width)}x${Math.round(l.height)}: ${[...l.commands]
          .sort((a, b) => b[1] - a[1])
          .map(([k, n]) => `${k} ${n}`)
          .join(", ")}`,
      );
  }
  await onPage.detach();
  if (shot)
    for (const [name, rules] of variants) {
      await setSheet(rules);
      await sleep(500);
      await page.screenshot({
        path: `${shot}-${name.replace(/\W+/g, "_")}.png`,
      });
    }
  for (let r = 0; r < (sheets.length ? rounds : 0); r++)
    for (const [name, rules] of variants) {
      await setSheet(rules);
      if (pointer) await page.mouse.move(pointer[0], pointer[1]);
      await sleep(1000);
      figures.get(name).push(await tracedKeys(page));
      for (const key of ["Shift+Home", "Backspace"])
        await page.keyboard.press(key);
      await sleep(800);
    }
  await setSheet(null);
  if (sheets.length) {
    console.log(
      `${keys} keys a round, ${rounds} rounds; thread ms a key (times a key), mean of the rounds:`,
    );
    for (const [name, runs] of figures) {
      const mean = (row, f) =>
        runs.reduce((a, x) => a + x[row][f], 0) / runs.length;
      console.log(
        `  ${name}: ${["busy", ...Object.keys(ROWS)]
          .map(
            (row) =>
              `${row} ${mean(row, "ms").toFixed(3)}${row === "busy" ? "" : ` (${mean(row, "n").toFixed(1)})`}`,
          )
          .join(", ")}`,
      );
      console.log(
        `    Layerize by round: ${runs.map((x) => x.Layerize.ms.toFixed(3)).join(" ")}; Paint: ${runs.map((x) => x.Paint.ms.toFixed(3)).join(" ")}`,
      );
    }
  }
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
