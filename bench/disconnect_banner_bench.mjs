// How soon a page says "Disconnected from Tarnwick" once its program is killed: a real program
// under --serve and headless Chromium, a fresh program for each run; from the kill (SIGKILL) to the
// banner in the page, read on the one clock of the machine.
//
//   node bench/disconnect_banner_bench.mjs [runs]
//
// Prints the p50 and the slowest run beside the aim of two seconds (their ratios to it) and the load
// average. Fails when a page never said it.
import { loadavg } from "node:os";
import { startBrowser, startServer } from "../web/e2e/harness.mjs";

const runs = Number(process.argv[2] || 7);
const AIM_MS = 2000;
const BANNER = "Disconnected from Tarnwick";

// Records when the banner's text first shows, in the machine's clock.
const WATCH_BANNER = (banner) => {
  const check = () => {
    if (
      window.__bannerAt === undefined &&
      document.body?.textContent?.includes(banner)
    )
      window.__bannerAt = performance.timeOrigin + performance.now();
  };
  new MutationObserver(check).observe(document, {
    childList: true,
    subtree: true,
    characterData: true,
  });
};

const round = (x) => Math.round(x * 10) / 10;

async function once(browser) {
  const server = await startServer();
  const page = await browser.context.newPage();
  try {
    await page.addInitScript(WATCH_BANNER, BANNER);
    await page.goto(server.url);
    // Connected: the welcome screen's projects section is drawn from the program's answers.
    await page
      .locator('section.welcome-main[aria-label="Projects"]')
      .waitFor({ timeout: 60_000 });
    const killedAt = Date.now();
    server.kill();
    await page.waitForFunction(() => window.__bannerAt !== undefined, null, {
      timeout: 60_000,
    });
    return (await page.evaluate(() => window.__bannerAt)) - killedAt;
  } finally {
    await page.close();
    server.kill();
    await server.exited();
    await server.stop();
  }
}

async function main() {
  const browser = await startBrowser({ args: ["--disable-webgl"] });
  const times = [];
  try {
    for (let run = 0; run < runs; run++) times.push(await once(browser));
  } finally {
    await browser.stop();
  }
  const sorted = [...times].sort((a, b) => a - b);
  const p50 = sorted[Math.floor((sorted.length - 1) / 2)];
  const slowest = sorted[sorted.length - 1];
  console.log(
    JSON.stringify({
      runs,
      killToBannerP50Ms: round(p50),
      killToBannerSlowestMs: round(slowest),
      aimMs: AIM_MS,
      p50Ratio: round(p50 / AIM_MS),
      slowestRatio: round(slowest / AIM_MS),
      load: loadavg()[0],
    }),
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
