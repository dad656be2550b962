// One agent prints a large numbered text (1,000 MB by default) into its thread's terminal in the real
// main view, in a headless Chromium against a real `tarnwick --serve`; beside it, in the same browser,
// a bare page with xterm.js alone and the same options draws the same bytes (CR LF line ends, as the
// pseudo terminal gives them) read from a loopback HTTP response with write-callback flow control
// (bench/mainview_rig.mjs), and the same page fed as the program is, `cat` on a pseudo terminal of its
// own read by the light reader (bench/light_reader.c, as light as the program's own pump) and by
// `script -q`. The pages draw it in turn, five times each (main view, light-fed, file-fed,
// script-fed, main view, ...), the main view's page staying open and each page brought to the front
// before it draws, so that all see the same moments of the shared machine, on the bench's cores (run
// it under `taskset -c 0,1`); the rate is the geometric mean of the five rounds' ratios to the
// light-fed page, the other two beside it. `script -q` also runs the same `cat` alone, its output
// thrown away (a plain terminal that draws nothing: the fastest a pseudo terminal allows).
//
//   node bench/mainview_whole_bench.mjs [MB]
//
// Prints every draw's seconds and main-thread seconds by kind (tasks, script, layout, style), each
// pair's ratio, the page's rate against the bare page's and script's, the page's largest JavaScript
// heap over its first draw (and the bare page's), whether xterm discarded anything, whether every
// line number arrived in order in every draw (both pages check the numbers as they write them, the
// same check), whether each page was in front as it drew, and the machine's load average. Fails
// (exit 1) when anything was lost or when nothing was measured; the targets (≥ 0.9× the light-fed
// bare page, heap < 64 MB) are printed as met or not, with the cores and the load.
// BENCH_HIDDEN=1 leaves the thread unshown; BENCH_DRAWS=N draws N pairs; BENCH_PROFILE=1 prints the
// page's script time by function, BENCH_TRACE=1 its main thread's time by trace event, its idle time
// between tasks and its frames' cost (each draw's).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  bareXterm,
  drawnBytes,
  floodDrawn,
  numberedFlood,
  heapSampler,
  terminalLook,
  withMainView,
} from "./mainview_rig.mjs";
import { geometricMean } from "./figures.mjs";
import { cpuSeconds, cpuSnapshot } from "./process_cpu.mjs";

const megabytes = Number(process.argv[2] || 1000);
const { lines, expected, writeTo } = numberedFlood(megabytes);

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

// Self time by function, from a CPU profile.
function printProfile(profile) {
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

// The page's main-thread time by kind, in seconds, from Chromium's own counters.
async function mainThreadMetrics(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const pick = [
    "TaskDuration",
    "ScriptDuration",
    "LayoutDuration",
    "RecalcStyleDuration",
  ];
  return Object.fromEntries(
    metrics
      .filter((m) => pick.includes(m.name))
      .map((m) => [m.name.replace("Duration", ""), m.value]),
  );
}

// A trace's complete events on the page's main thread.
function mainThreadEvents(events) {
  const names = new Map();
  for (const e of events)
    if (e.name === "thread_name") names.set(`${e.pid}:${e.tid}`, e.args?.name);
  return events.filter(
    (e) =>
      e.ph === "X" &&
      e.dur &&
      /CrRendererMain/.test(names.get(`${e.pid}:${e.tid}`) ?? ""),
  );
}

// Time by event name on the page's main thread, from a trace: each event's own time, without the
// events nested in it.
function printTrace(events) {
  const main = mainThreadEvents(events).sort(
    (a, b) => a.ts - b.ts || b.dur - a.dur,
  );
  const total = new Map();
  const open = [];
  const close = (until) => {
    while (open.length && open.at(-1).end <= until) {
      const done = open.pop();
      total.set(done.name, (total.get(done.name) ?? 0) + done.self);
    }
  };
  for (const e of main) {
    close(e.ts);
    if (open.length) open.at(-1).self -= e.dur;
    open.push({ name: e.name, end: e.ts + e.dur, self: e.dur });
  }
  close(Infinity);
  for (const [k, us] of [...total.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, Number(process.env.BENCH_TRACE_TOP || 30)))
    console.error(`${(us / 1000).toFixed(0).padStart(6)} ms  ${k}`);
}

// Where the page's main thread was not busy over a draw, and what its frames cost, from a trace:
// the time outside its tasks from the draw's first long task to its last, in all and in gaps of
// over a millisecond (a page waiting for its bytes shows there), its tasks, and its frames with
// their phases (each event's whole time within the frames).
function printIdleAndFrames(events) {
  const main = mainThreadEvents(events).sort((a, b) => a.ts - b.ts);
  const long = main.filter((e) => e.dur > 3000);
  if (long.length === 0) return;
  const from = long[0].ts;
  const to = Math.max(...long.map((e) => e.ts + e.dur));
  let busy = 0;
  let gapsOver1ms = 0;
  let over1ms = 0;
  let end = from;
  // Busy: within a task the scheduler runs (the "toplevel" trace category).
  for (const e of main) {
    if (!e.cat?.split(",").includes("toplevel")) continue;
    if (e.ts + e.dur <= from || e.ts >= to) continue;
    const a = Math.max(e.ts, from);
    const b = Math.min(e.ts + e.dur, to);
    if (a > end) {
      if (a - end > 1000) {
        gapsOver1ms++;
        over1ms += a - end;
      }
      busy += b - a;
      end = b;
    } else if (b > end) {
      busy += b - end;
      end = b;
    }
  }
  const tasks = main.filter(
    (e) =>
      e.name === "ThreadControllerImpl::RunTask" && e.ts >= from && e.ts < to,
  );
  // Tasks by where they were posted, the most first.
  const posted = new Map();
  for (const e of tasks) {
    const at = `${e.args?.src_func ?? "?"} ${(e.args?.src_file ?? "").split("/").pop()}`;
    const [n, us] = posted.get(at) ?? [0, 0];
    posted.set(at, [n + 1, us + e.dur]);
  }
  console.error(
    `  tasks by where they were posted: ${[...posted.entries()]
      .sort((a, b) => b[1][0] - a[1][0])
      .slice(0, 8)
      .map(([at, [n, us]]) => `${at} ${n} (${(us / 1000).toFixed(0)} ms)`)
      .join(", ")}`,
  );
  const frames = tasks.filter(
    (e) => e.args?.src_func === "ScheduledActionSendBeginMainFrame",
  );
  const phases = new Map();
  let f = 0;
  for (const e of main) {
    while (f < frames.length && frames[f].ts + frames[f].dur < e.ts) f++;
    if (f === frames.length) break;
    const frame = frames[f];
    if (e === frame || e.ts < frame.ts || e.ts + e.dur > frame.ts + frame.dur)
      continue;
    phases.set(e.name, (phases.get(e.name) ?? 0) + e.dur);
  }
  const ms = (us) => (us / 1000).toFixed(0);
  const framesUs = frames.reduce((sum, e) => sum + e.dur, 0);
  console.error(
    `  over ${ms(to - from)} ms: idle ${ms(to - from - busy)} ms (${gapsOver1ms} gaps over 1 ms: ${ms(over1ms)} ms), ${tasks.length} tasks, ${frames.length} frames: ${ms(framesUs)} ms (${(framesUs / Math.max(frames.length, 1) / 1000).toFixed(1)} ms a frame)`,
  );
  const shown = [
    "FireAnimationFrame",
    "UpdateLayoutTree",
    "Layout",
    "PrePaint",
    "Paint",
    "Layerize",
    "LocalFrameView::RunCompositingInputsLifecyclePhase",
    "LayoutView::HitTest",
    "ProxyMain::BeginMainFrame::commit",
  ];
  console.error(
    `  in frames: ${shown.map((n) => `${n} ${ms(phases.get(n) ?? 0)}`).join(", ")} ms`,
  );
}

// Watches a page's main thread while `cdp`'s page draws: answers a function that stops watching,
// prints the profile or trace asked for, and answers the main-thread seconds by kind.
async function watch(cdp, name) {
  const traceEvents = [];
  if (process.env.BENCH_TRACE) {
    cdp.on("Tracing.dataCollected", (e) => traceEvents.push(...e.value));
    await cdp.send("Tracing.start", {
      categories:
        "devtools.timeline,disabled-by-default-devtools.timeline,toplevel,blink,cc,v8",
      transferMode: "ReportEvents",
    });
  }
  if (process.env.BENCH_PROFILE) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  await cdp.send("Performance.enable");
  const before = await mainThreadMetrics(cdp);
  return async () => {
    const after = await mainThreadMetrics(cdp);
    if (process.env.BENCH_TRACE) {
      const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
      await cdp.send("Tracing.end");
      await done;
      console.error(`${name}, main thread by trace event:`);
      printTrace(traceEvents);
      printIdleAndFrames(traceEvents);
    }
    if (process.env.BENCH_PROFILE) {
      console.error(`${name}, script by function:`);
      printProfile((await cdp.send("Profiler.stop")).profile);
    }
    return Object.fromEntries(
      Object.entries(after).map(([k, v]) => [
        k,
        Math.round((v - before[k]) * 100) / 100,
      ]),
    );
  };
}

const payloadName = "payload.txt";
// How many times each page draws the flood, in turn with the other.
const draws = Number(process.env.BENCH_DRAWS || 5);
// The mean of draws' CPU seconds, by process and by the program's thread.
const meanCpu = (draws) => {
  const mean = (key) => {
    const sum = {};
    for (const d of draws)
      for (const [k, v] of Object.entries(d[key])) sum[k] = (sum[k] ?? 0) + v;
    return Object.fromEntries(
      Object.entries(sum)
        .map(([k, v]) => [k, Math.round((v / draws.length) * 100) / 100])
        .sort((a, b) => b[1] - a[1]),
    );
  };
  return { processes: mean("groups"), programThreads: mean("threads") };
};
await withMainView(
  "whole",
  {
    flood: `#!/bin/sh\necho ready\nwhile read -r line; do cat "$(dirname "$0")/${payloadName}"; done\n`,
  },
  async ({ work, browser, invoke, thread, open }) => {
    const payload = join(work, payloadName);
    await writeTo(payload);
    const drawnPayload = join(work, "drawn.txt");
    await writeTo(drawnPayload, { crlf: true });
    const reference = scriptSeconds(payload);
    const { id } = await thread("whole", "flood");
    const discards = [];
    const page = await open();
    page.on("console", (m) => {
      if (/discard/i.test(m.text())) discards.push(m.text());
    });
    // The mouse stays where it clicked: the bare page has it at the same point.
    let mouse = null;
    if (!process.env.BENCH_HIDDEN) {
      const row = page.locator("[data-thread-id]").first();
      // The rail lists the thread a moment after the page is up.
      await row.waitFor();
      const box = await row.boundingBox();
      mouse = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      await row.click({ position: { x: box.width / 2, y: box.height / 2 } });
    }
    await page.waitForFunction(
      (id) =>
        (window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0) > 0,
      id,
      {
        timeout: 120_000,
      },
    );
    const heap = await heapSampler(page);
    const { cdp } = heap;
    // The heap as the flood begins, and what the page keeps once it is drawn (after a full
    // collection, made after the peak was read).
    const heapBefore = (await cdp.send("Runtime.getHeapUsage")).usedSize;
    // The page's own calls while it draws, by command.
    const calls = {};
    const countCall = (request) => {
      if (!request.url().includes("/__ipc/invoke")) return;
      let cmd = "?";
      try {
        cmd = JSON.parse(request.postData() ?? "{}").cmd ?? "?";
      } catch {
        // Not a command: counted as "?".
      }
      calls[cmd] = (calls[cmd] ?? 0) + 1;
    };
    page.on("request", countCall);
    // One flood: its seconds, main-thread time and line check (the numbers start again at 1), and
    // whether the page was in front as it began.
    const flood = async () => {
      await page.bringToFront();
      const front = await page.evaluate(() => {
        window.__tarnwickRender.checkLines();
        return {
          visible: document.visibilityState === "visible",
          focused: document.hasFocus(),
        };
      });
      const base = await drawnBytes(page, id);
      const watched = await watch(cdp, "page");
      const began = Date.now();
      await floodDrawn(page, invoke, id, base, expected);
      const seconds = (Date.now() - began) / 1000;
      const busy = await watched();
      const state = await page.evaluate(() => window.__tarnwickRender());
      return {
        seconds,
        busy,
        lines: state.lines?.[id] ?? { next: 0, wrong: -1 },
        state,
        front,
      };
    };
    // Each draw's CPU seconds by process (and the program's by thread), summed by page.
    const cpu = { page: [], light: [], bare: [], pty: [] };
    const counted = async (kind, draw) => {
      const before = cpuSnapshot();
      const result = await draw();
      cpu[kind].push(cpuSeconds(before, cpuSnapshot()));
      return result;
    };
    const bareFlood = () =>
      counted("bare", () =>
        bareXterm(browser, drawnPayload, look, watch, { checkLines: true }),
      );
    // The same bare page fed as the program is: `cat` printing on a pseudo terminal, whose kernel
    // work (a line's CR LF, a push a write) the file feeder skips, read by the light reader (as
    // light as the program's own pump: the reference the rate is held to) or by `script -q`.
    const ptyFed = (kind, feed) => () =>
      counted(kind, () =>
        bareXterm(browser, payload, look, watch, { checkLines: true, feed }),
      );
    const lightFlood = ptyFed("light", "light");
    const ptyFlood = ptyFed("pty", "script");
    // The pages draw in turn, the main view's staying open while the bare page draws, so that a
    // busy moment of the machine falls on both sides. The heap and the page's calls are read over
    // the main view's first flood, which starts from an empty terminal as the bare page's do.
    const pageRuns = [await counted("page", flood)];
    page.off("request", countCall);
    const heapPeak = await heap.stop();
    await cdp.send("HeapProfiler.collectGarbage");
    const heapKept = (await cdp.send("Runtime.getHeapUsage")).usedSize;
    const look = { ...(await terminalLook(page, id)), mouse };
    const lightRuns = [await lightFlood()];
    const bareRuns = [await bareFlood()];
    const ptyRuns = [await ptyFlood()];
    while (pageRuns.length < draws) {
      pageRuns.push(await counted("page", flood));
      lightRuns.push(await lightFlood());
      bareRuns.push(await bareFlood());
      ptyRuns.push(await ptyFlood());
    }
    const lightPairs = pageRuns.map((r, i) => lightRuns[i].seconds / r.seconds);
    const toLight = geometricMean(lightPairs);
    const lightWhole = lightRuns.every(
      (r) => r.lines.wrong === 0 && r.lines.next === lines + 1,
    );
    const ptyPairs = pageRuns.map((r, i) => ptyRuns[i].seconds / r.seconds);
    const toPty = geometricMean(ptyPairs);
    const ptyWhole = ptyRuns.every(
      (r) => r.lines.wrong === 0 && r.lines.next === lines + 1,
    );
    const after = pageRuns.at(-1).state;
    const busy = pageRuns.map((r) => r.busy);
    await page.close();
    // Each pair's ratio, the bare page's seconds to the main view's just before it; their
    // geometric mean is the rate. Each ratio is taken over one moment of the machine, and every draw
    // counts: the ratios scatter evenly about their mean, and the mean reads steadier from run to
    // run than their median or the fastest draw of each page (bench/README.md, "The flood
    // benchmark's pages draw in turn").
    const pairs = pageRuns.map((r, i) => bareRuns[i].seconds / r.seconds);
    // And the main view's main-thread time to the bare page's, pair by pair.
    const taskPairs = pageRuns.map(
      (r, i) => r.busy.Task / bareRuns[i].busy.Task,
    );
    const toBare = geometricMean(pairs);
    // The rates in MB/s and against script -q, which is timed best of three: the fastest draws.
    const seconds = Math.min(...pageRuns.map((r) => r.seconds));
    const bare = Math.min(...bareRuns.map((r) => r.seconds));
    const bareHeap = Math.max(...bareRuns.map((r) => r.heapPeak)) / 1e6;
    const whole =
      discards.length === 0 &&
      pageRuns.every((r) => r.lines.wrong === 0 && r.lines.next === lines + 1);
    // The bare page checks the same lines: a reference that lost or reordered some measured nothing.
    const bareWhole = bareRuns.every(
      (r) => r.lines.wrong === 0 && r.lines.next === lines + 1,
    );
    const ratio = reference / seconds;
    const heapMB = heapPeak / 1e6;
    console.log(
      JSON.stringify({
        megabytes,
        lines,
        pageSeconds: pageRuns.map((r) => Math.round(r.seconds * 100) / 100),
        pageMBps: Math.round((megabytes / seconds) * 10) / 10,
        scriptSeconds: Math.round(reference * 100) / 100,
        scriptMBps: Math.round((megabytes / reference) * 10) / 10,
        ratioToScript: Math.round(ratio * 100) / 100,
        bareSeconds: bareRuns.map((r) => Math.round(r.seconds * 100) / 100),
        bareMBps: Math.round((megabytes / bare) * 10) / 10,
        ratioToBare: Math.round(toBare * 100) / 100,
        pairRatios: pairs.map((r) => Math.round(r * 100) / 100),
        pairMainThreadRatios: taskPairs.map((r) => Math.round(r * 100) / 100),
        inFront: pageRuns.every((r) => r.front.visible && r.front.focused),
        bareInFront: bareRuns.every((r) => r.front.visible && r.front.focused),
        bareHeapPeakMB: Math.round(bareHeap * 10) / 10,
        heapPeakMB: Math.round(heapMB * 10) / 10,
        heapBeforeMB: Math.round(heapBefore / 1e5) / 10,
        heapKeptMB: Math.round(heapKept / 1e5) / 10,
        discardMessages: discards.length,
        linesInOrderThrough: pageRuns.map((r) => r.lines.next - 1),
        linesOutOfOrder: pageRuns.map((r) => r.lines.wrong),
        bareLinesInOrderThrough: bareRuns.map((r) => r.lines.next - 1),
        renderer: after.terminals[id].renderer,
        mainThreadSeconds: busy,
        bareMainThreadSeconds: bareRuns.map((r) => r.busy),
        pageCalls: calls,
        terminal: look,
        cpuSecondsAPageDraw: meanCpu(cpu.page),
        cpuSecondsABareDraw: meanCpu(cpu.bare),
        ptyBareSeconds: ptyRuns.map((r) => Math.round(r.seconds * 100) / 100),
        ratioToPtyBare: Math.round(toPty * 100) / 100,
        ptyPairRatios: ptyPairs.map((r) => Math.round(r * 100) / 100),
        ptyBareLinesWhole: ptyWhole,
        cpuSecondsAPtyBareDraw: meanCpu(cpu.pty),
        lightBareSeconds: lightRuns.map(
          (r) => Math.round(r.seconds * 100) / 100,
        ),
        ratioToLightBare: Math.round(toLight * 100) / 100,
        lightPairRatios: lightPairs.map((r) => Math.round(r * 100) / 100),
        lightBareLinesWhole: lightWhole,
        cpuSecondsALightBareDraw: meanCpu(cpu.light),
        cores: readFileSync("/proc/self/status", "utf8").match(
          /Cpus_allowed_list:\s*(\S+)/,
        )?.[1],
        loadAverage: readFileSync("/proc/loadavg", "utf8").trim(),
      }),
    );
    console.log(`whole: ${whole ? "yes" : "NO"}`);
    const status = readFileSync("/proc/self/status", "utf8");
    console.log(
      `cores ${status.match(/Cpus_allowed_list:\s*(\S+)/)?.[1]}, load ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`,
    );
    console.log(
      `rate ≥ 0.9× the bare xterm.js page fed by the light reader: ${toLight >= 0.9 ? "met" : "not met"} ` +
        `(${toLight.toFixed(2)}×, pairs ${lightPairs.map((r) => r.toFixed(2)).join(", ")}; its lines ${lightWhole ? "whole" : "NOT whole"})`,
    );
    console.log(
      `beside it: ${toBare.toFixed(2)}× the file-fed bare page (pairs ${pairs.map((r) => r.toFixed(2)).join(", ")}), ` +
        `${toPty.toFixed(2)}× the script-fed one (pairs ${ptyPairs.map((r) => r.toFixed(2)).join(", ")}), ${ratio.toFixed(2)}× script -q alone`,
    );
    // Beside the rate, which a loaded machine scatters: the main thread's busy time for a flood,
    // the main view's to the bare page's, taken as the rate is.
    const pageTask = geometricMean(busy.map((b) => b.Task));
    const bareTask = geometricMean(bareRuns.map((r) => r.busy.Task));
    console.log(
      `the script-fed page's lines ${ptyWhole ? "whole" : "NOT whole"}`,
    );
    console.log(
      `main thread a flood: ${pageTask.toFixed(2)} s against ${bareTask.toFixed(2)} s bare (${geometricMean(taskPairs).toFixed(2)}×)`,
    );
    console.log(
      `heap < 64 MB: ${heapMB < 64 ? "met" : "not met"} (${heapMB.toFixed(1)} MB)`,
    );
    if (!bareWhole) console.log("the bare page's lines: NOT whole");
    if (!whole || !bareWhole || !lightWhole || heapPeak === 0)
      process.exitCode = 1;
  },
);
