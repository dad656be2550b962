// Completion in chromium (playwright-core) against a real `tarnwick --serve` with Debian's clangd on
// a small C++ project: the time from the "." keystroke to the painted list of members, beside the
// bare `lsp_completion` invoke for the same position from the same page (the ratio printed; the
// target is at most 1.2x plus one frame). Two bare figures: the typed keystroke's own request (the
// server answers a document it has just been told of) and the invoke repeated on the unchanged
// document.
//
//   node bench/editor_completion_bench.mjs [runs]      (from the repository, after scripts/build)
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import { quantile } from "./key_paint_probe.mjs";
import { editorWindow, goToFile, until } from "../web/e2e/editor-fixture.mjs";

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
  const file = join(tree, "main.cpp");
  await writeFile(
    join(tree, "compile_commands.json"),
    JSON.stringify([
      { directory: tree, file, arguments: ["c++", "-std=c++17", "-c", file] },
    ]),
  );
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
  // The list is painted: the members are in the DOM at a frame.
  await page.evaluate(() => {
    window.__painted = null;
    document.addEventListener(
      "keydown",
      (e) => {
        if (e.key !== ".") return;
        const start = performance.now();
        const check = () => {
          const labels = [
            ...document.querySelectorAll(
              ".cm-tooltip-autocomplete .cm-completionLabel",
            ),
          ].map((l) => l.textContent);
          if (labels.includes("x"))
            window.__painted = performance.now() - start;
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      },
      true,
    );
  });
  const typed = [];
  for (let i = 0; i < runs + 2; i++) {
    await page.evaluate(() => (window.__painted = null));
    await page.keyboard.press(".");
    await page.waitForFunction(() => window.__painted !== null, null, {
      timeout: 30_000,
    });
    if (i >= 2) typed.push(await page.evaluate(() => window.__painted));
    await page.keyboard.press("Escape");
    await page.keyboard.press("Backspace");
  }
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
  console.log(
    `"." to the painted list: p50 ${t.toFixed(1)} ms, p95 ${quantile(typed, 0.95).toFixed(1)} ms (${runs} runs)`,
  );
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
