// A typed key's echo in the real main view while another thread's agent of the same window floods
// its terminal: headless Chromium against a real `tarnwick --serve`, two threads, keys typed into the
// shown thread's terminal (its agent is `cat`, so the pseudo terminal echoes each key) and timed until
// the echo is taken in by that terminal; first quiet, then with the other agent printing without end.
//
//   node bench/mainview_key_echo_bench.mjs [rounds]
//
// Prints p50/p99 quiet and under the flood, their ratio (target: flood p99 ≤ 2× quiet p99), and how
// much the flooding terminal took in meanwhile; fails when the flood drew nothing.
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";

const rounds = Number(process.argv[2] || 200);

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const round = (x) => Math.round(x * 100) / 100;

async function main() {
  const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-echo-"));
  const payload = join(work, "payload.txt");
  const parts = [];
  for (let i = 1; i <= 60_000; i++)
    parts.push(`${String(i).padStart(9, "0")} ${"y".repeat(69)}\n`);
  await writeFile(payload, parts.join(""));
  const flood = join(work, "flood");
  await writeFile(
    flood,
    `#!/bin/sh\necho ready\nread -r line\nwhile :; do cat "${payload}"; done\n`,
  );
  const echo = join(work, "echo");
  await writeFile(echo, `#!/bin/sh\necho ready\nexec cat >/dev/null\n`);
  await chmod(flood, 0o755);
  await chmod(echo, 0o755);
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

  const server = await startServer();
  const browser = await startBrowser({
    args: (process.env.BENCH_CHROMIUM_ARGS || "").split(" ").filter(Boolean),
  });
  try {
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    for (const [id, command] of [
      ["flood", flood],
      ["echo", echo],
    ])
      await writeFile(
        join(server.quorrel, "agents", `${id}.json`),
        JSON.stringify({ id, name: id, command, resume: { kind: "none" } }),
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
    const thread = (name, agentProfileId) =>
      invoke("thread_create", {
        name,
        description: "",
        agentProfileId,
        repos: [{ repo, role: "governance" }],
        branch: null,
        projectId: null,
      });
    const flooder = await thread("a flood", "flood");
    const typer = await thread("b echo", "echo");
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(server.url);
    await page.waitForSelector("[data-tarnwick-root]");
    const drawn = (id) =>
      page.evaluate(
        (id) => window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0,
        id,
      );
    await page.waitForFunction(
      (ids) =>
        ids.every(
          (id) =>
            (window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0) > 0,
        ),
      [flooder.id, typer.id],
      { timeout: 120_000 },
    );
    await page.locator(`[data-thread-id="${typer.id}"]`).first().click();
    await page
      .locator(`.session-terminal[data-thread-id="${typer.id}"] .xterm`)
      .click();

    const measure = async () => {
      const times = [];
      for (let i = 0; i < rounds; i++) {
        if (i % 100 === 99) {
          await page.keyboard.press("Control+U");
          await page.waitForTimeout(20);
        }
        const before = await drawn(typer.id);
        const t = performance.now();
        await page.keyboard.press("x");
        await page.waitForFunction(
          ([id, n]) => window.__tarnwickRender().terminals[id].drawnBytes > n,
          [typer.id, before],
          { polling: "raf", timeout: 30_000 },
        );
        times.push(performance.now() - t);
      }
      return times;
    };

    await measure(); // warm up
    const quiet = await measure();
    await invoke("session_write", { threadId: flooder.id, data: "go\r" });
    const floodStart = await drawn(flooder.id);
    await page.waitForFunction(
      ([id, n]) =>
        window.__tarnwickRender().terminals[id].drawnBytes > n + 4_000_000,
      [flooder.id, floodStart],
      { timeout: 120_000 },
    );
    const began = performance.now();
    const floodBefore = await drawn(flooder.id);
    const loaded = await measure();
    const floodMB = ((await drawn(flooder.id)) - floodBefore) / 1e6;
    const floodSeconds = (performance.now() - began) / 1000;
    const ratio = pct(loaded, 99) / pct(quiet, 99);
    console.log(
      JSON.stringify({
        rounds,
        quietP50ms: round(pct(quiet, 50)),
        quietP99ms: round(pct(quiet, 99)),
        floodP50ms: round(pct(loaded, 50)),
        floodP99ms: round(pct(loaded, 99)),
        p99Ratio: round(ratio),
        floodMBDrawnMeanwhile: round(floodMB),
        floodMBps: round(floodMB / floodSeconds),
      }),
    );
    console.log(
      `flood p99 ≤ 2× quiet p99: ${ratio <= 2 ? "met" : "not met"} (${ratio.toFixed(2)}×)`,
    );
    if (floodMB <= 0) {
      console.error(
        "the other terminal drew nothing while the keys were timed: no flood was measured",
      );
      process.exitCode = 1;
    }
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
