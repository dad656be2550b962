// Vim emulation's cost on typing, in chromium (playwright-core) against a real `tarnwick --serve`:
// a 1 MB document typed in the editor with Vim off, then with Vim on in insert mode, the same keys
// the same way; key to paint (the key event's time to the end of the first frame that shows the key)
// p50/p95 of both side by side, and the ratio of the p95s.
//
//   node bench/editor_vim_bench.mjs [keys] [--on-demand]      (from the repository, after scripts/build)
import { readFileSync } from "node:fs";
import { rm } from "node:fs/promises";
import { startServer } from "../web/e2e/harness.mjs";
import { benchArgs, FRAME_ARGS, PROBE, quantile } from "./key_paint_probe.mjs";
import { editorWindow, goToFile } from "../web/e2e/editor-fixture.mjs";

const keys = Number(benchArgs()[0] ?? 300);
const server = await startServer();
const line =
  "const value = computeSomething(alpha, beta, gamma); // a line of code\n";
const doc = line.repeat(Math.ceil(1_000_000 / line.length));
const { browser, page, work } = await editorWindow(server, {
  args: FRAME_ARGS,
  id: "bench-editor-vim",
  files: { "off.js": doc, "on.js": doc },
  timeoutMs: 60_000,
});

async function typeInto(name, vimOn) {
  await goToFile(page, name, { exact: true, timeoutMs: 60_000 });
  const editor = page.getByRole("textbox", {
    name: new RegExp(`^Editor for .*${name.replace(".", "\\.")}$`),
  });
  await editor.waitFor({ timeout: 60_000 });
  await editor.click();
  await page.keyboard.press("Control+End");
  if (vimOn) {
    // Normal mode at the end of the text, then insert mode.
    await page.keyboard.press("Escape");
    await page.keyboard.press("Shift+G");
    await page.keyboard.press("o");
    await page.locator('[data-vim-mode="insert"]').waitFor({ timeout: 60_000 });
  }
  await page.evaluate(PROBE, ".editor-area .cm-content");
  await page.keyboard.type("k".repeat(keys), { delay: 25 });
  return page.evaluate(() => window.__paints);
}

try {
  const off = await typeInto("off.js", false);
  await page.evaluate(() =>
    localStorage.setItem("tarnwick.editor.vim", "true"),
  );
  await page.reload();
  await page
    .locator('[data-vim-state="on"]')
    .waitFor({ timeout: 60_000 })
    .catch(() => {});
  const on = await typeInto("on.js", true);
  const row = (label, v) =>
    `${label}: key to paint p50 ${quantile(v, 0.5).toFixed(2)} ms, p95 ${quantile(v, 0.95).toFixed(2)} ms (${v.length} keys)`;
  console.log(
    `keys ${keys}; load average ${readFileSync("/proc/loadavg", "utf8").trim()}`,
  );
  console.log(row("typing into 1 MB, Vim off", off));
  console.log(
    row("typing into 1 MB, Vim on (insert mode)", on) + "; target p95 < 16 ms",
  );
  console.log(
    `ratio of the p95s, Vim on to off: ${(quantile(on, 0.95) / quantile(off, 0.95)).toFixed(2)}`,
  );
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
