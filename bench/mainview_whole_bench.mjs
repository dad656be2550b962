// One agent prints a large numbered text (100 MB by default) into its thread's terminal in the real
// main view, in a headless Chromium against a real `tarnwick --serve`; beside it `script -q` runs the
// same `cat` on a pseudo terminal of its own, its output thrown away (a plain terminal that draws
// nothing: the fastest a pseudo terminal allows).
//
//   node bench/mainview_whole_bench.mjs [MB]
//
// Prints the page's rate against script's, the page's largest JavaScript heap while it drew, whether
// xterm discarded anything, and whether every line number arrived in order. Fails (exit 1) when
// anything was lost or when nothing was measured; the targets (≥ 0.5× script, heap < 64 MB) are
// printed as met or not.
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";

const megabytes = Number(process.argv[2] || 100);
const LINE_BODY = "x".repeat(69) + "\n";
const lines = Math.round((megabytes * 1_000_000) / (10 + LINE_BODY.length));
// The terminal turns each line feed into CR LF.
const expected = lines * (10 + LINE_BODY.length + 1);

function payloadText() {
  const parts = [];
  for (let i = 1; i <= lines; i++)
    parts.push(String(i).padStart(9, "0"), " ", LINE_BODY);
  return parts.join("");
}

// `script -q` running the same cat: the time it takes, best of three.
function scriptSeconds(payload) {
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    const began = process.hrtime.bigint();
    execFileSync("script", ["-q", "-e", "-c", `cat ${payload}`, "/dev/null"], {
      stdio: ["ignore", "ignore", "inherit"],
    });
    best = Math.min(best, Number(process.hrtime.bigint() - began) / 1e9);
  }
  return best;
}

async function main() {
  const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-whole-"));
  const payload = join(work, "payload.txt");
  await writeFile(payload, payloadText());
  const agent = join(work, "agent");
  await writeFile(
    agent,
    `#!/bin/sh\necho ready\nread -r line\ncat "${payload}"\nexec cat >/dev/null\n`,
  );
  await chmod(agent, 0o755);
  const repo = join(work, "repo");
  await mkdir(repo);
  const git = (...args) =>
    execFileSync("git", [
      "-c",
      "user.name=B",
      "-c",
      "user.email=b@example.invalid",
      "-C",
      repo,
      ...args,
    ]);
  git("init", "-q", "-b", "main");
  git("commit", "-q", "--allow-empty", "-m", "first");

  const reference = scriptSeconds(payload);
  const server = await startServer();
  const browser = await startBrowser({
    args: (process.env.BENCH_CHROMIUM_ARGS || "").split(" ").filter(Boolean),
  });
  const discards = [];
  try {
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "flood.json"),
      JSON.stringify({
        id: "flood",
        name: "Flood",
        command: agent,
        resume: { kind: "none" },
      }),
    );
    const invoke = async (cmd, args) => {
      const r = await fetch(`${server.origin}/__ipc/invoke`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          "X-Tarnwick-Token": server.token,
        },
        body: JSON.stringify({ cmd, label: "bench", args }),
      });
      const body = await r.json();
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(body)}`);
      return body;
    };
    const thread = await invoke("thread_create", {
      name: "whole",
      description: "",
      agentProfileId: "flood",
      repos: [{ repo, role: "governance" }],
      branch: null,
      projectId: null,
    });
    const page = await browser.context.newPage();
    page.on("console", (m) => {
      if (/discard/i.test(m.text())) discards.push(m.text());
    });
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(server.url);
    await page.waitForSelector("[data-tarnwick-root]");
    if (!process.env.BENCH_HIDDEN)
      await page.locator("[data-thread-id]").first().click();
    await page.waitForFunction(
      (id) =>
        (window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0) > 0,
      thread.id,
      { timeout: 120_000 },
    );
    await page.evaluate(() => window.__tarnwickRender.checkLines());
    const base = (await page.evaluate(() => window.__tarnwickRender()))
      .terminals[thread.id].drawnBytes;
    const cdp = await page.context().newCDPSession(page);
    let heapPeak = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const { usedSize } = await cdp.send("Runtime.getHeapUsage");
        heapPeak = Math.max(heapPeak, usedSize);
        await new Promise((r) => setTimeout(r, 100));
      }
    })();

    if (process.env.BENCH_PROFILE) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.start");
    }
    const began = Date.now();
    await invoke("session_write", { threadId: thread.id, data: "go\r" });
    await page.waitForFunction(
      ([id, base, expected]) =>
        window.__tarnwickRender().terminals[id].drawnBytes - base >= expected,
      [thread.id, base, expected],
      { timeout: 900_000, polling: 50 },
    );
    const seconds = (Date.now() - began) / 1000;
    if (process.env.BENCH_PROFILE) {
      // Where the page's main thread spent the time, by function (self time).
      const { profile } = await cdp.send("Profiler.stop");
      const self = new Map();
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      profile.samples.forEach((id, i) => {
        const f = byId.get(id).callFrame;
        const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
        self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0));
      });
      for (const [k, us] of [...self.entries()]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 20))
        console.error(`${(us / 1000).toFixed(0).padStart(6)} ms  ${k}`);
    }
    sampling = false;
    await sampler;
    const after = await page.evaluate(() => window.__tarnwickRender());
    const check = after.lines?.[thread.id] ?? { next: 0, wrong: -1 };
    const whole =
      discards.length === 0 && check.wrong === 0 && check.next === lines + 1;
    const ratio = reference / seconds;
    const heapMB = heapPeak / 1e6;
    console.log(
      JSON.stringify({
        megabytes,
        lines,
        pageSeconds: Math.round(seconds * 100) / 100,
        pageMBps: Math.round((megabytes / seconds) * 10) / 10,
        scriptSeconds: Math.round(reference * 100) / 100,
        scriptMBps: Math.round((megabytes / reference) * 10) / 10,
        ratioToScript: Math.round(ratio * 100) / 100,
        heapPeakMB: Math.round(heapMB * 10) / 10,
        discardMessages: discards.length,
        linesInOrderThrough: check.next - 1,
        linesOutOfOrder: check.wrong,
        renderer: after.terminals[thread.id].renderer,
      }),
    );
    console.log(`whole: ${whole ? "yes" : "NO"}`);
    console.log(
      `rate ≥ 0.5× script -q: ${ratio >= 0.5 ? "met" : "not met"} (${ratio.toFixed(2)}×)`,
    );
    console.log(
      `heap < 64 MB: ${heapMB < 64 ? "met" : "not met"} (${heapMB.toFixed(1)} MB)`,
    );
    if (!whole || heapPeak === 0) process.exitCode = 1;
  } finally {
    await browser.stop();
    await server.stop();
    await rm(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
