// A typed key's echo in the real main view while another thread's agent of the same window floods
// its terminal: headless Chromium against a real `tarnwick --serve`, two threads, keys typed into the
// shown thread's terminal (the pseudo terminal of its `cat` agent echoes each key) and timed until
// that terminal has taken the echo in; first quiet, then with the other agent printing without end.
//
//   node bench/mainview_key_echo_bench.mjs [rounds]
//
// Prints p50/p99 quiet and under the flood, their ratio (target: flood p99 ≤ 2× quiet p99), and how
// much the flooding terminal took in meanwhile; fails when the flood drew nothing.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { drawnBytes, withMainView } from "./mainview_rig.mjs";

const rounds = Number(process.argv[2] || 200);

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const round = (x) => Math.round(x * 100) / 100;

await withMainView(
  "echo",
  {
    flood: `#!/bin/sh\necho ready\nread -r line\nwhile :; do cat "$(dirname "$0")/payload.txt"; done\n`,
    echo: `#!/bin/sh\necho ready\nexec cat >/dev/null\n`,
  },
  async ({ work, invoke, thread, open }) => {
    const parts = [];
    for (let i = 1; i <= 60_000; i++)
      parts.push(`${String(i).padStart(9, "0")} ${"y".repeat(69)}\n`);
    await writeFile(join(work, "payload.txt"), parts.join(""));
    const flooder = await thread("a flood", "flood");
    const typer = await thread("b echo", "echo");
    const page = await open();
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
        // A line never grows past the terminal's limit: every 100 keys the line is killed.
        if (i % 100 === 99) {
          await page.keyboard.press("Control+U");
          await page.waitForTimeout(20);
        }
        const before = await drawnBytes(page, typer.id);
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
    const floodStart = await drawnBytes(page, flooder.id);
    await page.waitForFunction(
      ([id, n]) =>
        window.__tarnwickRender().terminals[id].drawnBytes > n + 4_000_000,
      [flooder.id, floodStart],
      { timeout: 120_000 },
    );
    const began = performance.now();
    const floodBefore = await drawnBytes(page, flooder.id);
    const loaded = await measure();
    const floodMB = ((await drawnBytes(page, flooder.id)) - floodBefore) / 1e6;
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
  },
);
