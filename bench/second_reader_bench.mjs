// A second reader of a window: two pages of the same workbench window (label `main`) of a real
// `tarnwick --serve`, in one headless Chromium, while eight threads' agents flood numbered lines
// without end. The first page opens a project laid out as the README says (the folder is its
// repository) and makes the eight threads through the rail's New Thread dialog; the second page is
// opened on the same window once they run. Both show the first thread. Over the measured span the
// bench reads, from each page's own render figures, what its event stream handed the terminals of
// all eight threads (lines of 81 bytes: number, text, CR LF) and the numbered lines the shown thread's
// terminal drew, in order; and, from the program's error log, how often a stream of the window was
// dropped (a page that took nothing while 16 MiB waited, or for 30 s).
//
// The same run is made against a reference build (BENCH_REFERENCE_BIN, e.g. a build of b07d2ebd),
// each build serving the page it embeds, the two alternated round by round (BENCH_ROUNDS, default
// 1: this build, then the reference; the next round the other way round). Prints every round's
// figures, the second reader's rate beside the reference's and their ratio (target: ≥ 0.9×, the
// reference's rate), the first reader's beside it, the cores and the load.
//
//   taskset -c 6-9 node bench/second_reader_bench.mjs [seconds]     (default 120; the 600)
//
// TARNWICK_BIN (or TARNWICK_BUILD_DIR) names this build's program. BENCH_WARMUP_S (default 10) is
// left out of the span; BENCH_AGENTS (default 8) the flooding threads. The other settings of the
// second reader: BENCH_FIRST=stream makes the first reader a plain reader of the window's stream
// (the first page goes once the second is up); BENCH_SECOND=behind brings the first page back in
// front, BENCH_SECOND=tab opens the second page as a tab of the first's window; BENCH_SECOND_SHOWS
// names the thread the second page shows ("Flood 2": another than the first's). Each page says
// whether it was visible. Exits non-zero when a reader was served nothing.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerFolderPicker,
  attachIpc,
  openWindow,
  startBrowser,
  startServer,
  tarnwickBinary,
  until,
} from "../web/e2e/harness.mjs";
import { installScriptAgent, makeProject } from "../web/e2e/fixtures.mjs";
import { geometricMean, load } from "./figures.mjs";
import { readFileSync } from "node:fs";

const seconds = Number(process.argv[2] || 120);
const warmup = Number(process.env.BENCH_WARMUP_S ?? 10);
const agents = Number(process.env.BENCH_AGENTS ?? 8);
const rounds = Number(process.env.BENCH_ROUNDS ?? 1);
// "page": the first reader is a page of the window too; "stream": a plain reader of its stream.
const firstReader = process.env.BENCH_FIRST ?? "page";
// "front": the second page is the one in front (opened last); "behind": the first is brought back in
// front of it.
const secondPlace = process.env.BENCH_SECOND ?? "front";
// The thread the second page shows (the first page shows "Flood 1").
const secondShows = process.env.BENCH_SECOND_SHOWS ?? "Flood 1";
const own = tarnwickBinary();
const reference = process.env.BENCH_REFERENCE_BIN;
// A line as the terminal takes it: nine digits, a space, 69 letters, CR LF.
const LINE_BYTES = 81;
// Numbered lines without end; awk's output to the pseudo terminal is buffered by the block.
const AGENT = `#!/bin/sh\nexec awk 'BEGIN { for (i = 1; ; i++) printf "%09d %s\\n", i, "${"y".repeat(69)}" }'\n`;
const DROPPED = /the event stream of window 'main' was dropped/g;
const cores = () =>
  readFileSync("/proc/self/status", "utf8").match(
    /Cpus_allowed_list:\s*(\S+)/,
  )?.[1];

// A thread of the open project, made from the rail's New Thread dialog with the flooding agent; the
// project's own folder is ticked (the dialog ticks it itself where it can).
async function newFloodThread(page, name) {
  const rail = page.getByRole("complementary", { name: "Threads" });
  await rail.getByRole("button", { name: "New thread" }).click();
  const dialog = page.getByRole("dialog", { name: "New Thread" });
  await dialog.getByLabel("Name").fill(name);
  await dialog.getByLabel("Agent").selectOption("flood");
  const folder = dialog.getByRole("radio").first();
  await folder.waitFor({ state: "attached", timeout: 60_000 });
  if (!(await folder.isChecked())) await folder.check({ force: true });
  const create = dialog.getByRole("button", { name: "Create Thread" });
  await until(() => create.isEnabled(), "Create Thread enabled", 60_000);
  await create.click();
  const row = rail.getByRole("row", { name, exact: true });
  await row.waitFor({ timeout: 60_000 });
  await dialog.waitFor({ state: "detached", timeout: 60_000 });
  return row;
}

// What a page's event stream has handed its terminals so far (UTF-16 units, all threads), and the
// line check of the thread it shows.
const figures = (page, shown) =>
  page.evaluate((id) => {
    const r = window.__tarnwickRender();
    let served = 0;
    let drawn = 0;
    for (const t of Object.values(r.terminals)) {
      served += t.totalBytes;
      drawn += t.drawnBytes;
    }
    const ids = Object.keys(r.terminals);
    return {
      served,
      drawn,
      heap: performance.memory?.usedJSHeapSize ?? 0,
      visible: document.visibilityState === "visible",
      threads: ids.length,
      line: r.lines?.[id] ?? null,
      shownServed: r.terminals[id]?.totalBytes ?? 0,
    };
  }, shown);

// The id of the thread a page shows: the one whose terminal has a renderer drawing.
const shownThread = (page) =>
  page.evaluate(
    () =>
      [...document.querySelectorAll(".session-terminal-host")]
        .find(
          (host) =>
            !host.closest("[hidden]") && host.getClientRects().length > 0,
        )
        ?.closest("[data-thread-id]")
        ?.getAttribute("data-thread-id") ?? null,
  );

// A plain reader of the window's event stream, as light as a reader gets: it counts the line ends
// of the output it is sent (escaped `\n` in the frames' JSON) and keeps nothing. Its figures are
// given as a page's are, 81 bytes a line.
function streamReader(server) {
  const controller = new AbortController();
  const state = { lines: 0, tail: "" };
  const done = (async () => {
    const response = await fetch(`${server.origin}/__ipc/events?label=main`, {
      headers: { "X-Tarnwick-Token": server.token },
      signal: controller.signal,
    });
    const decoder = new TextDecoder();
    for await (const chunk of response.body) {
      const text = state.tail + decoder.decode(chunk, { stream: true });
      for (
        let at = text.indexOf("\\n");
        at >= 0;
        at = text.indexOf("\\n", at + 2)
      )
        state.lines++;
      state.tail = text.slice(-1);
    }
  })().catch((e) => {
    if (e.name !== "AbortError") throw e;
  });
  return {
    figures: async () => ({
      served: state.lines * LINE_BYTES,
      drawn: 0,
      heap: 0,
      visible: null,
      shownServed: 0,
      line: null,
      threads: null,
    }),
    close: async () => {
      controller.abort();
      await done;
    },
  };
}

// The second page: a page of its own (a window of its own in headless Chromium, shown whatever is in
// front), or, with BENCH_SECOND=tab, a tab the first page opens in its own window, which the bench
// then leaves for the first (a tab behind another is hidden: its timers are throttled, it draws no
// frames).
async function secondPage(context, first, url) {
  if (secondPlace !== "tab") return (await openWindow(context, url)).page;
  const [page] = await Promise.all([
    context.waitForEvent("page"),
    first.evaluate((url) => window.open(url, "_blank"), url),
  ]);
  await attachIpc(page);
  return page;
}

async function measure(binary) {
  process.env.TARNWICK_BIN = binary;
  const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-second-reader-"));
  const server = await startServer();
  let browser = null;
  try {
    browser = await startBrowser();
    await installScriptAgent(server, join(work, "agent-flood"), AGENT, {
      id: "flood",
      name: "Flood",
    });
    const project = join(work, "shop");
    await makeProject(project, {
      id: "bench-second-reader",
      name: "Shop",
      externals: ["."],
      files: { "README.md": "bench\n" },
    });
    const { page: first } = await openWindow(browser.context, server.url);
    await first.setViewportSize({ width: 1400, height: 900 });
    await answerFolderPicker(first, () => project);
    await first.getByRole("button", { name: "Open", exact: true }).click();
    await first
      .getByRole("complementary", { name: "Threads" })
      .waitFor({ timeout: 60_000 });
    const rows = [];
    for (let i = 1; i <= agents; i++)
      rows.push(await newFloodThread(first, `Flood ${i}`));
    await rows[0].click();
    // The first reader is this page, or, asked for, a plain reader of the stream opened in its
    // place (the page goes once the second is up).
    const plain = firstReader === "stream" ? streamReader(server) : null;
    const second = await secondPage(browser.context, first, server.url);
    await second.setViewportSize({ width: 1400, height: 900 });
    const secondRail = second.getByRole("complementary", { name: "Threads" });
    await secondRail
      .getByRole("row", { name: secondShows, exact: true })
      .click();
    // Each page's shown thread draws before the span starts.
    const shown = {};
    if (plain) await first.close();
    // Asked for, the second page goes behind the first, as a tab the user left for another.
    else if (secondPlace !== "front") await first.bringToFront();
    for (const [name, page] of plain
      ? [["second", second]]
      : [
          ["first", first],
          ["second", second],
        ]) {
      await until(
        async () => (shown[name] = await shownThread(page)) !== null,
        `the ${name} page's thread shown`,
        60_000,
      );
      await page.waitForFunction(
        (id) =>
          (window.__tarnwickRender?.().terminals?.[id]?.drawnBytes ?? 0) > 0,
        shown[name],
        { timeout: 120_000, polling: 100 },
      );
      await page.evaluate(() => window.__tarnwickRender.checkLines());
    }
    await new Promise((r) => setTimeout(r, warmup * 1000));
    const droppedBefore = (server.errors().match(DROPPED) ?? []).length;
    const began = performance.now();
    const start = {
      at: performance.now(),
      first: plain ? await plain.figures() : await figures(first, shown.first),
      second: await figures(second, shown.second),
    };
    // A reading every 10 s, so that a reader served in bursts (a stream dropped and opened again)
    // shows as such.
    const timeline = [];
    let last = { ...start };
    while (performance.now() - began < seconds * 1000) {
      await new Promise((r) =>
        setTimeout(
          r,
          Math.min(10_000, seconds * 1000 - (performance.now() - began)),
        ),
      );
      const now = {
        at: performance.now(),
        first: plain
          ? await plain.figures()
          : await figures(first, shown.first),
        second: await figures(second, shown.second),
      };
      // Each reader's lines a second served, and, for a page, how far its drawing is behind what it
      // was served (MB) and its script heap (MB).
      const mb = (bytes) => Math.round(bytes / 1e5) / 10;
      timeline.push(
        Object.fromEntries(
          ["first", "second"].map((k) => [
            k,
            [
              Math.round(
                (now[k].served - last[k].served) /
                  LINE_BYTES /
                  ((now.at - last.at) / 1000),
              ),
              mb(now[k].served - now[k].drawn),
              mb(now[k].heap),
            ],
          ]),
        ),
      );
      last = now;
    }
    const span = (last.at - start.at) / 1000;
    await plain?.close();
    const end = last;
    const dropped =
      (server.errors().match(DROPPED) ?? []).length - droppedBefore;
    const rate = (k) => ({
      servedLinesPerSecond: Math.round(
        (end[k].served - start[k].served) / LINE_BYTES / span,
      ),
      drawnLinesPerSecond: Math.round(
        (end[k].drawn - start[k].drawn) / LINE_BYTES / span,
      ),
      visible: end[k].visible,
      shownServedLinesPerSecond: Math.round(
        (end[k].shownServed - start[k].shownServed) / LINE_BYTES / span,
      ),
      // The line check counts from the first number it saw: the lines drawn in order over the span.
      shownDrawnLinesPerSecond:
        end[k].line && start[k].line
          ? Math.round((end[k].line.next - start[k].line.next) / span)
          : 0,
      linesOutOfOrder: end[k].line?.wrong ?? null,
      threads: end[k].threads,
    });
    return {
      binary,
      seconds: Math.round(span),
      first: rate("first"),
      second: rate("second"),
      dropped,
      timeline,
    };
  } finally {
    await browser?.stop();
    await server.stop();
    await rm(work, { recursive: true, force: true });
  }
}

console.log(
  `load: ${agents} threads whose agents flood numbered lines, the first reader of window main ${firstReader === "stream" ? "a plain reader of its stream" : "a page showing the first"}, the second a page showing ${secondShows === "Flood 1" ? "the first" : secondShows} (${secondPlace}); ${seconds} s measured after ${warmup} s; cores ${cores()}, load ${load()}`,
);
const runs = { own: [], reference: [] };
for (let round = 0; round < rounds; round++) {
  const order = reference
    ? round % 2
      ? ["reference", "own"]
      : ["own", "reference"]
    : ["own"];
  for (const which of order) {
    const result = await measure(which === "own" ? own : reference);
    runs[which].push(result);
    console.log(
      JSON.stringify({
        round: round + 1,
        build: which,
        ...result,
        cores: cores(),
        load: load(),
      }),
    );
  }
}
const mean = (list, reader) =>
  geometricMean(list.map((r) => Math.max(r[reader].servedLinesPerSecond, 1)));
const ownSecond = mean(runs.own, "second");
const ownFirst = mean(runs.own, "first");
console.log(`cores ${cores()}, load ${load()}`);
if (reference) {
  const refSecond = mean(runs.reference, "second");
  const refFirst = mean(runs.reference, "first");
  const ratio = ownSecond / refSecond;
  console.log(
    `the second reader's rate beside the reference's: ${ownSecond.toFixed(0)} against ${refSecond.toFixed(0)} lines/s (${ratio.toFixed(2)}×; ≥ 0.9×: ${ratio >= 0.9 ? "met" : "not met"}); ` +
      `the first reader's ${ownFirst.toFixed(0)} against ${refFirst.toFixed(0)} lines/s (${(ownFirst / refFirst).toFixed(2)}×); reference ${reference}`,
  );
} else {
  console.log(
    `the second reader's rate: ${ownSecond.toFixed(0)} lines/s, the first reader's ${ownFirst.toFixed(0)} (no BENCH_REFERENCE_BIN given)`,
  );
}
if (
  [...runs.own, ...runs.reference].some(
    (r) =>
      r.first.servedLinesPerSecond === 0 || r.second.servedLinesPerSecond === 0,
  )
)
  process.exitCode = 1;
