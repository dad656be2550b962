// The Project window in chromium (playwright-core) against a real `tarnwick --serve`, over a
// worktree whose `node_modules` holds 50,000 entries:
//  1. expanding `node_modules`: the time from the click to the first frame that shows its rows,
//     beside the folder's own `fs_list` called bare from the same page (the listing's share), the
//     same answer taken uncompressed from outside the page, and `ls -f | wc -l` on the same folder;
//  2. scrolling through it a row band per frame: frame time p50/p95, the browser started without
//     its frame-rate limit so that a frame's time is its work (target p95 < 16 ms).
//
//   node bench/project_tree_bench.mjs [entries] [frames]      (from the repository, after scripts/build)
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerFolderPicker, createQuietThread, openWindow, startBrowser, startServer } from "../web/e2e/harness.mjs";
import { installQuietAgent, makeProject } from "../web/e2e/fixtures.mjs";
import { quantile } from "./key_paint_probe.mjs";

const entries = Number(process.argv[2] ?? 50_000);
const frames = Number(process.argv[3] ?? 300);
const STEP_MS = 120_000;

const server = await startServer();
const browser = await startBrowser({ args: ["--disable-frame-rate-limit", "--disable-gpu-vsync"] });
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-tree-"));
try {
  await installQuietAgent(server, work);
  const project = join(work, "shop");
  const [app] = await makeProject(project, {
    id: "bench-tree",
    name: "Shop",
    externals: ["app"],
    files: { ".gitignore": "node_modules/\n", "index.js": "export {};\n" },
  });
  const { page } = await openWindow(browser.context, server.url);
  await answerFolderPicker(page, () => project);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  const { created, row } = await createQuietThread(page, { name: "Tree", projectId: "bench-tree", repo: app }, STEP_MS);
  await row.click();
  const tree = created.roots[0].worktree;
  const folder = join(tree, "node_modules");
  await mkdir(folder);
  for (let i = 0; i < entries; i += 1000) {
    await Promise.all(
      Array.from({ length: Math.min(1000, entries - i) }, (_, k) =>
        writeFile(join(folder, `package-${String(i + k).padStart(6, "0")}.js`), ""),
      ),
    );
  }

  const projectTree = page.getByRole("tree", { name: "Project" });
  const modules = projectTree.getByRole("treeitem", { name: "node_modules", exact: true });
  // So many files at once may reach the window as one rescan: Reload from Disk lists the root again.
  await projectTree.locator('[aria-level="1"]').first().click();
  await page.keyboard.press("Control+Alt+Y");
  await modules.waitFor({ timeout: STEP_MS });

  // 1. Expanding the folder: click to the first frame with its first entry drawn.
  const firstPaintMs = await page.evaluate(async () => {
    const twisty = document.querySelector('.pt-row[aria-label="node_modules"] .pt-twisty');
    const started = performance.now();
    twisty.click();
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      if (document.querySelector('.pt-row[aria-label="package-000000.js"]')) return performance.now() - started;
    }
  });
  const listingMs = await page.evaluate(async (root) => {
    const started = performance.now();
    await window.__ipc.invoke("fs_list", { root, path: "node_modules" });
    return performance.now() - started;
  }, tree);
  // The same answer taken uncompressed: the loopback server compresses an answer with brotli when the
  // caller accepts it, which the desktop's own transport does not do.
  const plainStarted = process.hrtime.bigint();
  const plain = await fetch(`${server.origin}/__ipc/invoke`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tarnwick-Token": server.token, "Accept-Encoding": "identity" },
    body: JSON.stringify({ cmd: "fs_list", label: "main", args: { root: tree, path: "node_modules" } }),
  }).then((r) => r.json());
  const plainMs = Number(process.hrtime.bigint() - plainStarted) / 1e6;
  const lsStarted = process.hrtime.bigint();
  const counted = execFileSync("sh", ["-c", "ls -f | wc -l"], { cwd: folder, encoding: "utf8" }).trim();
  const lsMs = Number(process.hrtime.bigint() - lsStarted) / 1e6;

  // 2. Scrolling a band of rows per frame, down through the folder.
  const times = await page.evaluate(async (count) => {
    const el = document.querySelector(".pt-tree");
    const out = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < count; i++) {
      el.scrollTop += 24 * 7;
      const now = await new Promise((r) => requestAnimationFrame(r));
      out.push(now - last);
      last = now;
    }
    return out;
  }, frames);
  const drawn = await projectTree.locator(".pt-row").count();

  console.log(`entries ${entries}; load average ${readFileSync("/proc/loadavg", "utf8").trim()}`);
  console.log(
    `expanding node_modules: first paint ${firstPaintMs.toFixed(0)} ms; its fs_list from the page ${listingMs.toFixed(0)} ms (the listing's share ${((100 * listingMs) / firstPaintMs).toFixed(0)} %); ls -f | wc -l ${lsMs.toFixed(0)} ms (${counted} names)`,
  );
  console.log(
    `the same fs_list uncompressed, from outside the page: ${plainMs.toFixed(0)} ms (${plain.length} entries)`,
  );
  console.log(
    `scrolling ${frames} frames of 7 rows: frame time p50 ${quantile(times, 0.5).toFixed(2)} ms, p95 ${quantile(times, 0.95).toFixed(2)} ms (target p95 < 16 ms); ${drawn} rows drawn at the end`,
  );
  if (quantile(times, 0.95) >= 16) process.exitCode = 1;
} finally {
  await browser.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
