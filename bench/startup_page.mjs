// Start of `tarnwick --serve` to the page in headless chromium, beside python3's `http.server` serving
// a one-file page, started and loaded in turn in the same browser. One line of JSON per run:
//   {"program":"tarnwick", serveMs, firstPaintMs, rootMs, openMs, openDrawnMs}: the milliseconds from the
//     program's start to its serve line, the page's first paint, the app's root element (#root with
//     content), the welcome screen's Open button in the page and the frame that draws it gone out, and
//     the boot page's splash over it starting to fade and gone;
//   {"program":"http.server", serveMs, firstPaintMs, rootMs}: the same for python3 -m http.server and
//     its one-file page, whose inline script fills #root.
// Every moment is read from the page's own clock, on both sides: #root filled is the moment the page
// has it, not the moment this script hears of it.
// Run by bench/startup.py:
//   node bench/startup_page.mjs <tarnwick> <runs>
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// playwright-core comes from the front end's packages.
const web = resolve(dirname(fileURLToPath(import.meta.url)), "..", "web");
const { chromium } = createRequire(join(web, "package.json"))("playwright-core");

const [binary, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const browser = await chromium.launch({
  executablePath: process.env.TARNWICK_CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox"],
});

// The moment the welcome screen's projects section with its Open button is in the page, as
// bench/first_paint_bench.mjs takes it: a mutation observer, since a polling wait may run only after
// the tasks that follow (the areas' code is evaluated right after the welcome screen's commit).
// The boot page's splash covers it until the hand-over: when it starts to fade (pointer events pass
// through it from then on) and when it is gone. The page says "done" on the console once it has them
// all, and the app's root element filled: waiting on a page function or a selector instead would
// have Playwright compile its own script on the page's thread in the middle of the load it measures.
const WATCH_OPEN = () => {
  const now = () => performance.timeOrigin + performance.now();
  let done = false;
  const check = () => {
    const splash = document.getElementById("splash");
    if (window.__rootAt === undefined && document.querySelector("#root > *")) window.__rootAt = now();
    if (window.__splashLeavingAt === undefined && splash?.dataset.leaving === "true") window.__splashLeavingAt = now();
    if (window.__splashGoneAt === undefined && !splash && document.getElementById("root"))
      window.__splashGoneAt = now();
    if (!done && window.__openPaintedAt !== undefined && window.__splashGoneAt !== undefined) {
      done = true;
      console.log("tarnwick-bench: done");
    }
    if (window.__openAt !== undefined) return;
    if (
      document.querySelector('section.welcome-main[aria-label="Projects"]') &&
      [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Open")
    ) {
      window.__openAt = now();
      // Drawn: the frame after it has gone out, once the page's thread is free again.
      requestAnimationFrame(() =>
        setTimeout(() => {
          window.__openPaintedAt = now();
          check();
        }, 0),
      );
    }
  };
  new MutationObserver(check).observe(document, {
    childList: true,
    subtree: true,
    attributeFilter: ["data-leaving"],
  });
};

// The one-file page's root element filled, said the same way.
const WATCH_ROOT = () => {
  const check = () => {
    if (window.__rootAt !== undefined || !document.querySelector("#root > *")) return;
    window.__rootAt = performance.timeOrigin + performance.now();
    console.log("tarnwick-bench: done");
  };
  new MutationObserver(check).observe(document, {
    childList: true,
    subtree: true,
  });
};

// Resolves once the page has said "done"; set before the page loads.
const saidDone = (page) =>
  page.waitForEvent("console", {
    predicate: (m) => m.text() === "tarnwick-bench: done",
    timeout: 30_000,
  });

const ONE_FILE = `<!doctype html><html><head><meta charset="utf-8"><title>one file</title>
<style>body{margin:0;font-family:sans-serif;background:#fff}main{padding:40px}h1{font-size:20px}</style></head>
<body><div id="root"></div><script>document.getElementById("root").innerHTML =
"<main><h1>tarnwick</h1><p>Open a folder to start</p><button>Open</button></main>";</script></body></html>`;

const firstPaintOf = (page) =>
  page.evaluate(() => {
    const entry = performance.getEntriesByName("first-paint")[0];
    return entry ? performance.timeOrigin + entry.startTime : null;
  });

// Starts argv and resolves with the URL its first line matching `pattern` gives.
function startServing(argv, env, pattern, errors = "inherit") {
  const child = spawn(argv[0], argv.slice(1), {
    env,
    stdio: ["ignore", "pipe", errors],
  });
  const url = new Promise((done, fail) => {
    let text = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const line = pattern.exec(text);
      if (line) done(line[1]);
    });
    child.on("exit", () => fail(new Error(`${argv[0]} ended before serving`)));
  });
  return { child, url };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((done) => child.on("exit", done));
  child.kill("SIGTERM");
  await ended;
}

async function tarnwickRun(page, home) {
  await page.addInitScript(WATCH_OPEN);
  const started = Date.now();
  const { child, url } = startServing(
    [binary, "--serve", "--port", "0"],
    {
      ...process.env,
      HOME: join(home, "home"),
      QUORREL_HOME: join(home, "quorrel"),
    },
    /tarnwick: serving at (\S+)\n/,
  );
  try {
    const address = await url;
    const serveMs = Date.now() - started;
    const done = saidDone(page);
    await page.goto(address, { waitUntil: "commit" });
    await done;
    const [rootAt, openAt, openPaintedAt, leavingAt, goneAt] = await page.evaluate(() => [
      window.__rootAt,
      window.__openAt,
      window.__openPaintedAt,
      window.__splashLeavingAt,
      window.__splashGoneAt,
    ]);
    const rootMs = rootAt - started;
    const openMs = openAt - started;
    const openDrawnMs = openPaintedAt - started;
    const paint = await firstPaintOf(page);
    return {
      program: "tarnwick",
      serveMs,
      firstPaintMs: paint === null ? null : paint - started,
      rootMs,
      openMs,
      openDrawnMs,
      splashLeavingMs: leavingAt === undefined ? null : leavingAt - started,
      splashGoneMs: goneAt - started,
    };
  } finally {
    await stopChild(child);
  }
}

async function referenceRun(page, home) {
  await page.addInitScript(WATCH_ROOT);
  const folder = join(home, "site");
  mkdirSync(folder);
  writeFileSync(join(folder, "index.html"), ONE_FILE);
  const started = Date.now();
  // Unbuffered, so the serve line comes when it is printed.
  const { child, url } = startServing(
    ["python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder],
    process.env,
    /Serving HTTP on \S+ port (\d+) /,
    // Its log of each request.
    "ignore",
  );
  try {
    const port = await url;
    const serveMs = Date.now() - started;
    const done = saidDone(page);
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "commit" });
    await done;
    const rootMs = (await page.evaluate(() => window.__rootAt)) - started;
    const paint = await firstPaintOf(page);
    return {
      program: "http.server",
      serveMs,
      firstPaintMs: paint === null ? null : paint - started,
      rootMs,
    };
  } finally {
    await stopChild(child);
  }
}

for (let run = 0; run < runs; run++) {
  for (const measure of [referenceRun, tarnwickRun]) {
    const home = mkdtempSync(join(tmpdir(), "tarnwick-bench-"));
    const context = await browser.newContext();
    try {
      console.log(JSON.stringify(await measure(await context.newPage(), home)));
    } finally {
      await context.close();
      rmSync(home, { recursive: true, force: true });
    }
  }
}
await browser.close();
