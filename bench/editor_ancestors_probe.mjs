// The boxes the editor's view walks up from its content at each measure (CodeMirror's visible
// range: each ancestor's computed style and scroll sizes, and the box of each one whose content
// overflows it and is not `overflow: visible`), in the workbench as the typing benchmark sets it
// up; then, over `keys` typed keys, how often a key reads each of these.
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
