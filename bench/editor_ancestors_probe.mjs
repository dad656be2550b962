// The boxes the editor's view walks up from its content at each measure (CodeMirror's visible
// range: each ancestor's computed style and scroll sizes, and the box of each one whose content
// overflows it and is not `overflow: visible`), in the workbench as the typing benchmark sets it
// up; what one such walk costs with the layout clean (from each ancestor up), and each of its reads
// alone at a box of the frame and at the view's scroller; then, over `keys` typed keys, how often a
// key reads each of these.
//
//   node bench/editor_ancestors_probe.mjs [keys]
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";
import { typingWorkbench } from "./editor_bare_page.mjs";
import { benchArgs, FRAME_ARGS } from "./key_paint_probe.mjs";

const keys = Number(benchArgs()[0] ?? 60);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function ancestors() {
  const dom = document.querySelector(".editor-area .cm-content");
  const rows = [];
  for (let p = dom.parentNode; p && p !== document.body;) {
    const s = getComputedStyle(p);
    rows.push({
      box: `${p.tagName.toLowerCase()}${p.id ? `#${p.id}` : ""}.${[...p.classList].join(".")}`,
      overflowsY:
        p.scrollHeight > p.clientHeight
          ? `${p.scrollHeight}>${p.clientHeight}`
          : "",
      overflowsX:
        p.scrollWidth > p.clientWidth
          ? `${p.scrollWidth}>${p.clientWidth}`
          : "",
      overflow: s.overflow,
      position: s.position,
    });
    p =
      s.position === "absolute" || s.position === "fixed"
        ? p.offsetParent
        : p.parentNode;
  }
  return rows;
}

// Counts the page's calls of these reads while `n` keys go in.
function countReads() {
  const counts = (window.__reads = {});
  const wrap = (proto, name, getter) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    const orig = getter ? d.get : d.value;
    const f = function (...a) {
      counts[name] = (counts[name] ?? 0) + 1;
      return orig.apply(this, a);
    };
    Object.defineProperty(
      proto,
      name,
      getter ? { ...d, get: f } : { ...d, value: f },
    );
  };
  wrap(Element.prototype, "scrollHeight", true);
  wrap(Element.prototype, "scrollWidth", true);
  wrap(Element.prototype, "clientHeight", true);
  wrap(Element.prototype, "getBoundingClientRect", false);
  wrap(window, "getComputedStyle", false);
}

const server = await startServer();
const browser = await startBrowser({ args: FRAME_ARGS });
// Notes where each listener for a key's events on the window or the document was added.
await browser.context.addInitScript(() => {
  const added = (window.__keyListeners = []);
  const add = EventTarget.prototype.addEventListener;
  EventTarget.prototype.addEventListener = function (type, fn, options) {
    if ((this === window || this === document) && /^key/.test(type)) {
      const frames = (new Error().stack ?? "").split("\n").slice(2, 4);
      added.push({
        target: this === window ? "window" : "document",
        type,
        capture: options === true || !!options?.capture,
        at: frames
          .map((f) =>
            f
              .trim()
              .replace(/^at /, "")
              .replace(/https?:\/\/[^/]+\//, ""),
          )
          .join(" < "),
      });
    }
    return add.call(this, type, fn, options);
  };
});
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-ancestors-"));
try {
  const page = await typingWorkbench(
    browser.context,
    server,
    work,
    "bench-ancestors",
  );
  const rows = await page.evaluate(ancestors);
  console.log(`${rows.length} ancestors walked from the editor's content:`);
  for (const r of rows)
    console.log(
      `  ${r.box}  ${r.position}  overflow ${r.overflow}${r.overflowsY ? `  taller ${r.overflowsY}` : ""}${r.overflowsX ? `  wider ${r.overflowsX}` : ""}`,
    );
  const dispatchCost = () =>
    page.evaluate(() => {
      const target = document.querySelector(".editor-area .cm-line");
      const out = {};
      for (const type of ["keyup", "keypress", "textInput", "input"]) {
        const make = () =>
          type.startsWith("key")
            ? new KeyboardEvent(type, {
                bubbles: true,
                key: "F24",
                code: "F24",
              })
            : new Event(type, { bubbles: true });
        const t0 = performance.now();
        for (let i = 0; i < 2000; i++) target.dispatchEvent(make());
        out[type] = ((performance.now() - t0) / 2000) * 1000;
      }
      return out;
    });
  const keydownCost = () =>
    page.evaluate(() => {
      const outside = document.body.appendChild(document.createElement("div"));
      const bare = document.createElement("div");
      const out = {};
      for (const [name, target] of [
        ["in the editor", document.querySelector(".editor-area .cm-line")],
        ["outside the root", outside],
        ["detached", bare],
      ]) {
        const t0 = performance.now();
        for (let i = 0; i < 2000; i++)
          target.dispatchEvent(
            new KeyboardEvent("keydown", {
              bubbles: true,
              key: "k",
              code: "KeyK",
            }),
          );
        out[name] = ((performance.now() - t0) / 2000) * 1000;
      }
      outside.remove();
      return out;
    });
  const fmt = (o) =>
    Object.entries(o)
      .map(([k, v]) => `${k} ${v.toFixed(1)}`)
      .join(", ");
  for (let r = 0; r < 3; r++)
    console.log(`µs a dispatched keydown of "k": ${fmt(await keydownCost())}`);
  for (let r = 0; r < 3; r++) {
    console.log(
      `µs a dispatched event, as it is: ${fmt(await dispatchCost())}`,
    );
    await page.evaluate(() => {
      window.__stop = (e) => e.stopPropagation();
      for (const t of ["keyup", "keypress", "textInput", "input"])
        document
          .querySelector(".workbench-center")
          .addEventListener(t, window.__stop);
    });
    console.log(
      `  stopped at the stage's center: ${fmt(await dispatchCost())}`,
    );
    await page.evaluate(() => {
      for (const t of ["keyup", "keypress", "textInput", "input"])
        document
          .querySelector(".workbench-center")
          .removeEventListener(t, window.__stop);
      for (const t of ["keyup", "keypress", "textInput", "input"])
        document.querySelector(".cm-editor").addEventListener(t, window.__stop);
    });
    console.log(`  stopped at the view: ${fmt(await dispatchCost())}`);
    await page.evaluate(() => {
      for (const t of ["keyup", "keypress", "textInput", "input"])
        document
          .querySelector(".cm-editor")
          .removeEventListener(t, window.__stop);
    });
  }
  // What one visible-range walk costs with the page's layout clean (the reads CodeMirror makes at each
  // ancestor), from the content and from each ancestor up, so each box's share shows.
  const walkCost = () =>
    page.evaluate(() => {
      const walk = (from) => {
        let sum = 0;
        for (let p = from; p && p !== document.body;) {
          const s = getComputedStyle(p);
          if (
            (p.scrollHeight > p.clientHeight ||
              p.scrollWidth > p.clientWidth) &&
            s.overflow !== "visible"
          )
            sum += p.getBoundingClientRect().top;
          p =
            s.position === "absolute" || s.position === "fixed"
              ? p.offsetParent
              : p.parentNode;
        }
        return sum;
      };
      const chain = [];
      for (
        let p = document.querySelector(".editor-area .cm-content").parentNode;
        p && p !== document.body;
        p = p.parentNode
      )
        chain.push(p);
      return chain.map((from) => {
        const t0 = performance.now();
        for (let i = 0; i < 2000; i++) walk(from);
        return ((performance.now() - t0) / 2000) * 1000;
      });
    });
  for (let r = 0; r < 3; r++) {
    const cost = await walkCost();
    console.log(
      `µs a visible-range walk with the layout clean, from the content's parent: ${cost[0].toFixed(2)}; from each ancestor up: ${cost.map((c) => c.toFixed(2)).join(" ")}`,
    );
  }
  // Each of the walk's reads alone, at a box of the frame's (nothing to clip) and at the view's scroller.
  const readCost = () =>
    page.evaluate(() => {
      const reads = {
        getComputedStyle: (p) => getComputedStyle(p),
        "style.overflow": (p, s) => s.overflow,
        "style.position": (p, s) => s.position,
        scrollHeight: (p) => p.scrollHeight,
        clientHeight: (p) => p.clientHeight,
        scrollWidth: (p) => p.scrollWidth,
        clientWidth: (p) => p.clientWidth,
        getBoundingClientRect: (p) => p.getBoundingClientRect(),
      };
      const out = {};
      for (const at of [
        ".tw-row",
        ".frame-body",
        ".editor-area .cm-scroller",
      ]) {
        const p = document.querySelector(at);
        const s = getComputedStyle(p);
        out[at] = Object.entries(reads).map(([name, read]) => {
          const t0 = performance.now();
          for (let i = 0; i < 5000; i++) read(p, s);
          return `${name} ${(((performance.now() - t0) / 5000) * 1000).toFixed(2)}`;
        });
      }
      return out;
    });
  for (let r = 0; r < 2; r++)
    for (const [at, costs] of Object.entries(await readCost()))
      console.log(`µs a read at ${at}: ${costs.join(", ")}`);
  // The window's and the document's own listeners for a key's events, in the order added.
  for (const { target, type, capture, at } of await page.evaluate(
    () => window.__keyListeners,
  ))
    console.log(`  ${target} ${type} ${capture ? "capture" : "bubble"}: ${at}`);
  await page.evaluate(countReads);
  await page.keyboard.type("k".repeat(keys), { delay: 40 });
  await sleep(500);
  const reads = await page.evaluate(() => window.__reads);
  console.log(
    `reads a key over ${keys} keys: ${Object.entries(reads)
      .map(([k, n]) => `${k} ${(n / keys).toFixed(1)}`)
      .join(", ")}`,
  );
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
