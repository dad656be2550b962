// Twenty threads of one window, each with a live agent session that prints 1 MB at once, drawn by the
// page's own terminals in a headless Chromium against a real `tarnwick --serve`.
//
//   node bench/mainview_flood_bench.mjs [threads] [MB]
//
// Prints, from the page's own render telemetry: the time from the order to print until every byte is
// drawn in its thread's terminal, the longest frame while the output was being drawn, and the renderer
// each terminal used.
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";

const threads = Number(process.argv[2] || 20);
const megabytes = Number(process.argv[3] || 1);
const LINE = "x".repeat(79) + "\n";
const lines = Math.round((megabytes * 1_000_000) / LINE.length);
// The terminal turns each line feed into CR LF; the agent's own first line and the echoed order add a little.
const expected = lines * (LINE.length + 1);

async function main() {
  const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-mainview-"));
  const payload = join(work, "payload.txt");
  await writeFile(payload, LINE.repeat(lines));
  const agent = join(work, "agent");
  await writeFile(agent, `#!/bin/sh\necho ready\nread -r line\ncat "${payload}"\nexec cat >/dev/null\n`);
  await chmod(agent, 0o755);
  const repo = join(work, "repo");
  await mkdir(repo);
  const git = (...args) => execFileSync("git", ["-c", "user.name=B", "-c", "user.email=b@example.invalid", "-C", repo, ...args]);
  git("init", "-q", "-b", "main");
  git("commit", "-q", "--allow-empty", "-m", "first");

  const server = await startServer();
  const browser = await startBrowser({ args: (process.env.BENCH_CHROMIUM_ARGS || "").split(" ").filter(Boolean) });
  try {
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(join(server.quorrel, "agents", "flood.json"), JSON.stringify({ id: "flood", name: "Flood", command: agent, resume: { kind: "none" } }));
    const invoke = async (cmd, args) => {
      const r = await fetch(`${server.origin}/__ipc/invoke`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tarnwick-Token": server.token },
        body: JSON.stringify({ cmd, label: "bench", args }),
      });
      const body = await r.json();
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(body)}`);
      return body;
    };
    const ids = [];
    for (let i = 0; i < threads; i++) {
      const t = await invoke("thread_create", {
        name: `flood ${String(i).padStart(2, "0")}`,
        description: "",
        agentProfileId: "flood",
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: null,
      });
      ids.push(t.id);
    }
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(server.url);
    await page.waitForSelector("[data-tarnwick-root]");
    // Every session is up and has said it is ready.
    await page.waitForFunction(
      (n) => {
        const t = Object.values(window.__tarnwickRender?.().terminals ?? {});
        return t.length === n && t.every((x) => x.drawnBytes > 0);
      },
      threads,
      { timeout: 120_000 },
    );
    await page.locator("[data-thread-id]").first().click();
    const before = await page.evaluate(() => window.__tarnwickRender());
    const base = Object.fromEntries(Object.entries(before.terminals).map(([id, t]) => [id, t.drawnBytes]));
    await page.evaluate(() => window.__tarnwickRender.resetFrames?.());
    const cdp = process.env.BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.start");
    }
    const began = Date.now();
    await Promise.all(ids.map((threadId) => invoke("session_write", { threadId, data: "go\r" })));
    await page.waitForFunction(
      ([base, expected]) =>
        Object.entries(window.__tarnwickRender().terminals).every(([id, t]) => t.drawnBytes - base[id] >= expected),
      [base, expected],
      { timeout: 600_000, polling: 50 },
    );
    const elapsed = Date.now() - began;
    if (cdp) {
      const { profile } = await cdp.send("Profiler.stop");
      const self = new Map();
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      const dt = profile.timeDeltas;
      profile.samples.forEach((id, i) => {
        const n = byId.get(id);
        const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
        self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0));
      });
      const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25);
      for (const [k, us] of top) console.error(`${(us / 1000).toFixed(0).padStart(6)} ms  ${k}`);
    }
    const after = await page.evaluate(() => window.__tarnwickRender());
    const renderers = {};
    for (const t of Object.values(after.terminals)) renderers[t.renderer] = (renderers[t.renderer] ?? 0) + 1;
    console.log(
      JSON.stringify({
        threads,
        megabytesPerThread: megabytes,
        allOnScreenMs: elapsed,
        longestFrameMs: Math.round(after.longestFrameMicros / 100) / 10,
        renderers,
      }),
    );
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
