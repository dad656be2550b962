// Change markers of a 10,000-line file in chromium (playwright-core) against a real `tarnwick
// --serve`: the file is committed, opened, and edited one line at a time far apart; each edit's
// transaction, in which the markers are recomputed against HEAD, is timed in the page (p50/p95,
// target p95 within one frame, 16 ms), and so is the key to paint of typing with the markers on.
// Beside it, `git diff --no-index` of the same pair of texts, as a user would compare them.
//
//   node bench/editor_change_markers_bench.mjs [edits] [--on-demand]      (from the repository, after scripts/build)
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import { benchArgs, FRAME_ARGS, PROBE, quantile } from "./key_paint_probe.mjs";
import { editorWindow, goToFile } from "../web/e2e/editor-fixture.mjs";

const edits = Number(benchArgs()[0] ?? 200);
const LINES = 10_000;
const base =
  Array.from(
    { length: LINES },
    (_, i) => `line ${i + 1}: some text of the file, ${(i * 7919) % 10007}`,
  ).join("\n") + "\n";
const server = await startServer();
const { browser, page, work } = await editorWindow(server, {
  args: FRAME_ARGS,
  id: "bench-change-markers",
  files: { "big.txt": base },
  timeoutMs: 60_000,
});

try {
  await goToFile(page, "big.txt", { exact: true, timeoutMs: 60_000 });
  const editor = page.getByRole("textbox", { name: /^Editor for .*big\.txt$/ });
  await editor.waitFor({ timeout: 60_000 });
  await editor.click();
  await page.keyboard.type("x");
  // The base has been read once the first marker shows.
  await page.locator(".tk-change-marker").first().waitFor({ timeout: 60_000 });

  const times = await page.evaluate(
    ({ edits, lines }) => {
      const view = document.querySelector(".editor-area .cm-content").cmTile
        .root.view;
      const out = [];
      for (let i = 0; i < edits; i++) {
        const line = view.state.doc.line(1 + ((i * 4099) % (lines - 1)));
        const t0 = performance.now();
        view.dispatch({
          changes: { from: line.from, insert: "y" },
          userEvent: "input.type",
        });
        out.push(performance.now() - t0);
      }
      return out;
    },
    { edits, lines: LINES },
  );

  await page.evaluate(PROBE, ".editor-area .cm-content");
  await page.keyboard.type("k".repeat(100), { delay: 25 });
  const paints = await page.evaluate(() => window.__paints);
  const markers = await page.locator(".tk-change-marker").count();

  // The same pair through git: the base against the text after the edits.
  const edited = await page.evaluate(() =>
    document
      .querySelector(".editor-area .cm-content")
      .cmTile.root.view.state.doc.toString(),
  );
  const scratch = await mkdtemp(join(tmpdir(), "tarnwick-bench-markers-"));
  await writeFile(join(scratch, "a.txt"), base);
  await writeFile(join(scratch, "b.txt"), edited);
  const gitTimes = [];
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    try {
      execFileSync(
        "git",
        ["diff", "--no-index", "--no-color", "a.txt", "b.txt"],
        { cwd: scratch, stdio: "pipe" },
      );
    } catch {
      // Exit status 1: the files differ.
    }
    gitTimes.push(performance.now() - t0);
  }
  await rm(scratch, { recursive: true, force: true });

  const ms = (v) => v.toFixed(2);
  console.log(
    `edits ${edits} in ${LINES} lines; load average ${readFileSync("/proc/loadavg", "utf8").trim()}`,
  );
  console.log(
    `edit with the markers recomputed: p50 ${ms(quantile(times, 0.5))} ms, p95 ${ms(quantile(times, 0.95))} ms; target p95 < 16 ms (${markers} markers drawn)`,
  );
  console.log(
    `typing with the markers on, key to paint: p50 ${ms(quantile(paints, 0.5))} ms, p95 ${ms(quantile(paints, 0.95))} ms`,
  );
  console.log(
    `git diff --no-index of the same pair: p50 ${ms(quantile(gitTimes, 0.5))} ms, p95 ${ms(quantile(gitTimes, 0.95))} ms`,
  );
  console.log(
    `ratio of the p50s, page to git: ${(quantile(times, 0.5) / quantile(gitTimes, 0.5)).toFixed(2)}`,
  );
  if (quantile(times, 0.95) >= 16) process.exitCode = 1;
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
