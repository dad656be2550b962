// The page's script heap with a count of threads open, in Chromium on a `tarnwick --serve`: run by
// bench/desktop_memory_bench.py --page with the served URL and the page script that opens the
// threads (the desktop bench's own). Prints one JSON line: the heap used after a full collection,
// the page's elements, xterm views and editor views, and what the script answered.
import { readFile } from "node:fs/promises";
import { BROWSER_ARGS, chromium, chromiumPath } from "../web/e2e/browsers.mjs";

const [url, scriptPath] = process.argv.slice(2);
const script = await readFile(scriptPath, "utf8");
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: BROWSER_ARGS,
});
try {
  const page = await browser.newPage({
    viewport: { width: 1600, height: 1000 },
  });
  await page.goto(url);
  const opened = await page.evaluate(`(async () => { ${script} })()`);
  const cdp = await page.context().newCDPSession(page);
  // Twice: what the first frees can let more go.
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const dom = await page.evaluate(() => ({
    elements: document.getElementsByTagName("*").length,
    terminalViews: document.querySelectorAll(".session-terminal .xterm").length,
    editorViews: document.querySelectorAll(".cm-editor").length,
  }));
  console.log(
    JSON.stringify({
      heapUsedMiB: Math.round((usedSize / 1048576) * 10) / 10,
      ...dom,
      opened,
    }),
  );
} finally {
  await browser.close();
}
