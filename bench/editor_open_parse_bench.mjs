// Keys typed just after a large file opens, while its JavaScript parse is still under way: chromium
// (playwright-core) against a real `tarnwick --serve` opens a 65,000-line JavaScript file through Go to
// File and, as soon as its editor shows the text, types x and Backspace in turn at its end (KEYS keys,
// each sent once the last is handled); beside it, in the same browser, a stock CodeMirror 6 page
// (editor_bare_page.mjs: basicSetup, JavaScript, its linter and word completion) is handed the same
// text and typed into the same way from the moment it shows it. Each key is timed from its keydown to
// the end of the first frame drawn after the editor's text changed, that end marked by a task of the
// highest priority posted from the frame (see PROBE); the same keys timed to a message posted from
// the frame, which waits behind the page's other messages, are printed beside. The two alternate within each
// round (one starts first in even rounds, the other in odd ones), each round on a file and a page of
// its own. Prints each round, each side's p50 and p95 over the rounds' keys, the ratio of the p95s
// (target <= 1.5x), of the p50s and of the main-thread time a key, the load and the cores (the cores this process may use), and
// for the program the back end's CPU time a key, by thread and by the process it started. BENCH_DUMP=1
// prints each side's keys in order to stderr, where a long task shows as a run of falling times.
//
//   node bench/editor_open_parse_bench.mjs [rounds] [--keys=N] [--on-demand] [--profile[=N]]   (after scripts/build)
import { availableParallelism } from "node:os";
import { readdirSync, readFileSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { startServer } from "../web/e2e/harness.mjs";
import {
  editorNamed,
  editorWindow,
  goToFile,
  processesOf,
} from "../web/e2e/editor-fixture.mjs";
import { bareScript } from "./editor_bare_page.mjs";
import { startProfile } from "./cpu_profile.mjs";
import {
  FRAME_ARGS,
  FRAME_MODE,
  PROBE,
  benchArgs,
  mainThreadMs,
  quantile,
} from "./key_paint_probe.mjs";

const rounds = Number(benchArgs()[0] ?? 3);
const KEYS = Number(
  process.argv.find((a) => a.startsWith("--keys="))?.slice(7) ?? 120,
);
const LINES = 65_000;
// --profile[=N]: each side's keys sampled by the CPU profiler, its N (25) costliest functions printed to
// stderr.
const profiling = process.argv.find((a) => a.startsWith("--profile"));

// Small functions of the kinds a real file holds: objects, arrays, template strings, arrow callbacks.
const jsFunction = (i) =>
  [
    `export function handler${i}(request, options = {}) {`,
    `  const { id = ${i}, name = "item ${i}" } = options;`,
    `  const items = [id, id * 2, id + ${i % 97}].map((n) => ({ n, label: \`\${name}: \${n}\` }));`,
    `  if (request.kind === "list" && items.length > ${i % 5}) {`,
    `    return items.filter((item) => item.n % 3 !== 0);`,
    "  }",
    `  return { id, name, total: items.reduce((sum, item) => sum + item.n, 0) }; // ${i}`,
    "}",
    "",
  ].join("\n");
function jsDocOf(lines, round) {
  const out = [`// round ${round}`, ""];
  for (let i = 0; out.length < lines - 1; i++)
    out.push(...jsFunction(i).split("\n"));
  out.length = lines - 1;
  out.push("");
  return out.join("\n");
}

// The CPU time of the program's back end so far, in ms (its threads; /proc counts in ticks of 10 ms).
const backEndMs = (server) =>
  processesOf(server, "tarnwick").reduce((ms, pid) => {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8")
      .split(") ")[1]
      .split(" ");
    return ms + (Number(fields[11]) + Number(fields[12])) * 10;
  }, 0);
// The CPU time so far of each of the back end's threads, and of the processes it started (its
// language servers, git), in ms summed by name: what the back end's time a key is spent on.
const ticksOf = (stat) => {
  const fields = stat.split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 10;
};
function backEndParts(server) {
  const parts = new Map();
  const add = (name, ms) => parts.set(name, (parts.get(name) ?? 0) + ms);
  const read = (path) => {
    try {
      return readFileSync(path, "utf8");
    } catch {
      return null;
    }
  };
  const ours = new Set(processesOf(server, "tarnwick"));
  for (const pid of ours)
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      const stat = read(`/proc/${pid}/task/${tid}/stat`);
      if (stat) add(`thread ${/\((.*)\) /.exec(stat)[1]}`, ticksOf(stat));
    }
  // The processes under the back end, found by their parents; a process's own time and its
  // children's that ended (fields 16 and 17).
  const stats = new Map();
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    const stat = read(`/proc/${pid}/stat`);
    if (stat) stats.set(Number(pid), stat);
  }
  const under = new Set(ours);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, stat] of stats) {
      const parent = Number(stat.split(") ")[1].split(" ")[1]);
      if (!under.has(pid) && under.has(parent)) {
        under.add(pid);
        grew = true;
      }
    }
  }
  for (const pid of under) {
    if (ours.has(pid)) continue;
    const stat = stats.get(pid);
    const fields = stat.split(") ")[1].split(" ");
    add(
      `process ${/\((.*)\) /.exec(stat)[1]}`,
      ticksOf(stat) + (Number(fields[13]) + Number(fields[14])) * 10,
    );
  }
  return parts;
}
// What each part spent between two readings, ms a key, the largest first.
const partsSpent = (from, to) =>
  [...to]
    .map(([name, ms]) => [name, (ms - (from.get(name) ?? 0)) / KEYS])
    .filter(([, ms]) => ms > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 6)
    .map(([name, ms]) => `${name} ${ms.toFixed(1)}`)
    .join(", ");
const load = () =>
  readFileSync("/proc/loadavg", "utf8").trim().split(" ").slice(0, 3).join(" ");
const KEYS_TYPED = Array.from({ length: KEYS }, (_, i) =>
  i % 2 ? "Backspace" : "x",
);

// Types the keys into `page`'s focused editor, whose content is `content`, and answers each key's
// time to paint and the page's main-thread time a key over them (what it cost, where the times
// also say how long it waited for a core); each round prints the program's back end's CPU time a key
// beside them, which shares the cores with the page.
async function typeAtEnd(page, content, side) {
  await content.evaluate((el) => el.setAttribute("data-bench-typed", ""));
  await page.evaluate(PROBE, ["[data-bench-typed]", "both"]);
  await page.keyboard.press("Control+End");
  await page.evaluate(() => (window.__paints = []));
  const stopProfile = profiling ? await startProfile(page) : null;
  const cpuFrom = await mainThreadMs(page);
  for (const key of KEYS_TYPED) await page.keyboard.press(key);
  await page.waitForFunction(
    (n) => window.__paints.length >= n && window.__paintsPosted.length >= n,
    KEYS,
    { timeout: 120_000 },
  );
  await stopProfile?.(
    `over the ${side}'s keys`,
    Number(profiling?.split("=")[1] ?? 25),
  );
  const cpu = ((await mainThreadMs(page)) - cpuFrom) / KEYS;
  const [paints, posted] = await page.evaluate(() => [
    window.__paints,
    window.__paintsPosted,
  ]);
  if (process.env.BENCH_DUMP)
    console.error(side, paints.map((p) => Math.round(p)).join(" "));
  await content.evaluate((el) => el.removeAttribute("data-bench-typed"));
  return { paints, posted, cpu };
}

const server = await startServer();
const { browser, page, tree } = await editorWindow(server, {
  id: "bench-open-parse",
  files: { "README.md": "keys while a large file parses\n" },
  timeoutMs: 60_000,
  args: FRAME_ARGS,
});
const bareCode = await bareScript();

// The program's side: the file opened through Go to File, typed into once its last line shows.
async function programRound(round, doc) {
  const name = `big-${round}.js`;
  await writeFile(join(tree, name), doc);
  await goToFile(page, name, { exact: true, timeoutMs: 60_000 });
  const editor = editorNamed(page, name);
  await editor.waitFor({ timeout: 60_000 });
  await page.waitForFunction(
    (first) =>
      [...document.querySelectorAll(".cm-line")].some(
        (l) => l.textContent === first,
      ),
    `// round ${round}`,
    { timeout: 60_000 },
  );
  await editor.focus();
  // The commands the page's own thread sends while the keys go in, counted from its fetch.
  await page.evaluate(() => {
    window.__benchFetch = globalThis.fetch;
    window.__benchCommands = {};
    globalThis.fetch = (input, init) => {
      let cmd = String(input);
      try {
        cmd = JSON.parse(init.body).cmd;
      } catch {}
      window.__benchCommands[cmd] = (window.__benchCommands[cmd] ?? 0) + 1;
      return window.__benchFetch(input, init);
    };
  });
  const from = backEndMs(server);
  const partsFrom = backEndParts(server);
  const typed = await typeAtEnd(page, editor, "program");
  typed.backEnd = (backEndMs(server) - from) / KEYS;
  typed.parts = partsSpent(partsFrom, backEndParts(server));
  typed.commands = await page.evaluate(() => {
    globalThis.fetch = window.__benchFetch;
    return Object.entries(window.__benchCommands)
      .sort((a, b) => b[1] - a[1])
      .map(([c, n]) => `${c} ${n}`)
      .join(", ");
  });
  await page
    .getByRole("tab", { name })
    .getByRole("button", { name: `Close ${name}` })
    .click()
    .catch(async () =>
      page
        .getByRole("button", { name: `Close ${name}` })
        .first()
        .click(),
    );
  return typed;
}

// The stock page's side: a page of its own handed the same text, typed into once it shows it.
async function bareRound(doc) {
  const bare = await browser.context.newPage();
  await bare.setViewportSize(
    page.viewportSize() ?? { width: 1280, height: 800 },
  );
  await bare.setContent(
    "<!doctype html><body style='margin:0;height:100vh'></body>",
  );
  await bare.addScriptTag({ content: bareCode });
  await bare.evaluate((t) => void (window.__text = t), doc);
  await bare.evaluate(() =>
    window.startBare(window.__text, "stock", "javascript", null),
  );
  const typed = await typeAtEnd(bare, bare.locator(".cm-content"), "bare page");
  await bare.close();
  return typed;
}

const p95Ratio = (program, bare) =>
  (quantile(program, 0.95) / quantile(bare, 0.95)).toFixed(2);
const fig = (xs) =>
  `p50 ${quantile(xs, 0.5).toFixed(1)} ms, p95 ${quantile(xs, 0.95).toFixed(1)} ms`;
try {
  const all = { program: [], bare: [] };
  const allPosted = { program: [], bare: [] };
  const cpu = { program: [], bare: [] };
  for (let round = 0; round < rounds; round++) {
    const doc = jsDocOf(LINES, round);
    const sides = [
      ["program", () => programRound(round, doc)],
      ["bare", () => bareRound(doc)],
    ];
    if (round % 2) sides.reverse();
    const got = {};
    for (const [side, run] of sides) got[side] = await run();
    for (const side of ["program", "bare"]) {
      all[side].push(...got[side].paints);
      allPosted[side].push(...got[side].posted);
      cpu[side].push(got[side].cpu);
    }
    const { program, bare } = got;
    console.log(
      `round ${round} (${sides[0][0]} first): program ${fig(program.paints)}, main thread ${program.cpu.toFixed(1)} ms a key, back end ${program.backEnd.toFixed(1)} ms (${program.parts || "nothing"}), commands over the keys: ${program.commands || "none"}; bare ${fig(bare.paints)}, ${bare.cpu.toFixed(1)} ms; p95 ${p95Ratio(program.paints, bare.paints)}x; to a posted message program ${fig(program.posted)}, bare ${fig(bare.posted)}, p95 ${p95Ratio(program.posted, bare.posted)}x; load ${load()}`,
    );
  }
  const ratio = quantile(all.program, 0.95) / quantile(all.bare, 0.95);
  const postedRatio = p95Ratio(allPosted.program, allPosted.bare);
  const middle = quantile(all.program, 0.5) / quantile(all.bare, 0.5);
  const sum = (xs) => xs.reduce((a, b) => a + b, 0);
  const thread = sum(cpu.program) / sum(cpu.bare);
  console.log(
    `keys just after opening ${LINES.toLocaleString("en")} lines of JavaScript (${KEYS} a round, x and Backspace at its end, ${rounds} rounds, ${FRAME_MODE}): program ${fig(all.program)}; stock CodeMirror 6 ${fig(all.bare)}; p95 ${ratio.toFixed(2)}x (target <= 1.5x: ${ratio <= 1.5 ? "met" : "not met"}), p50 ${middle.toFixed(2)}x, main thread ${thread.toFixed(2)}x; to a message posted from the frame instead: program ${fig(allPosted.program)}, stock ${fig(allPosted.bare)}, p95 ${postedRatio}x; load ${load()}, ${availableParallelism()} cores`,
  );
} finally {
  await browser.stop();
  await server.stop();
}
