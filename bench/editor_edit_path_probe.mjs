// What one typed key sets going between the workbench's C editor and the back end, counted over the
// keys typed into the typing benchmarks' 5,000-line C file (clangd on): the messages the page posts
// (to its workers, on its own ports, to other windows) with their sizes, the requests the page sends
// itself, the events the back end's stream brings back by name, the view's updates and the
// transactions they carry (by what each holds: a change, a selection, effects, and who dispatched it),
// and the timers and frames asked for. Counts, not times: they do not scatter with the machine's load.
//
//   node bench/editor_edit_path_probe.mjs [keys]   (from the repository, after scripts/build; TARNWICK_BIN picks another tarnwick)
import { rm } from "node:fs/promises";
import { startServer } from "../web/e2e/harness.mjs";
import { editorWindow } from "../web/e2e/editor-fixture.mjs";
import { cDoc, openBigCToType } from "./editor_bare_page.mjs";
import { benchArgs } from "./key_paint_probe.mjs";

const keys = Number(benchArgs()[0] ?? 100);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Installed in the page for the keys alone: each wrapper counts and calls through; `stop` puts the
// page's own functions back and answers the counts.
const WATCH = () => {
  const counts = {};
  const bump = (name, by = 1) => (counts[name] = (counts[name] ?? 0) + by);
  const undo = [];
  const wrap = (owner, name, make) => {
    const was = owner[name];
    owner[name] = make(was);
    undo.push(() => (owner[name] = was));
  };
  const size = (m) => {
    try {
      return JSON.stringify(m)?.length ?? 0;
    } catch {
      return 0;
    }
  };
  performance.setResourceTimingBufferSize(1e6);
  // Who asked: the caller's frame (a script's file, line and column).
  const caller = () => {
    const lines = new Error().stack.split("\n");
    const at =
      lines
        .slice(3)
        .find(
          (l) => !l.includes("__puppeteer") && !l.includes("<anonymous>"),
        ) ?? "";
    return at
      .replace(/^\s*at\s+/, "")
      .replace(/https?:\/\/[^/]+/, "")
      .slice(0, 90);
  };
  for (const [kind, proto] of [
    ["worker", Worker.prototype],
    ["port", MessagePort.prototype],
  ])
    wrap(
      proto,
      "postMessage",
      (was) =>
        function (message, ...rest) {
          bump(`post ${kind}`);
          bump(`post ${kind} bytes`, size(message));
          return was.call(this, message, ...rest);
        },
    );
  // Counted, and for timers and frames also by who asked.
  for (const [owner, name, by] of [
    [window, "postMessage", false],
    [globalThis, "setTimeout", true],
    [globalThis, "clearTimeout", false],
    [globalThis, "requestAnimationFrame", true],
  ])
    wrap(
      owner,
      name,
      (was) =>
        function (...args) {
          bump(name === "postMessage" ? "post window" : name);
          if (by) bump(`  ${name} from ${caller()}`);
          return was.apply(this, args);
        },
    );
  // The event stream's frames are decoded one by one (frames.ts); an event's name leads its JSON.
  wrap(
    TextDecoder.prototype,
    "decode",
    (was) =>
      function (...args) {
        const text = was.apply(this, args);
        const m = /^\{"event":"([^"]+)"/.exec(text);
        if (m) bump(`event ${m[1]}`);
        else if (/^\{"id":/.test(text)) bump("channel message");
        return text;
      },
  );
  const view = document.querySelector(".editor-area .cm-content").cmTile.root
    .view;
  const update = view.update;
  view.update = function (transactions) {
    bump("view update");
    for (const tr of transactions) {
      const what = [
        tr.docChanged ? "change" : null,
        tr.selection ? "selection" : null,
        tr.effects.length ? `${tr.effects.length} effects` : null,
        // The user event is the one annotation whose value is a string.
        tr.annotations?.find((a) => typeof a.value === "string")?.value ?? null,
      ].filter(Boolean);
      bump(`transaction ${what.join(", ") || "empty"}`);
    }
    return update.call(this, transactions);
  };
  undo.push(() => delete view.update);
  // The page's own requests by the browser's resource timing: its `fetch` wrapped would send the
  // edits from the page instead of its worker. The worker's requests are its posts.
  const before = performance.getEntriesByType("resource").length;
  window.__editPath = () => {
    for (const u of undo.reverse()) u();
    for (const e of performance.getEntriesByType("resource").slice(before))
      if (e.name.includes("/__ipc/"))
        bump(`page request ${new URL(e.name).pathname}`);
    return counts;
  };
};

const server = await startServer();
const { browser, page, work, tree } = await editorWindow(server, {
  id: "bench-edit-path",
  files: { "big.c": cDoc },
  timeoutMs: 60_000,
});
try {
  await openBigCToType(page, tree);
  await sleep(3000);
  await page.evaluate(WATCH);
  await page.keyboard.type("k".repeat(keys), { delay: 25 });
  // What the last keys set going comes back first.
  await sleep(1500);
  const counts = await page.evaluate(() => window.__editPath());
  console.log(
    `${keys} keys typed into the workbench's C editor (25 ms apart, then 1.5 s), a key:`,
  );
  for (const [name, n] of Object.entries(counts).sort(([a], [b]) =>
    a.localeCompare(b),
  ))
    console.log(
      `  ${(n / keys).toFixed(name.endsWith("bytes") ? 0 : 2).padStart(8)}  ${name}`,
    );
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
