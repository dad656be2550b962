// A key typed into one pane of the Terminal tool window while a terminal beside it, shown too,
// floods: chromium (playwright-core) opens the workbench of a real `tarnwick --serve`, splits the
// Terminal window in two bash panes, and times keys typed into the right pane from the key event to
// its echo drawn in the pane's rows, first with nothing else printing, then while the left pane
// prints numbered lines without end, then quiet again, then while the shown thread's agent (in the
// main view, above the Terminal window) prints the same lines. Every terminal draws with the DOM
// renderer (WebGL off), so a drawn echo is a change of the rows.
//
// The keys go one every KEY_MS at most, each after the last one's echo, which the page tells through
// a binding (bench/echo_binding.mjs) in both pages, so no script of the bench's runs in either for a
// key. Prints, for each flood, the echo's p50/p99 quiet (the quiet spans on both sides of it: the
// pane's before it and between the floods, the agent's between the floods and after it) and under
// the flood, their ratio (target: flood p99 <= 2x quiet p99) beside last turn's, the ratio to the
// quiet span before alone, the flood's rate while the keys are typed against its rate drawn alone
// over 3 s just before and 3 s just after (target >= 0.7x; the ratio to the window before alone
// too), the share of each span spent in tasks over 50 ms, how much the flooding terminal drew
// meanwhile, and the load; then the share a bare page's loop keeps beside
// keys pressed as fast, the ceiling of those ratios; and a bare xterm.js page beside the same keys:
// two terminals placed as the agent's view and the typed pane, one drawing the lines from a
// pseudo terminal an agent prints them on, read by the light reader (bench/light_reader.c,
// as light as the program's own pump), the other typed into at the pace the keys went beside the
// agent's view, each key after the last one's echo, its flood's rate typed against alone (target:
// the agent's view's ratio >= 0.9x that page's, in the same run), and beside it the same page fed
// lines made by the bench and fed through `script -q`, and the light-fed page whose typed terminal
// sends each key to bash on a pseudo terminal, as a Terminal pane does. Run it under
// `taskset -c 0,1`: everything it starts shares the cores, which it prints with the load. Exits
// non-zero when a flood drew nothing.
// BENCH_KEY_MS=0 types the next key as soon as the last one's echo is drawn (a fast typist).
// BENCH_PROFILE=1 adds the 25 costliest functions of the page during each flood (BENCH_PROFILE=N,
// N > 1, the N costliest); BENCH_TRACE=1 the browser's own work a key (style, layout, paint, the
// script, what invalidated the style) from Chromium's trace of a span typed beside each flood, beside
// as long a window of the same flood with nobody typing.
//
//   node bench/terminal_flood_echo_bench.mjs [rounds]     (after scripts/build; TARNWICK_BUILD_DIR,
//   TARNWICK_BIN and BENCH_KEY_MS, the pace, honoured)
import { readFileSync } from "node:fs";
import { startProfile } from "./cpu_profile.mjs";
import {
  printPhases,
  TRACE_CATEGORIES,
  tracePage,
  tracePhases,
} from "./trace_phases.mjs";
import { bareTypedFlood, hostLook } from "./mainview_rig.mjs";
import { withTerminalWindow } from "./terminal_rig.mjs";
import { ECHO_WATCH, echoBinding, typeEchoed } from "./echo_binding.mjs";
import { cpuRate } from "./process_cpu.mjs";

const rounds = Number(process.argv[2] ?? 200);
// One key every KEY_MS at most (the next waits for the last one's echo too): a fast typist's pace,
// the same whatever the echo takes, so a page that echoes sooner is not typed into faster (Chromium
// holds a page's tasks back after each key: the faster the keys, the less a flood beside them draws).
const KEY_MS = Number(process.env.BENCH_KEY_MS ?? 50);
// 80 columns a line with its number first, so the flooding terminal's last drawn line tells how far
// it got.
const LINES = `for (i = 1; ; i++) printf "%09d %s\\n", i, "${"y".repeat(69)}"`;
const FLOOD = `awk 'BEGIN { ${LINES} }'`;
// The agent reads its go, then prints the same lines (awk's output to the pseudo terminal is
// buffered by the line, as the pane's is).
const AGENT = `#!/bin/sh\nread -r go\nexec awk 'BEGIN { ${LINES} }'\n`;
const LINE_BYTES = 80;
// BENCH_CPU=1: the cores each process group took while the agent's view and the light-fed bare page
// drew typed and alone (bench/process_cpu.mjs).
const CPU = !!process.env.BENCH_CPU;
// Last turn's p99 ratios, printed beside today's (bench/README.md): a write counted as done once its
// status is in, before a key's echo held the floods beside it.
const LAST_TURN = { pane: "1.22-2.57x", agent: "1.12-1.73x" };

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => Math.round(x * 100) / 100;
const load = () =>
  readFileSync("/proc/loadavg", "utf8").trim().split(" ").slice(0, 3).join(" ");

// The share of its rate a bare page's work keeps beside keys pressed at the pace of the typed span:
// a loop of 0.7 ms pieces, each a task, in a page that draws a line each frame and nothing else,
// timed over `keys` keys, one every `periodMs`, against as long with none. Chromium holds a drawing
// page's tasks back after each key event until its next frame, so the page's thread stands idle for
// most of a frame a key whatever the page does: the ceiling of the flood's ratio at this pace.
async function bareLoopShare(context, periodMs, keys = 100) {
  const page = await context.newPage();
  try {
    await page.setContent("<textarea></textarea><div></div>");
    await page.locator("textarea").click();
    await page.evaluate(() => {
      window.__loop = { work: 0, stop: false };
      const hop = () =>
        new Promise((done) => {
          const c = new MessageChannel();
          c.port1.onmessage = () => {
            c.port1.close();
            done();
          };
          c.port2.postMessage(null);
        });
      // A line drawn a frame, as a flooding terminal's rows are.
      const line = document.querySelector("div");
      const draw = () => {
        line.textContent = String(window.__loop.work);
        if (!window.__loop.stop) requestAnimationFrame(draw);
      };
      requestAnimationFrame(draw);
      (async () => {
        while (!window.__loop.stop) {
          const end = performance.now() + 0.7;
          while (performance.now() < end);
          window.__loop.work += 0.7;
          await hop();
        }
      })();
    });
    const share = async (run) => {
      const start = await page.evaluate(() => ({
        at: performance.now(),
        work: window.__loop.work,
      }));
      await run();
      const end = await page.evaluate(() => ({
        at: performance.now(),
        work: window.__loop.work,
      }));
      return {
        share: (end.work - start.work) / (end.at - start.at),
        ms: end.at - start.at,
      };
    };
    const typed = await share(async () => {
      const began = Date.now();
      for (let i = 0; i < keys; i++) {
        await page.keyboard.press("x");
        const wait = began + (i + 1) * periodMs - Date.now();
        if (wait > 0) await page.waitForTimeout(wait);
      }
    });
    const alone = await share(() => page.waitForTimeout(typed.ms));
    await page.evaluate(() => (window.__loop.stop = true));
    return { typed: typed.share, alone: alone.share, keyMs: typed.ms / keys };
  } finally {
    await page.close();
  }
}

await withTerminalWindow(
  "flood-echo",
  async (page, thread) => {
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
    await page
      .locator(`.session-terminal[data-thread-id="${thread.id}"] .xterm-rows`)
      .waitFor({ timeout: 60_000 });

    // In the page: each key's echo told through the binding (bench/echo_binding.mjs); the last line
    // number each flooding terminal drew; long tasks summed from a mark.
    const echoed = await echoBinding(page);
    await page.evaluate(ECHO_WATCH);
    await page.evaluate((threadId) => {
      const [pane, typer] = document.querySelectorAll(
        ".terminal-tab-body:not([hidden]) .terminal-pane",
      );
      const agent = document.querySelector(
        `.session-terminal[data-thread-id="${threadId}"]`,
      );
      const watched = window.watchEcho(
        typer,
        typer.querySelector(".xterm-rows"),
        "__echoed",
      );
      const base = watched.typed();
      window.__echo = {
        typed: () => watched.typed() - base,
        lastNumber: (which) => {
          const found = (
            (which === "agent" ? agent : pane).querySelector(".xterm-rows")
              ?.textContent ?? ""
          ).match(/\d{9}(?= y)/g);
          return found ? Number(found[found.length - 1]) : 0;
        },
        long: 0,
      };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__echo.long += e.duration;
      }).observe({ type: "longtask" });
    }, thread.id);

    const typer = panes.last();
    const measure = async () => {
      await typer.click();
      return typeEchoed(page, echoed, {
        keys: rounds,
        paceMs: KEY_MS,
        kill: async () => {
          await page.keyboard.press("Control+U");
          await page.waitForFunction(() => window.__echo.typed() === 0, null, {
            timeout: 30_000,
          });
        },
      });
    };
    // The keys timed while `which` floods (or nothing does), with what it drew meanwhile.
    const span = async (which) => {
      const mark = () =>
        page.evaluate(
          (which) => ({
            long: window.__echo.long,
            at: performance.now(),
            n: which ? window.__echo.lastNumber(which) : 0,
          }),
          which,
        );
      const stopProfile =
        which && process.env.BENCH_PROFILE ? await startProfile(page) : null;
      const start = await mark();
      const times = await measure();
      const end = await mark();
      const spanLoad = load();
      await stopProfile?.(
        `while the ${which} floods`,
        Number(process.env.BENCH_PROFILE) > 1
          ? Number(process.env.BENCH_PROFILE)
          : 25,
      );
      const seconds = (end.at - start.at) / 1000;
      return {
        times,
        longShare: (end.long - start.long) / (end.at - start.at),
        mb: ((end.n - start.n) * LINE_BYTES) / 1e6,
        seconds,
        load: spanLoad,
      };
    };
    // What `which` draws over `seconds` while nobody types, from well after the last key (the writers
    // slice only while input is recent).
    const untyped = async (which, seconds = 3) => {
      await page.waitForTimeout(1200);
      const mark = () =>
        page.evaluate(
          (which) => ({
            at: performance.now(),
            n: window.__echo.lastNumber(which),
          }),
          which,
        );
      const start = await mark();
      await page.waitForTimeout(seconds * 1000);
      const end = await mark();
      return {
        mb: ((end.n - start.n) * LINE_BYTES) / 1e6,
        seconds: (end.at - start.at) / 1000,
        load: load(),
      };
    };
    // The flood's rate alone, over the windows just before and just after the typed span: within
    // one run a flood's rate alone swings by half from one half-second to the next on this shared
    // machine, and a reference taken on one side only reads the drift as the keys' cost.
    const aloneAround = (before, after) => ({
      mbps: (before.mb + after.mb) / (before.seconds + after.seconds),
      beforeMBps: before.mb / before.seconds,
      afterMBps: after.mb / after.seconds,
      load: `${before.load} / ${after.load}`,
    });
    const floodUnder = (which) =>
      page.waitForFunction(
        (which) => window.__echo.lastNumber(which) > 50_000,
        which,
        { timeout: 120_000 },
      );
    // The quiet reference is the keys of the quiet spans on both sides of the flood (400 keys): one
    // span's p99 rests on its two slowest keys and swings 31-43 ms from span to span, in one run.
    const report = (which, quietBefore, quietAfter, flood, alone) => {
      const quiet = {
        times: [...quietBefore.times, ...quietAfter.times],
        longShare: (quietBefore.longShare + quietAfter.longShare) / 2,
        load: `${quietBefore.load} / ${quietAfter.load}`,
      };
      const ratio = pct(flood.times, 99) / pct(quiet.times, 99);
      const rate = flood.mb / flood.seconds / alone.mbps;
      console.log(
        JSON.stringify({
          flooding: which,
          rounds,
          quietP50ms: ms(pct(quiet.times, 50)),
          quietP99ms: ms(pct(quiet.times, 99)),
          floodP50ms: ms(pct(flood.times, 50)),
          floodP99ms: ms(pct(flood.times, 99)),
          // The tail the p99 is read from, slowest first.
          floodSlowestMs: [...flood.times]
            .sort((a, b) => b - a)
            .slice(0, 5)
            .map(ms),
          p50Ratio: ms(pct(flood.times, 50) / pct(quiet.times, 50)),
          p99Ratio: ms(ratio),
          keyMs: KEY_MS,
          keyMsMeasured: ms((flood.seconds * 1000) / rounds),
          quietBeforeP99ms: ms(pct(quietBefore.times, 99)),
          quietAfterP99ms: ms(pct(quietAfter.times, 99)),
          // As the bench took it before: the quiet span just before the flood alone.
          p99RatioToBefore: ms(
            pct(flood.times, 99) / pct(quietBefore.times, 99),
          ),
          lastTurnP99Ratio: LAST_TURN[which],
          quietLongTaskShare: ms(quiet.longShare),
          floodLongTaskShare: ms(flood.longShare),
          floodMBDrawnMeanwhile: ms(flood.mb),
          floodMBps: ms(flood.mb / flood.seconds),
          floodUntypedMBps: ms(alone.mbps),
          floodUntypedBeforeMBps: ms(alone.beforeMBps),
          floodUntypedAfterMBps: ms(alone.afterMBps),
          floodTypedToUntyped: ms(rate),
          floodTypedToUntypedBefore: ms(
            flood.mb / flood.seconds / alone.beforeMBps,
          ),
          loadUntyped: alone.load,
          loadQuiet: quiet.load,
          loadFlood: flood.load,
        }),
      );
      console.log(
        `${which} flooding, flood p99 <= 2x quiet p99: ${ratio <= 2 ? "met" : "not met"} (${ratio.toFixed(2)}x; last turn ${LAST_TURN[which]})`,
      );
      console.log(
        `${which} flooding, its rate while typed beside >= 0.7x untyped: ${rate >= 0.7 ? "met" : "not met"} (${rate.toFixed(2)}x)`,
      );
      if (flood.mb <= 0) {
        console.error(
          `the flooding ${which} drew nothing while the keys were timed: no flood was measured`,
        );
        process.exitCode = 1;
      }
    };

    await measure(); // warm up
    const paneQuiet = await span(null);
    await panes.first().click();
    await page.keyboard.type(FLOOD);
    await page.keyboard.press("Enter");
    await floodUnder("pane");
    const paneBefore = await untyped("pane");
    const paneFlood = await span("pane");
    const paneAlone = aloneAround(paneBefore, await untyped("pane"));
    // The browser's work a key beside `which`'s flood, against as long a window of it untyped.
    const traceBeside = async (which, typedSeconds) => {
      if (!process.env.BENCH_TRACE) return;
      const traced = await tracePage(page, () => span(which), TRACE_CATEGORIES);
      await page.waitForTimeout(1200);
      const alone = await tracePage(
        page,
        () => page.waitForTimeout(typedSeconds * 1000),
        TRACE_CATEGORIES,
      );
      console.log(`beside the ${which}'s flood:`);
      printPhases(
        [
          ["typed beside", tracePhases(traced.events, traced.frame, rounds)],
          ["flood alone", tracePhases(alone.events, alone.frame, rounds)],
        ],
        rounds,
        20,
      );
    };
    await traceBeside("pane", paneFlood.seconds);
    // Once `which` has stopped drawing (its flood stopped).
    const drawsNoMore = (which) =>
      page.waitForFunction(
        (which) => {
          const n = window.__echo.lastNumber(which);
          const still = n === window.__echo.seen;
          window.__echo.seen = n;
          return still;
        },
        which,
        { polling: 500, timeout: 60_000 },
      );
    await panes.first().click();
    await page.keyboard.press("Control+C");
    await drawsNoMore("pane");

    // Between the floods, at the pace the keys went beside the pane.
    const bare = await bareLoopShare(
      page.context(),
      (paneFlood.seconds * 1000) / rounds,
    );
    const agentQuiet = await span(null);
    await page.evaluate(
      (threadId) =>
        window.__ipc.invoke("session_write", { threadId, data: "go\r" }),
      thread.id,
    );
    await floodUnder("agent");
    const agentBefore = await untyped("agent");
    const agentTypedCpu = await cpuRate(CPU, () => span("agent"));
    const agentFlood = agentTypedCpu.result;
    const agentAfterCpu = await cpuRate(CPU, () => untyped("agent"));
    const agentAlone = aloneAround(agentBefore, agentAfterCpu.result);
    await traceBeside("agent", agentFlood.seconds);
    await page.evaluate(
      (threadId) =>
        window.__ipc.invoke("session_write", { threadId, data: "\u0003" }),
      thread.id,
    );
    await drawsNoMore("agent");
    const agentAfter = await span(null);

    // The bare page beside the keys as they went beside the agent's view, its terminals where the
    // agent's view and the typed pane are.
    await page.evaluate(() =>
      document
        .querySelectorAll(".terminal-tab-body:not([hidden]) .terminal-pane")[1]
        .setAttribute("data-bench-typer", ""),
    );
    const looks = {
      flood: await hostLook(
        page,
        `.session-terminal[data-thread-id="${thread.id}"] .session-terminal-host`,
      ),
      typer: await hostLook(page, "[data-bench-typer]"),
    };
    // Fed as the agent's view is (an agent on a pseudo terminal, the light reader: the reference the
    // ratio is held to), from lines this process makes, and through `script -q`, in turn.
    const typedBy = {};
    for (const feed of ["light", "generated", "script"])
      typedBy[feed] = await bareTypedFlood(page.context(), looks, {
        keyMs: (agentFlood.seconds * 1000) / rounds,
        keys: rounds,
        feed,
        cpu: CPU,
      });
    // The light-fed page again, its typed terminal sending each key to bash on a pseudo terminal,
    // one request at a time, as a Terminal pane does: what a page pays for a key's round trip.
    typedBy.shell = await bareTypedFlood(page.context(), looks, {
      keyMs: (agentFlood.seconds * 1000) / rounds,
      keys: rounds,
      feed: "light",
      typer: "pty",
      cpu: CPU,
    });
    const bareTyped = typedBy.light;
    await page.bringToFront();

    report("pane", paneQuiet, agentQuiet, paneFlood, paneAlone);
    report("agent", agentQuiet, agentAfter, agentFlood, agentAlone);
    console.log(
      JSON.stringify({
        bareLoopTypedShare: ms(bare.typed),
        bareLoopAloneShare: ms(bare.alone),
        bareLoopTypedToUntyped: ms(bare.typed / bare.alone),
        bareKeyMs: ms(bare.keyMs),
      }),
    );
    console.log(
      `a bare page's loop beside keys every ${bare.keyMs.toFixed(0)} ms keeps ${(bare.typed / bare.alone).toFixed(2)}x its rate alone (the ceiling of the ratios above)`,
    );
    const agentRate = agentFlood.mb / agentFlood.seconds / agentAlone.mbps;
    const toBare = agentRate / bareTyped.typedToAlone;
    console.log(
      JSON.stringify({
        bareXtermTypedMBps: ms(bareTyped.typedMBps),
        bareXtermAloneMBps: ms(bareTyped.aloneMBps),
        bareXtermTypedToAlone: ms(bareTyped.typedToAlone),
        bareXtermKeyMs: ms(bareTyped.keyMs),
        agentTypedToUntyped: ms(agentRate),
        agentToBareXterm: ms(toBare),
        shellTypedBareXterm: {
          typedMBps: ms(typedBy.shell.typedMBps),
          aloneMBps: ms(typedBy.shell.aloneMBps),
          typedToAlone: ms(typedBy.shell.typedToAlone),
          keyMs: ms(typedBy.shell.keyMs),
          agentTo: ms(agentRate / typedBy.shell.typedToAlone),
        },
        generatedBareXterm: {
          typedMBps: ms(typedBy.generated.typedMBps),
          aloneMBps: ms(typedBy.generated.aloneMBps),
          typedToAlone: ms(typedBy.generated.typedToAlone),
          agentTo: ms(agentRate / typedBy.generated.typedToAlone),
        },
        scriptBareXterm: {
          typedMBps: ms(typedBy.script.typedMBps),
          aloneMBps: ms(typedBy.script.aloneMBps),
          typedToAlone: ms(typedBy.script.typedToAlone),
          agentTo: ms(agentRate / typedBy.script.typedToAlone),
        },
        load: load(),
        cores: readFileSync("/proc/self/status", "utf8").match(
          /Cpus_allowed_list:\s*(\S+)/,
        )?.[1],
      }),
    );
    console.log(
      `agent flooding beside keys every ${((agentFlood.seconds * 1000) / rounds).toFixed(0)} ms, its rate kept >= 0.9x the bare xterm.js page's fed by the light reader beside the same keys: ${toBare >= 0.9 ? "met" : "not met"} (${agentRate.toFixed(2)}x against ${bareTyped.typedToAlone.toFixed(2)}x: ${toBare.toFixed(2)}x; load ${load()})`,
    );
    if (CPU)
      console.log(
        `cores taken a second, by process group: ${JSON.stringify({
          agentTyped: agentTypedCpu.rate,
          agentAlone: agentAfterCpu.rate,
          bareTyped: bareTyped.cpu.typed,
          bareAlone: bareTyped.cpu.alone,
          shellBareTyped: typedBy.shell.cpu.typed,
          shellBareAlone: typedBy.shell.cpu.alone,
        })}`,
      );
    console.log(
      `beside it: the bare page fed generated lines keeps ${typedBy.generated.typedToAlone.toFixed(2)}x (the agent's view ${(agentRate / typedBy.generated.typedToAlone).toFixed(2)}x it), ` +
        `fed through script -q ${typedBy.script.typedToAlone.toFixed(2)}x (${(agentRate / typedBy.script.typedToAlone).toFixed(2)}x); ` +
        `alone they draw ${typedBy.light.aloneMBps.toFixed(1)}, ${typedBy.generated.aloneMBps.toFixed(1)} and ${typedBy.script.aloneMBps.toFixed(1)} MB/s`,
    );
    console.log(
      `beside it too: the light-fed page whose typed terminal sends each key to bash on a pseudo terminal keeps ${typedBy.shell.typedToAlone.toFixed(2)}x (the agent's view ${(agentRate / typedBy.shell.typedToAlone).toFixed(2)}x it), drawing ${typedBy.shell.typedMBps.toFixed(1)} MB/s typed, ${typedBy.shell.aloneMBps.toFixed(1)} alone`,
    );
  },
  {
    viewport: { width: 1400, height: 900 },
    agent: AGENT,
  },
);
