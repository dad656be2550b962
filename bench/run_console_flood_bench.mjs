// A run configuration printing a flood into the Run window's console: chromium (playwright-core)
// opens the workbench of a real `tarnwick --serve`, starts the configuration from the run widget and
// waits until the run has ended with the console's last program line equal to the program's. Meanwhile it records the page's long tasks
// and its heap (the Long Tasks API sees only tasks over 50 ms; a trace of the renderer's main thread
// gives the longest task whatever its length). Beside it, in the same page, the same output through a thread terminal's channel
// (term_spawn), read without drawing, and the longest task while only that is read. Prints both rates and their ratio, the longest main-thread
// task (target < 50 ms) and the heap (target < 200 MB); exits non-zero when a target is missed.
//
//   node bench/run_console_flood_bench.mjs [MB]      (after scripts/build; TARNWICK_BUILD_DIR honoured)
import { readFileSync } from "node:fs";
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { pageCall, startServer, trustFolder } from "../web/e2e/harness.mjs";
import { editorWindow, until } from "../web/e2e/editor-fixture.mjs";
import { traceTasks } from "./longest_task.mjs";

const megabytes = Number(process.argv[2] ?? 200);
const bytes = megabytes * 1000 * 1000;
const END = "__flood_end__";
// 80-byte lines, then the end mark as the last line.
const SCRIPT = `yes xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx | head -n ${bytes / 80}; echo ${END}`;

const server = await startServer();
let opened = null;
try {
  opened = await editorWindow(server, {
    id: "bench-run-flood",
    files: { "README.md": "flood\n" },
    timeoutMs: 60_000,
  });
  const { page, tree, threadId, work } = opened;
  const call = pageCall(page);
  // A run starts the repository's own program: without the folder trusted it waits for the answer
  // to the trust question and never shows any output.
  await trustFolder(page, join(work, "shop"));
  await call("runconfig_save", {
    threadId,
    root: tree,
    configs: [
      {
        id: "flood",
        name: "flood",
        kind: "program",
        command: "sh",
        args: ["-c", SCRIPT],
        cwd: null,
        env: {},
        root: tree,
        detected: false,
        isTest: false,
        allowParallel: false,
      },
    ],
    removedDetectedIds: [],
  });
  await page.getByRole("button", { name: "More Actions" }).click();
  await page.getByRole("menuitem", { name: "Reload Configurations" }).click();
  await until(
    async () =>
      (await page.locator(".run-widget-chooser").textContent()) === "flood",
    "the flood chosen",
    60_000,
  );

  await page.evaluate(() => {
    window.__longest = 0;
    window.__heap = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries())
        window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: "longtask", buffered: false });
    setInterval(() => {
      window.__heap = Math.max(
        window.__heap,
        performance.memory?.usedJSHeapSize ?? 0,
      );
    }, 100);
  });
  console.log("terminal channel…");
  const terminalTrace = await traceTasks(page);
  // The thread terminal: the same program through a terminal's channel, read as text.
  const terminal = await page.evaluate(
    async ([script, end]) => {
      const ipc = window.__ipc;
      let tail = "";
      let done;
      const finished = new Promise((r) => (done = r));
      const started = performance.now();
      // The terminal's output waits on the page's credit (a window of 1 MiB). It is granted a
      // quarter of the window at a time, so the reference reads as fast as the pipe gives instead of
      // paying a call a chunk; below a quarter held the program never waits on it.
      let id = null;
      let owed = 0;
      const grant = () => {
        if (id === null || owed < 256 * 1024) return;
        void ipc.invoke("term_output_credit", { id, units: owed });
        owed = 0;
      };
      const onOutput = new ipc.Channel((chunk) => {
        tail = (tail + chunk).slice(-200);
        owed += chunk.length;
        grant();
        if (tail.includes(end)) done();
      });
      const options = {
        cwd: "",
        shell: "/bin/sh",
        args: ["-c", script],
        env: {},
        cols: 200,
        rows: 24,
      };
      ({ id } = await ipc.invoke("term_spawn", { options, onOutput }));
      grant();
      await finished;
      return performance.now() - started;
    },
    [SCRIPT, END],
  );

  const terminalLongest = Math.max(
    await page.evaluate(() => window.__longest),
    await terminalTrace(),
  );
  await page.evaluate(() => {
    window.__longest = 0;
    window.__heap = 0;
  });
  console.log("run console…");
  const consoleTrace = await traceTasks(page);
  const began = Date.now();
  await page.getByRole("button", { name: "Run 'flood'", exact: true }).click();
  const log = page.getByRole("log", { name: "flood output" });
  // The program's last line, once the run has finished (the back end's own closing line follows it).
  const lastLine = () =>
    log
      .locator(".rc-line--stdout")
      .last()
      .textContent()
      .catch(() => "");
  const finished = () => page.locator(".rc-tab[data-status=finished]").count();
  await until(
    async () => (await finished()) > 0 && (await lastLine()) === END,
    "the last line",
    Number(process.env.FLOOD_WAIT_MS ?? 30 * 60_000),
    async () =>
      JSON.stringify(
        await log
          .locator(".rc-line")
          .allTextContents()
          .catch(() => []),
      ).slice(-400),
  );
  const consoleMs = Date.now() - began;
  const seen = await page.evaluate(() => ({
    longest: window.__longest,
    heap: window.__heap,
  }));
  const heap = seen.heap;
  const traced = await consoleTrace();
  const longest = Math.max(seen.longest, traced);
  const rate = (ms) => bytes / 1e6 / (ms / 1000);
  const load = readFileSync("/proc/loadavg", "utf8").trim();
  console.log(`${megabytes} MB; load average ${load}`);
  console.log(
    `run console: ${rate(consoleMs).toFixed(1)} MB/s (${consoleMs} ms), the last line is the program's`,
  );
  console.log(
    `thread terminal channel: ${rate(terminal).toFixed(1)} MB/s (${terminal.toFixed(0)} ms)`,
  );
  console.log(
    `ratio console/terminal ${(rate(consoleMs) / rate(terminal)).toFixed(2)}`,
  );
  console.log(
    `longest main-thread task ${longest.toFixed(1)} ms (target < 50)`,
  );
  console.log(
    `longest main-thread task while only the terminal's channel was read ${terminalLongest.toFixed(1)} ms`,
  );
  console.log(`largest heap ${(heap / 1e6).toFixed(1)} MB (target < 200)`);
  if (longest >= 50 || heap >= 200e6) process.exitCode = 1;
} finally {
  await opened?.browser.stop();
  await server.stop();
  if (opened?.work) await rm(opened.work, { recursive: true, force: true });
}
