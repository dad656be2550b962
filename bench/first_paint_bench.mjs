// The page's first paint and the moment its welcome screen is usable, beside the first paint of a
// one-file page (its styles and script inline) served from loopback in the same run: headless
// Chromium, a fresh browser context per load, the two pages loaded in turn.
//
//   node bench/first_paint_bench.mjs [runs]
//
// With BENCH_AGAINST naming another build's program, that program's page is loaded as well, in turn
// with this one's (which goes first alternates each run), and its figures are printed beside these.
// Prints medians from navigation start and the ratios against the one-file page's first paint
// (targets: first paint ≤ 1.15×, usable ≤ 3×), each beside last turn's, and the load average. Fails
// when a page never painted.
//
// Each page is loaded twice a run: over a bare DevTools pipe (devtools_pipe.mjs: no Network domain,
// so no stack trace captured on the page's thread at each request it makes, which only a page that
// makes requests would pay and no user does), whose figures the targets are read on, and through
// Playwright as every figure before this one was, printed beside them ("throughPlaywright").
import { createServer } from "node:http";
import { loadavg } from "node:os";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";
import { startBareChromium } from "./devtools_pipe.mjs";

const runs = Number(process.argv[2] || 9);

const ONE_FILE = `<!doctype html><html><head><meta charset="utf-8"><title>one file</title>
<style>body{margin:0;font-family:sans-serif;background:#fff}main{padding:40px}h1{font-size:20px}</style></head>
<body><main><h1>tarnwick</h1><p id="p"></p></main>
<script>document.getElementById("p").textContent = "Open a folder to start";</script></body></html>`;

// Usable: the welcome screen's projects section with its Open button. Printed beside it, not a
// target: when the window's areas (menus, tool windows, editor, terminals) are loaded after it.
// Each moment is said on the console as it comes: waiting on it with a page function would have
// Playwright compile its own script on the page's thread in the middle of the load it measures.
const WATCH_USABLE = () => {
  const say = (name, at) => console.log(`tarnwick-bench: ${name} ${at}`);
  let usable = false;
  let areas = false;
  const check = () => {
    if (!areas && document.querySelector("[data-areas]")) {
      areas = true;
      say("areas", performance.now());
    }
    if (usable) return;
    const section = document.querySelector(
      'section.welcome-main[aria-label="Projects"]',
    );
    if (
      section &&
      [...document.querySelectorAll("button")].some(
        (b) => b.textContent.trim() === "Open",
      )
    ) {
      usable = true;
      say("usable", performance.now());
    }
  };
  new MutationObserver(check).observe(document, {
    childList: true,
    subtree: true,
    attributeFilter: ["data-areas"],
  });
};

// The page's first paint, said on the console the same way.
const WATCH_PAINT = () => {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      if (entry.name === "first-paint")
        console.log(`tarnwick-bench: paint ${entry.startTime}`);
  }).observe({ type: "paint", buffered: true });
};

// Resolves with the moment the page says `name`; set before the page loads.
function said(page, name) {
  const prefix = `tarnwick-bench: ${name} `;
  return page
    .waitForEvent("console", {
      predicate: (m) => m.text().startsWith(prefix),
      timeout: 30_000,
    })
    .then((m) => Number(m.text().slice(prefix.length)));
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const round = (x) => Math.round(x * 10) / 10;

async function main() {
  const reference = createServer((req, res) => {
    res.writeHead(200, {
      "Content-Type": "text/html; charset=utf-8",
      "Cache-Control": "no-store",
    });
    res.end(ONE_FILE);
  });
  await new Promise((done) => reference.listen(0, "127.0.0.1", done));
  const referenceUrl = `http://127.0.0.1:${reference.address().port}/`;
  const server = await startServer();
  const against = process.env.BENCH_AGAINST;
  let other = null;
  if (against) {
    const own = process.env.TARNWICK_BIN;
    process.env.TARNWICK_BIN = against;
    try {
      other = await startServer();
    } finally {
      if (own === undefined) delete process.env.TARNWICK_BIN;
      else process.env.TARNWICK_BIN = own;
    }
  }
  const chromiumArgs = (process.env.BENCH_CHROMIUM_ARGS || "")
    .split(" ")
    .filter(Boolean);
  const browser = await startBrowser({ args: chromiumArgs });
  const bare = await startBareChromium(chromiumArgs);
  const moments = () => ({ paint: [], usable: [], areas: [] });
  // By driver: the one-file page's first paints, this build's moments and the other build's.
  const read = {
    bare: { theirs: [], ours: moments(), others: moments() },
    playwright: { theirs: [], ours: moments(), others: moments() },
  };
  const push = (into, said) => {
    into.paint.push(said.paint);
    into.usable.push(said.usable);
    into.areas.push(said.areas);
  };
  const loaders = {
    bare: {
      oneFile: async () =>
        (await bare.load(referenceUrl, [WATCH_PAINT], ["paint"])).paint,
      workbench: (url) =>
        bare.load(
          url,
          [WATCH_PAINT, WATCH_USABLE],
          ["paint", "usable", "areas"],
        ),
    },
    playwright: {
      oneFile: async () => {
        const context = await browser.context.browser().newContext();
        const page = await context.newPage();
        await page.addInitScript(WATCH_PAINT);
        const paint = said(page, "paint");
        await page.goto(referenceUrl, { waitUntil: "commit" });
        const at = await paint;
        await context.close();
        return at;
      },
      workbench: async (url) => {
        const context = await browser.context.browser().newContext();
        const page = await context.newPage();
        await page.addInitScript(WATCH_PAINT);
        await page.addInitScript(WATCH_USABLE);
        const [paint, usable, areas] = ["paint", "usable", "areas"].map(
          (name) => said(page, name),
        );
        await page.goto(url, { waitUntil: "commit" });
        const at = {
          paint: await paint,
          usable: await usable,
          areas: await areas,
        };
        await context.close();
        return at;
      },
    },
  };
  const ratio = (x, ref) => Math.round((x / ref) * 100) / 100;
  const summary = (driver) => {
    const r = read[driver];
    const ref = median(r.theirs);
    const of = (m) => ({
      firstPaintMs: round(median(m.paint)),
      usableMs: round(median(m.usable)),
      areasLoadedMs: round(median(m.areas)),
      firstPaintRatio: ratio(median(m.paint), ref),
      usableRatio: ratio(median(m.usable), ref),
    });
    return { ref, ours: of(r.ours), others: other ? of(r.others) : null };
  };
  try {
    for (let run = 0; run < runs; run++) {
      for (const driver of ["bare", "playwright"]) {
        const load = loaders[driver];
        const r = read[driver];
        r.theirs.push(await load.oneFile());
        if (other && run % 2 === 1)
          push(r.others, await load.workbench(other.url));
        push(r.ours, await load.workbench(server.url));
        if (other && run % 2 === 0)
          push(r.others, await load.workbench(other.url));
      }
    }
    const bareRead = summary("bare");
    const playwrightRead = summary("playwright");
    console.log(
      JSON.stringify({
        runs,
        oneFileFirstPaintMs: round(bareRead.ref),
        ...bareRead.ours,
        throughPlaywright: {
          oneFileFirstPaintMs: round(playwrightRead.ref),
          ...playwrightRead.ours,
        },
      }),
    );
    if (other)
      console.log(
        JSON.stringify({
          against,
          ...bareRead.others,
          throughPlaywright: playwrightRead.others,
        }),
      );
    const load = loadavg()[0].toFixed(1);
    const paint = bareRead.ours.firstPaintRatio;
    const usable = bareRead.ours.usableRatio;
    const through = `through Playwright ${playwrightRead.ours.firstPaintRatio.toFixed(2)}×`;
    console.log(
      `first paint ≤ 1.15× the one-file page: ${paint <= 1.15 ? "met" : "not met"} (${paint.toFixed(2)}×, ${through}; main at 7c91756a 1.20–1.21×, main at 0536cf42 1.09–1.20× on three pinned cores, both through Playwright), load ${load}`,
    );
    console.log(
      `usable ≤ 3× the one-file page's first paint: ${usable <= 3 ? "met" : "not met"} (${usable.toFixed(2)}×, through Playwright ${playwrightRead.ours.usableRatio.toFixed(2)}×; each of these through Playwright: last turn 3.7–4.1×, main at 7c91756a 5.1–5.5×, main at 99f52db1 4.47–4.92× read as now at load 43–53, main at 996fb844 4.58–5.53× at load 93–110, main at 081675ed 4.39–5.04× at load 27–44, main at 58a2c645 2.94–3.05× at load 12–17 and 3.69–4.01× at load 18–29, main at 0536cf42 3.55–4.07× at load 6–8 on three pinned cores), load ${load}`,
    );
    const all = [bareRead, playwrightRead];
    if (
      !all.every(
        (x) => x.ref > 0 && x.ours.firstPaintMs > 0 && x.ours.usableMs > 0,
      )
    )
      process.exitCode = 1;
  } finally {
    await bare.stop();
    await browser.stop();
    await server.stop();
    await other?.stop();
    reference.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
