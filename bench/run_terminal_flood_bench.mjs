// A run configuration with its terminal emulated prints a numbered flood (50 MB by default) into the
// Run window's terminal: chromium (playwright-core) opens the workbench of a real `tarnwick --serve`,
// starts the configuration from the run widget and times it from the first numbered line drawn in
// the terminal's rows until its end mark is drawn. Beside it, in the same browser, the bare page of
// the main view's benchmarks (bench/mainview_rig.mjs: xterm.js alone, the terminal's size, place and
// font, the same bytes with CR LF line ends read from a loopback HTTP response with write-callback
// flow control) draws the same flood, and the same page fed as the run's output comes (`cat` on a
// pseudo terminal of its own) twice: read by the light reader (bench/light_reader.c, as light as the
// program's own pump, answering the page itself) and by `script -q`. They draw in turn, three times
// each (Run window, light-fed, file-fed, script-fed, Run window, ...), each page brought to the
// front before it draws, all on the bench's cores (run it under `taskset -c 0,1`), while a key is
// pressed into the drawing terminal every 50 ms (over CDP, the same for every page): each key's
// delay is the time from its event to the next frame after it was handled.
//
//   node bench/run_terminal_flood_bench.mjs [MB]     (after scripts/build; TARNWICK_BUILD_DIR honoured;
//   BENCH_DRAWS=N draws N pairs; BENCH_TRACE=1 prints each pair's rendering phases and frames from a
//   trace of each draw, BENCH_PROFILE=1 each pair's costliest functions from a CPU profile)
//
// Prints every draw's rate, longest main-thread task (from a trace) and key delay p50/p95 with the
// load and the cores before it; then the rate as the geometric mean of the rounds' ratios to the
// light-fed page (target: ≥ 0.9×) with those to the file-fed and script-fed pages beside it, the
// longest tasks and the key delays' p95 against the bare pages'. Exits non-zero when the target is
// missed or a draw lost its end.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { startServer, trustFolder } from "../web/e2e/harness.mjs";
import {
  editorWindow,
  saveRunConfigs,
  shellRunConfig,
  until,
} from "../web/e2e/editor-fixture.mjs";
import { compareProfiles, profileTimes } from "./cpu_profile.mjs";
import { traceTasksOn } from "./longest_task.mjs";
import {
  mainThread,
  printPhases,
  TRACE_CATEGORIES,
  traceOn,
  tracePhases,
} from "./trace_phases.mjs";
import { geometricMean } from "./figures.mjs";
import { bareXterm, hostLook, numberedFlood } from "./mainview_rig.mjs";

// What the Run window sets on its xterm.js beyond the main view's options.
const RUN_TERMINAL_OPTIONS = {
  scrollback: 10_000,
  cursorWidth: 2,
  cursorInactiveStyle: "outline",
  minimumContrastRatio: 4.5,
  smoothScrollDuration: 0,
};

const megabytes = Number(process.argv[2] || 50);
const draws = Number(process.env.BENCH_DRAWS || 3);
const KEY_MS = 50;
const { expected, lines, writeTo } = numberedFlood(megabytes);

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];
// The cores the bench and everything it starts may run on, and how many.
const cores = () =>
  `${readFileSync("/proc/self/status", "utf8").match(/Cpus_allowed_list:\s*(\S+)/)?.[1]} (${execFileSync("nproc").toString().trim()})`;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : 0;
};
const r1 = (x) => Math.round(x * 10) / 10;
const tracing = Boolean(process.env.BENCH_TRACE);
const profiling = Boolean(process.env.BENCH_PROFILE);

// What a draw is watched with over `cdp`: its longest main-thread task from a trace, and with
// BENCH_TRACE its rendering phases and frames from the same trace, or with BENCH_PROFILE its CPU
// profile. stop() answers { longest, phases, times }.
async function watchDraw(cdp) {
  if (tracing) {
    const stop = await traceOn(cdp, TRACE_CATEGORIES);
    return async () => {
      const { events, frame } = await stop();
      let longest = 0;
      for (const e of mainThread(events, frame))
        if (e.name === "RunTask" && e.ph === "X")
          longest = Math.max(longest, e.dur / 1000);
      return { longest, phases: tracePhases(events, frame, 1) };
    };
  }
  const stopTrace = await traceTasksOn(cdp);
  if (!profiling) return async () => ({ longest: await stopTrace() });
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  return async () => {
    const { profile } = await cdp.send("Profiler.stop");
    return { longest: await stopTrace(), times: profileTimes(profile, 1) };
  };
}

// A key pressed every KEY_MS over `cdp` until stop(), which answers each key's delay (ms from its
// event to the frame after it was handled), as the page recorded it.
async function pressKeys(cdp) {
  await cdp.send("Runtime.evaluate", {
    expression: `window.__keyDelays = []; if (!window.__keyDelaysOn) { window.__keyDelaysOn = true;
      addEventListener("keydown", (e) => { const at = e.timeStamp;
        requestAnimationFrame(() => window.__keyDelays.push(performance.now() - at)); }, true); }`,
  });
  let pressing = true;
  const loop = (async () => {
    while (pressing) {
      const key = { key: "x", code: "KeyX", windowsVirtualKeyCode: 88 };
      await cdp.send("Input.dispatchKeyEvent", {
        type: "keyDown",
        text: "x",
        ...key,
      });
      await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
      await new Promise((r) => setTimeout(r, KEY_MS));
    }
  })();
  return async () => {
    pressing = false;
    await loop;
    const { result } = await cdp.send("Runtime.evaluate", {
      expression: "window.__keyDelays",
      returnByValue: true,
    });
    return result.value ?? [];
  };
}

const server = await startServer();
let opened = null;
try {
  opened = await editorWindow(server, {
    id: "bench-run-terminal",
    files: { "README.md": "flood\n" },
    timeoutMs: 60_000,
  });
  const { page, tree, threadId, work } = opened;
  await page.setViewportSize({ width: 1400, height: 900 });
  const payload = join(work, "flood.txt");
  const crlf = join(work, "flood-crlf.txt");
  await writeTo(payload);
  await writeTo(crlf, { crlf: true });
  await trustFolder(page, join(work, "shop"));
  const cdp = await page.context().newCDPSession(page);

  // One draw in the Run window: the configuration saved with an end mark of its own, so that the
  // rows of an earlier draw never end this one.
  const runDraw = async (n) => {
    const mark = `__flood_end_${n}__`;
    await saveRunConfigs(page, threadId, tree, [
      shellRunConfig("flood", tree, `cat '${payload}'; echo ${mark}`, {
        emulateTerminal: true,
      }),
    ]);
    await until(
      async () =>
        (await page.locator(".run-widget-chooser").textContent()) === "flood",
      "the flood chosen",
      60_000,
    );
    await page.bringToFront();
    const drawn = page.evaluate(
      (mark) =>
        new Promise((resolve) => {
          let first = null;
          let firstLine = 0;
          // An earlier draw's terminal, until this draw's replaces it, shows its own last rows.
          const earlier = new Set(
            document.querySelectorAll(".rc-terminal .xterm-rows"),
          );
          const look = () => {
            const rows = [
              ...document.querySelectorAll(".rc-terminal .xterm-rows"),
            ]
              .filter((r) => !earlier.has(r))
              .map((r) => r.textContent)
              .join("\n");
            const numbered = first === null && /(\d{9}) x/.exec(rows);
            if (numbered) {
              first = performance.now();
              firstLine = Number(numbered[1]);
            }
            if (first !== null && rows.includes(mark)) {
              resolve({
                seconds: (performance.now() - first) / 1000,
                firstLine,
              });
            } else requestAnimationFrame(look);
          };
          // Read once a frame: an observer of the rows' changes would make every row the terminal
          // draws cost a record of it, which the bare pages, timed by their feed, do not pay.
          requestAnimationFrame(look);
        }),
      mark,
    );
    const stopWatch = await watchDraw(cdp);
    await page
      .getByRole("button", { name: "Run 'flood'", exact: true })
      .click();
    // Found by a selector: a role and name looked for over the whole workbench while the flood draws
    // took the page's thread for every element's accessible name and style.
    const terminal = page.locator('.rc-terminal[aria-label="flood terminal"]');
    await terminal.waitFor({ timeout: 60_000 });
    await terminal.locator(".xterm").click();
    const stopKeys = await pressKeys(cdp);
    // Clicked at its middle, where the pointer then rests: the bare pages have it there too.
    const box = await terminal.locator(".xterm").boundingBox();
    const { seconds, firstLine } = await drawn;
    const keys = await stopKeys();
    // A terminal that drew no rows until most of the flood was in would time only its last frames.
    if (firstLine > lines / 10)
      throw new Error(
        `the Run window drew its first rows at line ${firstLine} of ${lines}: draw ${n + 1} is not timed`,
      );
    const watched = await stopWatch();
    // The terminal as it was drawn, so that the bare page draws the same grid, with the options
    // the Run window gives its terminal (web/src/runconfig/RunWindow.tsx) over the main view's.
    const look = {
      ...(await hostLook(page, ".rc-terminal")),
      options: RUN_TERMINAL_OPTIONS,
      mouse: { x: box.x + box.width / 2, y: box.y + box.height / 2 },
    };
    // Timed from its first numbered line drawn: only the bytes from that line on count.
    const counted = (expected * (lines - firstLine + 1)) / lines;
    return { seconds, counted, keys, ...watched, look };
  };

  // `feed`: "file", the bare page fed the file with CR LF line ends; "light" or "script", fed as
  // the Run window is, by `cat` on a pseudo terminal, read by the light reader or `script -q`.
  const bareDraw = async (look, feed) => {
    let stops = null;
    const { seconds } = await bareXterm(
      opened.browser,
      feed === "file" ? crlf : payload,
      look,
      async (bareCdp) => {
        const stopWatch = await watchDraw(bareCdp);
        const stopKeys = await pressKeys(bareCdp);
        return async () => {
          stops = { keys: await stopKeys(), ...(await stopWatch()) };
        };
      },
      { feed },
    );
    return { seconds, ...stops };
  };

  const rows = [];
  const pair = [];
  let look = null;
  for (let i = 0; i < draws; i++) {
    for (const kind of ["run", "light", "bare", "pty"]) {
      const before = { load: load(), cores: cores() };
      // The first Run draw gives the terminal's look the bare page copies.
      const d =
        kind === "run"
          ? await runDraw(i)
          : await bareDraw(
              look,
              { light: "light", bare: "file", pty: "script" }[kind],
            );
      if (kind === "run") look = d.look;
      const row = {
        kind,
        pair: i + 1,
        rateMBs: r1((d.counted ?? expected) / 1e6 / d.seconds),
        seconds: Math.round(d.seconds * 100) / 100,
        longestTaskMs: r1(d.longest),
        keys: d.keys.length,
        keyP50Ms: r1(pct(d.keys, 0.5)),
        keyP95Ms: r1(pct(d.keys, 0.95)),
        ...before,
      };
      rows.push(row);
      console.log(JSON.stringify(row));
      pair.push(d);
    }
    const [run, light, bare, pty] = pair.splice(0);
    if (tracing)
      printPhases(
        [
          ["Run window", run.phases],
          ["bare, fed by the light reader", light.phases],
          ["bare", bare.phases],
          ["bare, fed through a pseudo terminal", pty.phases],
        ],
        1,
      );
    if (profiling)
      compareProfiles(
        [
          { name: "Run window", times: run.times },
          { name: "light-fed", times: light.times },
          { name: "bare", times: bare.times },
          { name: "pty-fed", times: pty.times },
        ],
        25,
      );
  }
  const of = (kind) => rows.filter((r) => r.kind === kind);
  const ratiosTo = (kind) =>
    of("run").map((r, i) => r.rateMBs / of(kind)[i].rateMBs);
  const figure = (kind) => {
    const ratios = ratiosTo(kind);
    return { ratios, mean: geometricMean(ratios) };
  };
  const light = figure("light");
  const bare = figure("bare");
  const pty = figure("pty");
  const range = (xs) => `${Math.min(...xs)}–${Math.max(...xs)}`;
  const against = (name, kind, f) =>
    `${name} (${range(of(kind).map((r) => r.rateMBs))} MB/s): rounds ${f.ratios.map((x) => x.toFixed(2)).join(", ")}; ${f.mean.toFixed(2)}×`;
  console.log(
    `${megabytes} MB, ${draws} rounds, cores ${cores()}, load ${range(rows.map((r) => Number(r.load)))}; ` +
      `the Run window's terminal on the ${look.renderer} renderer, ${look.width}×${look.height} px, ${look.fontSize}px ${look.fontFamily}; ` +
      `the bare pages with its options ${JSON.stringify(look.options)}`,
  );
  console.log(
    `rate: Run window ${range(of("run").map((r) => r.rateMBs))} MB/s; ` +
      `${against("against the bare page fed by the light reader", "light", light)} (target ≥ 0.9×: ${light.mean >= 0.9 ? "met" : "not met"})`,
  );
  console.log(
    `beside it: ${against("the file-fed bare page", "bare", bare)}; ${against("the script-fed one", "pty", pty)}`,
  );
  console.log(
    `longest main-thread task: Run window ${range(of("run").map((r) => r.longestTaskMs))} ms, light-fed ${range(of("light").map((r) => r.longestTaskMs))}, file-fed ${range(of("bare").map((r) => r.longestTaskMs))}, script-fed ${range(of("pty").map((r) => r.longestTaskMs))}`,
  );
  console.log(
    `key delay p95 (a key every ${KEY_MS} ms): Run window ${range(of("run").map((r) => r.keyP95Ms))} ms, light-fed ${range(of("light").map((r) => r.keyP95Ms))}, file-fed ${range(of("bare").map((r) => r.keyP95Ms))}, script-fed ${range(of("pty").map((r) => r.keyP95Ms))}`,
  );
  if (light.mean < 0.9) process.exitCode = 1;
} finally {
  await opened?.browser.stop();
  await server.stop();
  if (opened?.work) await rm(opened.work, { recursive: true, force: true });
}
