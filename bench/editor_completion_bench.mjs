// Completion in chromium (playwright-core) against a real `tarnwick --serve` with Debian's clangd on
// a small C++ project: the time from the "." keystroke to the painted list of members, beside the
// bare `lsp_completion` invoke for the same position from the same page (the ratio printed; the
// target is at most 1.2x plus one frame). Two bare figures: the typed keystroke's own request (the
// server answers a document it has just been told of; the request is sent with the edit, so it holds
// the edit's way to the server too) and the invoke repeated on the unchanged document. The "." is typed on a document whose edits were answered, as a person types it after a
// pause; a second series types it right after the keys before it, while their edit is still out.
//
//   node bench/editor_completion_bench.mjs [runs]      (from the repository, after scripts/build)
import { startServer } from "../web/e2e/harness.mjs";
import { quantile } from "./key_paint_probe.mjs";
import { editorWindow, goToFile, until } from "../web/e2e/editor-fixture.mjs";
import { writeCompileCommands } from "./editor_bare_page.mjs";

const runs = Number(process.argv[2] ?? 20);
const MAIN =
  "struct Point {\n  int x;\n  int y;\n};\n\nint main() {\n  Point p{1, 2};\n  \n  return 0;\n}\n";

const server = await startServer();
const { browser, page, tree } = await editorWindow(server, {
  id: "bench-completion",
  files: { "main.cpp": MAIN },
  timeoutMs: 60_000,
});
try {
  await writeCompileCommands(tree, "main.cpp", "c++", ["-std=c++17"]);
  let asked = null;
  const ownRequests = [];
  const isDot = (r) => {
    if (!r.url().includes("/__ipc/invoke")) return null;
    const body = JSON.parse(r.postData() ?? "{}");
    return body.cmd === "lsp_completion" && body.args.trigger === "."
      ? body.args
      : null;
  };
  page.on("request", (r) => (asked = isDot(r) ?? asked));
  page.on("requestfinished", (r) => {
    if (isDot(r)) ownRequests.push(r.timing().responseEnd);
  });
  await goToFile(page, "main.cpp", { timeoutMs: 60_000 });
  await until(
    async () =>
      /Ready/.test((await page.locator(".lsp-status").textContent()) ?? ""),
    "clangd",
    120_000,
  );
  const editor = page.getByRole("textbox", {
    name: /^Editor for .*main\.cpp$/,
  });
  await editor.locator(".cm-line").nth(7).click();
  await page.keyboard.press("End");
  await page.keyboard.type("p");
  // The list is painted: the members are in the DOM at a frame. Beside it, where the time goes:
  // each invoke the page sends after the keystroke (its command, when sent and answered) and when the
  // list's members entered the DOM, all from the keystroke; and the edits not yet answered.
  await page.evaluate(() => {
    window.__painted = null;
    window.__marks = null;
    window.__editsOut = 0;
    const real = window.fetch.bind(window);
    window.fetch = async (url, init) => {
      if (!String(url).includes("/__ipc/invoke")) return real(url, init);
      const marks = window.__marks;
      const cmd = JSON.parse(init.body).cmd;
      const sent = marks ? performance.now() - marks.start : 0;
      if (cmd === "doc_edit") window.__editsOut++;
      try {
        return await real(url, init);
      } finally {
        if (cmd === "doc_edit") window.__editsOut--;
        marks?.invokes.push({
          cmd,
          sent,
          answered: performance.now() - marks.start,
        });
      }
    };
    const listed = () =>
      [
        ...document.querySelectorAll(
          ".cm-tooltip-autocomplete .cm-completionLabel",
        ),
      ].some((l) => l.textContent === "x");
    new MutationObserver(() => {
      const marks = window.__marks;
      if (marks && marks.inDom === null && listed())
        marks.inDom = performance.now() - marks.start;
    }).observe(document.body, { childList: true, subtree: true });
    document.addEventListener(
      "keydown",
      (e) => {
        if (e.key !== ".") return;
        const start = performance.now();
        window.__marks = { start, invokes: [], inDom: null };
        const check = () => {
          if (listed()) window.__painted = performance.now() - start;
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      },
      true,
    );
  });
  // The edits typed so far were sent (the page sends them at a frame) and answered.
  const settled = () =>
    page.waitForFunction(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() => done(window.__editsOut === 0)),
          ),
        ),
      null,
      { timeout: 30_000, polling: 10 },
    );
  // "." typed `runs` times (two more first, not counted), each time on a document whose edits were
  // answered (`settle`), or right after the keys that took the last one away.
  const series = async (settle) => {
    const painted = [];
    const phases = [];
    for (let i = 0; i < runs + 2; i++) {
      if (settle) await settled();
      await page.evaluate(() => (window.__painted = null));
      await page.keyboard.press(".");
      await page.waitForFunction(() => window.__painted !== null, null, {
        timeout: 30_000,
      });
      if (i >= 2) {
        const seen = await page.evaluate(() => ({
          ...window.__marks,
          painted: window.__painted,
        }));
        painted.push(seen.painted);
        phases.push(seen);
      }
      await page.evaluate(() => (window.__marks = null));
      await page.keyboard.press("Escape");
      await page.keyboard.press("Backspace");
    }
    return { painted, phases };
  };
  const quick = await series(false);
  const ownQuick = ownRequests.splice(0).slice(-runs);
  const { painted: typed, phases } = await series(true);
  const own = ownRequests.slice(-runs);
  const bare = [];
  for (let i = 0; i < runs + 2; i++) {
    const ms = await page.evaluate(async (args) => {
      const start = performance.now();
      await window.__ipc.invoke("lsp_completion", {
        ...args,
        request: 1 + Math.floor(Math.random() * 1e9),
      });
      return performance.now() - start;
    }, asked);
    if (i >= 2) bare.push(ms);
  }
  const t = quantile(typed, 0.5);
  const b = quantile(bare, 0.5);
  const frame = 1000 / 60;
  const breakdown = (phases) => {
    const at = (pick) => {
      const values = phases.map(pick).filter((v) => typeof v === "number");
      return values.length ? quantile(values, 0.5).toFixed(1) : "-";
    };
    const first = (cmd, what) => (p) =>
      p.invokes.find((v) => v.cmd === cmd)?.[what];
    return (
      `doc_edit sent ${at(first("doc_edit", "sent"))}, answered ${at(first("doc_edit", "answered"))}; ` +
      `lsp_completion sent ${at(first("lsp_completion", "sent"))}, answered ${at(first("lsp_completion", "answered"))}; ` +
      `list in the DOM ${at((p) => p.inDom)}; painted ${at((p) => p.painted)}`
    );
  };
  console.log(
    `"." to the painted list: p50 ${t.toFixed(1)} ms, p95 ${quantile(typed, 0.95).toFixed(1)} ms (${runs} runs)`,
  );
  console.log(`  from the keystroke (p50, ms): ${breakdown(phases)}`);
  console.log(
    `"." right after the keys before it, their edit still unanswered: p50 ${quantile(quick.painted, 0.5).toFixed(1)} ms, ` +
      `p95 ${quantile(quick.painted, 0.95).toFixed(1)} ms; its own request p50 ${quantile(ownQuick, 0.5).toFixed(1)} ms`,
  );
  console.log(`  from the keystroke (p50, ms): ${breakdown(quick.phases)}`);
  const o = quantile(own, 0.5);
  console.log(
    `the keystroke's own lsp_completion request: p50 ${o.toFixed(1)} ms, p95 ${quantile(own, 0.95).toFixed(1)} ms`,
  );
  console.log(
    `bare lsp_completion invoke, unchanged document: p50 ${b.toFixed(1)} ms, p95 ${quantile(bare, 0.95).toFixed(1)} ms`,
  );
  for (const [what, base] of [
    ["its own request", o],
    ["the unchanged-document invoke", b],
  ])
    console.log(
      `against ${what}: ratio ${(t / base).toFixed(2)}x; 1.2x plus one frame is ${(1.2 * base + frame).toFixed(1)} ms (${t <= 1.2 * base + frame ? "met" : "missed"})`,
    );
} finally {
  await browser.stop();
  await server.stop?.();
}
