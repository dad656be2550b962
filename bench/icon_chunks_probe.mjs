// What an icon costs a key's layerization, drawn each way the page could draw it: a blank page with a
// line of text to type into and N 16 px icons around it, as inline <svg> (the page's way: each SVG
// root a paint chunk with a transform node and a clip of its own), as a box masked by the same
// drawing from a data URL and filled with the text colour, as an <img> of it, or none. Rounds of
// traced keys, the variants alternated; thread ms a key in Layerize, Paint and Pre-paint.
//
//   node bench/icon_chunks_probe.mjs [keys] [--icons=N] [--rounds=N]
import { startBrowser } from "../web/e2e/harness.mjs";
import { mainThread, tracePage } from "./trace_phases.mjs";

const args = process.argv.slice(2).filter((a) => !a.startsWith("--"));
const keys = Number(args[0] ?? 60);
const opt = (name, d) =>
  Number(
    process.argv.find((a) => a.startsWith(`--${name}=`))?.split("=")[1] ?? d,
  );
const icons = opt("icons", 55);
const rounds = opt("rounds", 3);

const PATH = "M8 2l6.5 11.5h-13zM8 6.5v3M8 11.5v.25";
const SVG = `<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' fill='none' stroke='black' stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round'><path d='${PATH}'/></svg>`;
const URL = `url("data:image/svg+xml,${encodeURIComponent(SVG)}")`;
const ICON = {
  svg: `<svg class="i" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><path d="${PATH}"/></svg>`,
  mask: `<span class="i m"></span>`,
  img: `<img class="i" alt="" src='data:image/svg+xml,${encodeURIComponent(SVG)}'>`,
  none: `<span class="i"></span>`,
};

function html(kind) {
  const row = Array.from(
    { length: icons },
    () => `<button>${ICON[kind]}</button>`,
  ).join("");
  return `<!doctype html><style>
    body { font: 13px sans-serif; color: #445; margin: 0; }
    .bar { display: flex; flex-wrap: wrap; gap: 2px; padding: 4px; }
    button { display: inline-flex; border: 0; padding: 2px; background: none; color: inherit; }
    .i { width: 16px; height: 16px; display: inline-block; vertical-align: middle; }
    .m { background-color: currentColor; -webkit-mask: ${URL} center / contain no-repeat; mask: ${URL} center / contain no-repeat; }
    #ed { white-space: pre; padding: 8px; outline: none; font: 13px monospace; }
  </style><div class="bar">${row}</div><div id="ed" contenteditable>int x = 1;</div>`;
}

const ROWS = ["Layerize", "Paint", "PrePaint"];
async function measure(page) {
  await page.click("#ed");
  await page.keyboard.press("End");
  const { events, frame } = await tracePage(
    page,
    () => page.keyboard.type("k".repeat(keys), { delay: 25 }),
    ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel"],
  );
  const out = Object.fromEntries(ROWS.map((r) => [r, 0]));
  for (const e of mainThread(events, frame))
    if (e.ph === "X" && ROWS.includes(e.name))
      out[e.name] += (e.tdur ?? e.dur) / 1000;
  for (const r of ROWS) out[r] /= keys;
  return out;
}

const { context, stop } = await startBrowser();
const kinds = Object.keys(ICON);
const sums = Object.fromEntries(kinds.map((k) => [k, []]));
try {
  const page = await context.newPage();
  for (let r = 0; r < rounds; r++)
    for (const kind of kinds) {
      await page.setContent(html(kind));
      sums[kind].push(await measure(page));
    }
} finally {
  await stop();
}
const med = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
console.log(
  `${icons} icons, ${keys} keys, ${rounds} rounds: median thread ms a key`,
);
for (const kind of kinds)
  console.log(
    kind.padEnd(5),
    ROWS.map((r) => `${r} ${med(sums[kind].map((s) => s[r])).toFixed(3)}`).join(
      "  ",
    ),
  );
