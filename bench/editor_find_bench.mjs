// The editor's find bar in chromium (playwright-core) against a real `tarnwick --serve`, on a 5 MB
// document:
//  1. the time from typing a common word into the find bar to its counter showing the count, beside
//     `grep -c` of the same word on the same file (the ratio printed);
//  2. typing into the document with the find bar open (its marks redrawn on every key): key to
//     paint p50/p95 and the share of keys over 16 ms.
//
//   node bench/editor_find_bench.mjs [keys] [--on-demand]      (from the repository, after scripts/build)
import { execFileSync } from "node:child_process";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import { benchArgs, FRAME_ARGS, FRAME_MODE, mainThreadMs, PROBE, quantile } from "./key_paint_probe.mjs";
import { editorWindow, goToFile } from "../web/e2e/editor-fixture.mjs";

const keys = Number(benchArgs()[0] ?? 200);
const WORD = "the";
const line =
  "Over the hills and far away the river runs to the sea, said the old map of the land.\n";
const doc = line.repeat(Math.ceil(5_000_000 / line.length));

const server = await startServer();
const { browser, page, work, tree } = await editorWindow(server, {
  args: FRAME_ARGS,
  id: "bench-find",
  files: { "prose.txt": doc },
  timeoutMs: 60_000,
});
try {
  const file = join(tree, "prose.txt");
  await writeFile(file, doc);
  await goToFile(page, "prose.txt", { exact: true, timeoutMs: 60_000 });
  const editor = page.getByRole("textbox", {
    name: /^Editor for .*prose\.txt$/,
  });
  await editor.waitFor({ timeout: 60_000 });
  await editor.click();
  await page.keyboard.press("Control+f");
  const bar = page.getByRole("region", { name: "Find and replace" });
  const field = bar.getByRole("textbox", { name: "Find" });
  await field.waitFor();

  // 1. Time to the count, over several runs.
  const runs = [];
  for (let i = 0; i < 5; i++) {
    await field.fill("");
    await page.waitForFunction(
      () =>
        document.querySelector(".tk-find [role=status]")?.textContent === "",
    );
    const ms = await page.evaluate(async (word) => {
      const input = document.querySelector('.tk-find input[aria-label="Find"]');
      const counter = document.querySelector(".tk-find [role=status]");
      const start = performance.now();
      input.value = word;
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((done) => {
        const check = () =>
          /\/\d+/.test(counter.textContent)
            ? done()
            : requestAnimationFrame(check);
        check();
      });
      return performance.now() - start;
    }, WORD);
    runs.push(ms);
  }
  const counterText = await bar.getByRole("status").textContent();
  const grepRuns = [];
  let grepCount = "";
  for (let i = 0; i < 5; i++) {
    const t = process.hrtime.bigint();
    grepCount = execFileSync("grep", ["-c", WORD, file], {
      encoding: "utf8",
    }).trim();
    grepRuns.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  const findMs = quantile(runs, 0.5);
  const grepMs = quantile(grepRuns, 0.5);
  console.log(
    `find "${WORD}" in ${(doc.length / 1e6).toFixed(1)} MB: counter "${counterText}" after ${findMs.toFixed(1)} ms (median of 5)`,
  );
  console.log(
    `grep -c ${WORD}: ${grepCount} lines in ${grepMs.toFixed(1)} ms (median of 5); ratio ${(findMs / grepMs).toFixed(1)}x`,
  );

  // 2. Typing with the bar open, and with it closed for comparison.
  await page.evaluate(PROBE, ".editor-area .cm-content");
  const typeKeys = async () => {
    await page.evaluate(() => (window.__paints = []));
    const from = await mainThreadMs(page);
    await page.keyboard.type(
      "the ".repeat(Math.ceil(keys / 4)).slice(0, keys),
      { delay: 25 },
    );
    const cpu = ((await mainThreadMs(page)) - from) / keys;
    return Object.assign(await page.evaluate(() => window.__paints), { cpu });
  };
  await editor.click();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+End");
  const closed = await typeKeys();
  console.log(
    `typing with the find bar closed (${FRAME_MODE}): key to paint p50 ${quantile(closed, 0.5).toFixed(1)} ms, p95 ${quantile(closed, 0.95).toFixed(1)} ms, ${closed.filter((p) => p > 16).length} over 16 ms; main thread ${closed.cpu.toFixed(1)} ms a key`,
  );
  await page.keyboard.press("Control+f");
  await field.fill(WORD);
  await editor.click();
  await page.keyboard.press("Control+End");
  const paints = await typeKeys();
  const over = paints.filter((p) => p > 16).length;
  console.log(
    `typing with the find bar open: ${paints.length} keys, key to paint p50 ${quantile(paints, 0.5).toFixed(1)} ms, p95 ${quantile(paints, 0.95).toFixed(1)} ms, ${over} over 16 ms; main thread ${paints.cpu.toFixed(1)} ms a key`,
  );
} finally {
  await browser.stop();
  await server.stop?.();
  await rm(work, { recursive: true, force: true });
}
