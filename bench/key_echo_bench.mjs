// A typed key's echo through the page: chromium (playwright-core) opens the workbench of a real
// `tarnwick --serve`, starts /bin/sh in a terminal, and times term_write of one key until the
// terminal's echo of it arrives on the output channel; beside it, in the same page and interleaved,
// a bare invoke round trip (e2e_echo). Prints p50/p99 of both and the ratio of the p50s.
//
//   node bench/key_echo_bench.mjs [rounds]      (run from the repository, after scripts/build)
import { openWindow, startBrowser, startServer } from "../web/e2e/harness.mjs";

const rounds = Number(process.argv[2] ?? 400);
const server = await startServer();
const browser = await startBrowser();
try {
  const { page } = await openWindow(browser.context, server.url);
  const result = await page.evaluate(async (rounds) => {
    const ipc = window.__ipc;
    let text = "";
    let waiter = null;
    const onOutput = new ipc.Channel((chunk) => {
      text += chunk;
      if (waiter && waiter.test()) {
        const done = waiter.done;
        waiter = null;
        done();
      }
    });
    const until = (test) =>
      new Promise((done) => {
        if (test()) return done();
        waiter = { test, done };
      });
    const options = { cwd: "", shell: "/bin/sh", args: [], env: { PS1: "ready> " }, cols: 200, rows: 24 };
    const { id } = await ipc.invoke("term_spawn", { options, onOutput });
    await until(() => text.includes("ready> "));
    const echo = [];
    const bare = [];
    for (let i = 0; i < rounds; i++) {
      // A line never grows past the terminal's limit: every 100 keys the line is killed (Ctrl-U).
      if (i % 100 === 99) {
        const seen = text.length;
        await ipc.invoke("term_write", { id, data: "\x15" });
        await until(() => text.length > seen);
        await new Promise((r) => setTimeout(r, 20));
      }
      let t = performance.now();
      await ipc.invoke("e2e_echo", { n: i });
      bare.push(performance.now() - t);

      const seen = text.length;
      t = performance.now();
      void ipc.invoke("term_write", { id, data: "x" });
      await until(() => text.length > seen && text.endsWith("x"));
      echo.push(performance.now() - t);
    }
    await ipc.invoke("term_kill", { id });
    return { echo, bare };
  }, rounds);
  const quantile = (values, q) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(q * (sorted.length - 1))];
  };
  const [e50, e99, b50, b99] = [
    quantile(result.echo, 0.5),
    quantile(result.echo, 0.99),
    quantile(result.bare, 0.5),
    quantile(result.bare, 0.99),
  ];
  const { readFileSync } = await import("node:fs");
  const load = readFileSync("/proc/loadavg", "utf8").trim();
  console.log(`rounds ${rounds}; load average ${load}`);
  console.log(`bare invoke: p50 ${b50.toFixed(2)} ms, p99 ${b99.toFixed(2)} ms`);
  console.log(`key echo (term_write -> echo on the channel): p50 ${e50.toFixed(2)} ms, p99 ${e99.toFixed(2)} ms`);
  console.log(`ratio of the p50s ${(e50 / b50).toFixed(2)} (target <= 1.1)`);
} finally {
  await browser.stop();
  await server.stop();
}
