// Where the workbench's editor sits and what typing into it does around the text, beside the bare
// CodeMirror page (typed into under Playwright, so no figure for the target): the editor's ancestors
// up to the body (overflow, position, whether each can scroll) and the time of CodeMirror's walk up
// them, the scroll events a key, the view's measures a key and the measure cycles they run in, with
// who asked for each measure, what the page changed while typing, and React's commits and the
// components they rendered. For telling what the workbench adds to a key beside the bare page.
//   node bench/editor_scroll_probe.mjs [keys]   (after scripts/build; TARNWICK_BIN picks another tarnwick)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";
import { editorWindowIn } from "../web/e2e/editor-fixture.mjs";
import { benchArgs } from "./key_paint_probe.mjs";
import { cDoc, openBareToType, openBigCToType } from "./editor_bare_page.mjs";

const keys = Number(benchArgs()[0] ?? 200);

// In the page: the ancestors of `selector`'s editor and a listener counting scroll events.
const INSPECT = (selector) => {
  const editor = document.querySelector(selector).closest(".cm-editor");
  const rows = [];
  for (let e = editor; e && e !== document.body; e = e.parentElement) {
    const s = getComputedStyle(e);
    rows.push({
      el: `${e.tagName.toLowerCase()}${e.className && typeof e.className === "string" ? "." + e.className.trim().split(/\s+/).join(".") : ""}`,
      overflow: s.overflow,
      position: s.position,
      contain: s.contain,
      scrolls: e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth,
    });
  }
  window.__scrolls = new Map();
  document.addEventListener(
    "scroll",
    (ev) => {
      const t = ev.target;
      const name =
        t === document
          ? "document"
          : `${t.tagName?.toLowerCase()}.${String(t.className).split(" ")[0]}`;
      const was = window.__scrolls.get(name) ?? {
        n: 0,
        lefts: new Set(),
        tops: new Set(),
      };
      was.n++;
      was.lefts.add(t.scrollLeft);
      was.tops.add(t.scrollTop);
      window.__scrolls.set(name, was);
    },
    true,
  );
  return rows;
};
const SCROLLS = () =>
  [...window.__scrolls].map(
    ([k, v]) =>
      `${k}: ${v.n} events, ${v.lefts.size} lefts, ${v.tops.size} tops`,
  );
// CodeMirror's walk as it reads each ancestor, timed: a clean layout, and after a text change.
const WALK = (selector) => {
  const dom = document
    .querySelector(selector)
    .closest(".cm-editor")
    .querySelector(".cm-content");
  const walk = () => {
    let n = 0;
    for (let parent = dom.parentNode; parent && parent != document.body;) {
      if (parent.nodeType == 1) {
        const elt = parent;
        const style = window.getComputedStyle(elt);
        if (
          (elt.scrollHeight > elt.clientHeight ||
            elt.scrollWidth > elt.clientWidth) &&
          style.overflow != "visible"
        )
          elt.getBoundingClientRect();
        n++;
        parent =
          style.position == "absolute" || style.position == "fixed"
            ? elt.offsetParent
            : elt.parentNode;
      } else break;
    }
    return n;
  };
  let t = performance.now();
  let n = 0;
  for (let i = 0; i < 1000; i++) n = walk();
  const clean = (performance.now() - t) / 1000;
  return { ancestors: n, cleanMs: clean };
};

// Installed before the page's scripts: React's commits counted, with the components that rendered in
// each (a fiber that performed work), through the hook React's developer tools use.
const COMMITS = () => {
  window.__commits = { n: 0, names: new Map() };
  const nameOf = (f) =>
    typeof f.type === "function"
      ? f.type.displayName || f.type.name || "anonymous"
      : null;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(renderer) {
      this.renderers.set(1, renderer);
      return 1;
    },
    checkDCE() {},
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    onCommitFiberRoot(_id, root) {
      if (!window.__counting) return;
      window.__commits.n++;
      const stack = [root.current];
      while (stack.length) {
        const f = stack.pop();
        const name = nameOf(f);
        if (name && f.alternate && f.flags & 1)
          window.__commits.names.set(
            name,
            (window.__commits.names.get(name) ?? 0) + 1,
          );
        if (f.child) stack.push(f.child);
        if (f.sibling) stack.push(f.sibling);
      }
    },
  };
};

const server = await startServer();
const { context, stop } = await startBrowser();
await context.addInitScript(COMMITS);
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-scroll-"));
try {
  const { page, tree } = await editorWindowIn(context, server, work, {
    id: "bench-scroll",
    files: { "big.c": cDoc },
    timeoutMs: 60_000,
  });
  await openBigCToType(page, tree);

  const bare = await openBareToType(context);

  for (const [name, p, sel] of [
    ["workbench", page, ".editor-area .cm-content"],
    ["bare", bare, ".cm-content"],
  ]) {
    await p.bringToFront();
    const rows = await p.evaluate(INSPECT, sel);
    console.log(`${name}: ${rows.length} ancestors from the editor up`);
    for (const r of rows)
      console.log(
        `  ${r.el}  overflow ${r.overflow}, ${r.position}${r.contain !== "none" ? `, contain ${r.contain}` : ""}${r.scrolls ? ", scrolls" : ""}`,
      );
    console.log(`  walk: ${JSON.stringify(await p.evaluate(WALK, sel))}`);
    await p.evaluate(() => {
      window.__counting = true;
      // CodeMirror's measure of the view begins with the content's computed style: one a measure.
      window.__measures = 0;
      // The view's measure cycles, and who asked for one, by the start of the read it asked with.
      const view = document.querySelector(".cm-editor .cm-content").cmTile?.root
        ?.view;
      window.__cycles = 0;
      window.__asks = new Map();
      if (view) {
        const measure = view.measure.bind(view);
        view.measure = (...a) => {
          window.__cycles++;
          return measure(...a);
        };
        const ask = view.requestMeasure.bind(view);
        view.requestMeasure = (req) => {
          const k = req
            ? String(req.read).replace(/\s+/g, " ").slice(0, 90)
            : "(none)";
          window.__asks.set(k, (window.__asks.get(k) ?? 0) + 1);
          return ask(req);
        };
      }
      const computed = window.getComputedStyle;
      window.getComputedStyle = function (el, ...rest) {
        if (el?.classList?.contains("cm-content")) window.__measures++;
        return computed.call(this, el, ...rest);
      };
      // What the page changes while typing, outside the text's lines: by element and kind.
      window.__mutations = new Map();
      const where = (n) => {
        const e = n.nodeType === 1 ? n : n.parentElement;
        const inLine = e?.closest(".cm-line");
        const el = inLine ?? e;
        return `${inLine ? "in .cm-line: " : ""}${el?.tagName?.toLowerCase()}.${String(
          el?.className ?? "",
        )
          .split(" ")
          .slice(0, 2)
          .join(".")}`;
      };
      window.__observer = new MutationObserver((records) => {
        for (const r of records) {
          const k = `${where(r.target)} ${r.type}${r.attributeName ? ` ${r.attributeName}` : ""}`;
          window.__mutations.set(k, (window.__mutations.get(k) ?? 0) + 1);
        }
      });
      window.__observer.observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
    });
    await p.keyboard.type("k".repeat(keys), { delay: 25 });
    for (const l of await p.evaluate(SCROLLS))
      console.log(`  ${l} (${keys} keys)`);
    const commits = await p.evaluate(() => {
      window.__counting = false;
      return {
        n: window.__commits?.n ?? 0,
        names: [...(window.__commits?.names ?? [])]
          .sort((a, b) => b[1] - a[1])
          .slice(0, 25),
      };
    });
    const mutations = await p.evaluate(() => {
      window.__observer.disconnect();
      return [...window.__mutations].sort((a, b) => b[1] - a[1]).slice(0, 40);
    });
    console.log(
      `  measures of the view: ${((await p.evaluate(() => window.__measures)) / keys).toFixed(2)} a key, in ${((await p.evaluate(() => window.__cycles)) / keys).toFixed(2)} measure cycles a key`,
    );
    for (const [k, v] of await p.evaluate(() =>
      [...window.__asks].sort((a, b) => b[1] - a[1]).slice(0, 15),
    ))
      console.log(`    ${(v / keys).toFixed(2)} a key asked by ${k}`);
    console.log(`  changed while typing (${keys} keys):`);
    for (const [k, v] of mutations) console.log(`    ${v}  ${k}`);
    console.log(
      `  React commits: ${commits.n} (${keys} keys); rendered: ${commits.names.map(([k, v]) => `${k} ${v}`).join(", ")}`,
    );
    await p.keyboard.press("Shift+Home");
    await p.keyboard.press("Backspace");
  }
} finally {
  await stop();
  await server.stop?.();
  await rm(work, { recursive: true, force: true });
}
