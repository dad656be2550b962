// Where V8 parses and compiles a welcome screen's script: the time of each V8 parse and compile event
// of the page's renderer, by thread (the page's own, or the pool's workers), from navigation until
// the Open button is in the page, averaged over the loads after a first one that warms the program.
//
//   TARNWICK_BIN=<program> node bench/compile_threads_probe.mjs [loads]
//
// A probe, not a benchmark: the trace costs the page time of its own, and events nest (the page's
// V8.CompileCode holds its V8.ParseFunction and V8.CompileIgnition).
import { startServer } from "../web/e2e/harness.mjs";
import { BROWSER_ARGS, chromium, chromiumPath } from "../web/e2e/browsers.mjs";

const loads = Number(process.argv[2] || 6);
const EVENT =
  /^(V8\.(CompileCode|CompileCodeBackground|ParseFunction|ParseProgram|CompileIgnition)|v8\.parseOnBackground(Parsing)?)$/;
const CATEGORIES = [
  "v8",
  "disabled-by-default-v8.compile",
  "devtools.timeline",
  "toplevel",
  "__metadata",
];

const server = await startServer();
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  headless: true,
  args: BROWSER_ARGS,
});
const mean = {};
try {
  for (let load = 0; load <= loads; load++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await browser.startTracing(page, { categories: CATEGORIES });
    await page.goto(server.url);
    await page
      .getByRole("button", { name: "Open", exact: true })
      .first()
      .waitFor();
    const { traceEvents } = JSON.parse(
      (await browser.stopTracing()).toString(),
    );
    await context.close();
    if (load === 0) continue;
    // The page's renderer: the process whose events name the program's host.
    const host = new URL(server.url).host;
    const pids = new Set(
      traceEvents
        .filter((e) => JSON.stringify(e.args ?? {}).includes(host))
        .map((e) => e.pid),
    );
    const threads = {};
    for (const e of traceEvents)
      if (e.name === "thread_name") threads[`${e.pid}:${e.tid}`] = e.args.name;
    for (const e of traceEvents) {
      if (e.ph !== "X" || !e.dur || !pids.has(e.pid) || !EVENT.test(e.name))
        continue;
      const thread = (threads[`${e.pid}:${e.tid}`] ?? "?").replace(/\d+$/, "");
      const key = `${thread} ${e.name}`;
      mean[key] = (mean[key] ?? 0) + e.dur / 1000 / loads;
    }
  }
} finally {
  await browser.close();
  await server.stop();
}
for (const [key, ms] of Object.entries(mean).sort((a, b) => b[1] - a[1]))
  console.log(`${ms.toFixed(1).padStart(7)} ms  ${key}`);
