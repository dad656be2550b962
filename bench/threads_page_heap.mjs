// The page's script heap with a count of threads open, in Chromium on a `tarnwick --serve`: run by
// bench/desktop_memory_bench.py --page with the served URL and the page script that opens the
// threads (the desktop bench's own). Prints one JSON line: the heap used after a full collection,
// the page's elements, xterm views and editor views, and what the script answered; with a third
// argument, a heap snapshot's self sizes and counts by constructor too ("byConstructor").
import { readFile } from "node:fs/promises";
import { BROWSER_ARGS, chromium, chromiumPath } from "../web/e2e/browsers.mjs";

const [url, scriptPath, byConstructor] = process.argv.slice(2);

// Self size and count of each constructor (or kind of value) in a snapshot.
function constructors(snapshot) {
  const { node_fields: fields, node_types: types } = snapshot.snapshot.meta;
  const [type, name, size] = ["type", "name", "self_size"].map((f) =>
    fields.indexOf(f),
  );
  const named = new Set(["object", "closure", "native"]);
  const out = {};
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const kind = types[0][snapshot.nodes[i + type]];
    const key = named.has(kind)
      ? snapshot.strings[snapshot.nodes[i + name]]
      : `(${kind})`;
    const c = (out[key] ??= { count: 0, bytes: 0 });
    c.count++;
    c.bytes += snapshot.nodes[i + size];
  }
  return out;
}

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
  let kinds;
  if (byConstructor) {
    const chunks = [];
    cdp.on("HeapProfiler.addHeapSnapshotChunk", (e) => chunks.push(e.chunk));
    await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
    kinds = constructors(JSON.parse(chunks.join("")));
  }
  console.log(
    JSON.stringify({
      heapUsedMiB: Math.round((usedSize / 1048576) * 10) / 10,
      ...dom,
      opened,
      ...(kinds ? { byConstructor: kinds } : {}),
    }),
  );
} finally {
  await browser.close();
}
