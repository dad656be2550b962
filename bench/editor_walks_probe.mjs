// How many times a key CodeMirror's view walks up from its content (its visible range in each pass of
// its measure loop, and its scroll into view), in the workbench as the typing benchmark sets it up and
// in the stock page: a walk reads the scroller's computed style once, so the reads of it are counted,
// each by the code that asked for it (the stack's first frames), and the view's measure requests a
// key by who asked for them.
//
//   node bench/editor_walks_probe.mjs [keys]
//   (from the repository, after scripts/build; TARNWICK_BIN picks another tarnwick)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";
import { openBareToType, typingWorkbench } from "./editor_bare_page.mjs";
import { benchArgs, FRAME_ARGS } from "./key_paint_probe.mjs";

const keys = Number(benchArgs()[0] ?? 60);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Counts, by the calling frames, the computed-style reads of the scroller and the animation frames
// asked for, until `window.__walks.stop()`.
function countWalks(selector) {
  const scroller = document.querySelector(selector);
  const walks = new Map();
  const frames = new Map();
  const at = () =>
    (new Error().stack ?? "")
      .split("\n")
      .slice(3, 6)
      .map((f) =>
        f
          .trim()
          .replace(/^at /, "")
          .replace(/\(?https?:\/\/[^/]+\/(assets\/)?/, "")
          .replace(/\)$/, ""),
      )
      .join(" < ");
  const style = window.getComputedStyle;
  const raf = window.requestAnimationFrame;
  window.getComputedStyle = function (el, ...rest) {
    if (el === scroller) walks.set(at(), (walks.get(at()) ?? 0) + 1);
    return style.call(this, el, ...rest);
  };
  window.requestAnimationFrame = function (fn) {
    frames.set(at(), (frames.get(at()) ?? 0) + 1);
    return raf.call(this, fn);
  };
  window.__walks = {
    stop: () => {
      window.getComputedStyle = style;
      window.requestAnimationFrame = raf;
      return { walks: [...walks], frames: [...frames] };
    },
  };
}

async function count(name, page, selector) {
  await page.evaluate(countWalks, selector);
  await page.keyboard.type("k".repeat(keys), { delay: 40 });
  await sleep(500);
  const { walks, frames } = await page.evaluate(() => window.__walks.stop());
  for (const key of ["Shift+Home", "Backspace"]) await page.keyboard.press(key);
  const total = walks.reduce((a, [, n]) => a + n, 0);
  console.log(`${name}: ${(total / keys).toFixed(2)} walks a key`);
  for (const [where, n] of walks.sort((a, b) => b[1] - a[1]).slice(0, 8))
    console.log(`  ${(n / keys).toFixed(2)}  ${where}`);
  console.log(`  animation frames asked a key:`);
  for (const [where, n] of frames.sort((a, b) => b[1] - a[1]).slice(0, 8))
    console.log(`    ${(n / keys).toFixed(2)}  ${where}`);
}

const server = await startServer();
const browser = await startBrowser({ args: FRAME_ARGS });
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-walks-"));
try {
  const page = await typingWorkbench(
    browser.context,
    server,
    work,
    "bench-walks",
  );
  const stock = await openBareToType(browser.context, { stock: true });
  for (let r = 0; r < 2; r++) {
    await page.bringToFront();
    await count("workbench", page, ".editor-area .cm-scroller");
    await stock.bringToFront();
    await count("stock page", stock, ".cm-scroller");
  }
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
