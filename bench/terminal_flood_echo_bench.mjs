// A key typed into one pane of the Terminal tool window while the pane beside it, shown too, floods:
// chromium (playwright-core) opens the workbench of a real `tarnwick --serve`, splits the Terminal
// window in two bash panes, and times keys typed into the right pane from the key event to its echo
// drawn in the pane's rows, first with the left pane at its prompt, then while it prints numbered
// lines without end. The panes draw with the DOM renderer (WebGL off), so a drawn echo is a change
// of the rows.
//
// Prints the echo's p50/p99 quiet and under the flood, their ratio (target: flood p99 <= 2x quiet
// p99), the share of each span spent in tasks over 50 ms, how much the flooding pane drew meanwhile,
// and the load; exits non-zero when the flood drew nothing. BENCH_PROFILE=1 adds the costliest
// functions of the page during the flood.
//
//   node bench/terminal_flood_echo_bench.mjs [rounds]     (after scripts/build; TARNWICK_BUILD_DIR honoured)
import { readFileSync } from "node:fs";
import { profileTimes } from "./cpu_profile.mjs";
import { withTerminalWindow } from "./terminal_rig.mjs";

const rounds = Number(process.argv[2] ?? 200);
// 80 columns a line with its number first, so the flooding pane's last drawn line tells how far it got.
const FLOOD = `awk 'BEGIN { for (i = 1; ; i++) printf "%09d %s\\n", i, "${"y".repeat(69)}" }'`;
const LINE_BYTES = 80;

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => Math.round(x * 100) / 100;
const load = () =>
  readFileSync("/proc/loadavg", "utf8").trim().split(" ").slice(0, 3).join(" ");

await withTerminalWindow(
  "flood-echo",
  async (page) => {
    const panes = page.locator(
      ".terminal-tab-body:not([hidden]) .terminal-pane",
    );
    await panes.first().waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "More Terminal Options" }).click();
    await page
      .getByRole("menuitem", { name: "Split Right", exact: true })
      .click();
    await page.waitForFunction(
      () => {
        const all = [
          ...document.querySelectorAll(
            ".terminal-tab-body:not([hidden]) .terminal-pane",
          ),
        ];
        return (
          all.length === 2 &&
          all.every((p) =>
            /[$#] *$/.test(
              (p.querySelector(".xterm-rows")?.textContent ?? "").trimEnd() +
                " ",
            ),
          )
        );
      },
      null,
      { timeout: 60_000 },
    );

    // In the page: each key's time from its event to the next change of the typing pane's rows that
    // shows one more `x`; long tasks summed from a mark.
    await page.evaluate(() => {
      const [flood, typer] = document.querySelectorAll(
        ".terminal-tab-body:not([hidden]) .terminal-pane",
      );
      const rows = typer.querySelector(".xterm-rows");
      const xs = () => (rows.textContent.match(/x/g) ?? []).length;
      let waiter = null;
      let keyAt = 0;
      typer.addEventListener("keydown", (e) => (keyAt = e.timeStamp), true);
      new MutationObserver(() => {
        if (waiter && xs() > waiter.seen) {
          const done = waiter.done;
          waiter = null;
          done(performance.now() - keyAt);
        }
      }).observe(rows, { childList: true, subtree: true, characterData: true });
      const base = xs();
      window.__echo = {
        typed: () => xs() - base,
        arm: () => {
          const seen = xs();
          window.__echo.next = new Promise((done) => (waiter = { seen, done }));
        },
        lastNumber: () => {
          const found = (
            flood.querySelector(".xterm-rows")?.textContent ?? ""
          ).match(/\d{9}(?= y)/g);
          return found ? Number(found[found.length - 1]) : 0;
        },
        long: 0,
      };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__echo.long += e.duration;
      }).observe({ type: "longtask" });
    });

    const typer = panes.last();
    const measure = async () => {
      const times = [];
      await typer.click();
      for (let i = 0; i < rounds; i++) {
        // A line never grows past the pane's width: every 50 keys it is killed.
        if (i % 50 === 49) {
          await page.keyboard.press("Control+U");
          await page.waitForFunction(() => window.__echo.typed() === 0, null, {
            timeout: 30_000,
          });
        }
        await page.evaluate(() => window.__echo.arm());
        await page.keyboard.press("x");
        times.push(await page.evaluate(() => window.__echo.next));
      }
      return times;
    };
    const span = async (run) => {
      const start = await page.evaluate(() => ({
        long: window.__echo.long,
        at: performance.now(),
        n: window.__echo.lastNumber(),
      }));
      const times = await run();
      const end = await page.evaluate(() => ({
        long: window.__echo.long,
        at: performance.now(),
        n: window.__echo.lastNumber(),
      }));
      const seconds = (end.at - start.at) / 1000;
      return {
        times,
        longShare: (end.long - start.long) / (end.at - start.at),
        mb: ((end.n - start.n) * LINE_BYTES) / 1e6,
        seconds,
      };
    };

    await measure(); // warm up
    const quietLoad = load();
    const quiet = await span(measure);

    await panes.first().click();
    await page.keyboard.type(FLOOD);
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      () => window.__echo.lastNumber() > 50_000,
      null,
      {
        timeout: 120_000,
      },
    );
    const cdp = process.env.BENCH_PROFILE
      ? await page.context().newCDPSession(page)
      : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
    }
    const flood = await span(measure);
    const floodLoad = load();
    if (cdp) {
      const { profile } = await cdp.send("Profiler.stop");
      const { self, total } = profileTimes(profile, 1);
      for (const [name, times] of [
        ["self", self],
        ["inclusive", total],
      ]) {
        console.error(
          `costliest functions by ${name} time during the flood, ms:`,
        );
        for (const [k, t] of [...times]
          .sort((a, b) => b[1] - a[1])
          .slice(0, 25))
          console.error(`${t.toFixed(0).padStart(7)}  ${k}`);
      }
    }
    await panes.first().click();
    await page.keyboard.press("Control+C");

    const ratio = pct(flood.times, 99) / pct(quiet.times, 99);
    console.log(
      JSON.stringify({
        rounds,
        quietP50ms: ms(pct(quiet.times, 50)),
        quietP99ms: ms(pct(quiet.times, 99)),
        floodP50ms: ms(pct(flood.times, 50)),
        floodP99ms: ms(pct(flood.times, 99)),
        p50Ratio: ms(pct(flood.times, 50) / pct(quiet.times, 50)),
        p99Ratio: ms(ratio),
        quietLongTaskShare: ms(quiet.longShare),
        floodLongTaskShare: ms(flood.longShare),
        floodMBDrawnMeanwhile: ms(flood.mb),
        floodMBps: ms(flood.mb / flood.seconds),
        loadQuiet: quietLoad,
        loadFlood: floodLoad,
      }),
    );
    console.log(
      `flood p99 <= 2x quiet p99: ${ratio <= 2 ? "met" : "not met"} (${ratio.toFixed(2)}x)`,
    );
    if (flood.mb <= 0) {
      console.error(
        "the flooding pane drew nothing while the keys were timed: no flood was measured",
      );
      process.exitCode = 1;
    }
  },
  { viewport: { width: 1400, height: 900 } },
);
