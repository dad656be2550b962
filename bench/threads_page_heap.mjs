// The page's script heap with a count of threads open, in Chromium on a `tarnwick --serve`: run by
// bench/desktop_memory_bench.py --page with the served URL and the page script that opens the
// threads (the desktop bench's own). Prints one JSON line: the heap used after a full collection,
// the page's elements, xterm views and editor views, and what the script answered; with a third
// argument "by-constructor", a heap snapshot's self sizes and counts by constructor too
// ("byConstructor"); with "allocations", what the page allocated from its load to the script's end
// (the sampling heap profiler, collected objects counted too: "allocatedMiB"), and by function
// ("allocatedBy", the largest first).
import { readFile } from "node:fs/promises";
import { BROWSER_ARGS, chromium, chromiumPath } from "../web/e2e/browsers.mjs";

const [url, scriptPath, mode] = process.argv.slice(2);
const byConstructor = mode === "by-constructor";
const allocations = mode === "allocations";

// What each function allocated itself in a sampling profile, in MiB, the largest first.
function allocatedBy(profile, limit = 15) {
  const self = new Map();
  const walk = (node) => {
    const f = node.callFrame;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + node.selfSize);
    node.children.forEach(walk);
  };
  walk(profile.head);
  return [...self]
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([where, bytes]) => ({ where, MiB: Math.round((bytes / 1048576) * 100) / 100 }));
}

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
  const cdp = await page.context().newCDPSession(page);
  if (allocations) {
    await cdp.send("HeapProfiler.enable");
    await cdp.send("HeapProfiler.startSampling", {
      samplingInterval: 4096,
      includeObjectsCollectedByMajorGC: true,
      includeObjectsCollectedByMinorGC: true,
    });
  }
  await page.goto(url);
  const opened = await page.evaluate(`(async () => { ${script} })()`);
  let allocated;
  if (allocations) {
    const { profile } = await cdp.send("HeapProfiler.stopSampling");
    const all = allocatedBy(profile, Infinity).reduce((n, f) => n + f.MiB, 0);
    allocated = { allocatedMiB: Math.round(all * 10) / 10, allocatedBy: allocatedBy(profile) };
  }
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
      ...(allocated ?? {}),
    }),
  );
} finally {
  await browser.close();
}
