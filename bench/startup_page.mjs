// Start of `tarnwick --serve` to the page in headless chromium: one line of JSON per run with the
// milliseconds from the program's start to its serve line, the page's first paint and the app's
// root element (#root with content). Run by bench/startup.py:
//   node bench/startup_page.mjs <tarnwick> <runs>
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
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

for (let run = 0; run < runs; run++) {
  const home = mkdtempSync(join(tmpdir(), "tarnwick-bench-"));
  const page = await (await browser.newContext()).newPage();
  const started = Date.now();
  const child = spawn(binary, ["--serve", "--port", "0"], {
    env: { ...process.env, HOME: join(home, "home"), QUORREL_HOME: join(home, "quorrel") },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((done, fail) => {
    let text = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const line = /tarnwick: serving at (\S+)\n/.exec(text);
      if (line) done(line[1]);
    });
    child.on("exit", () => fail(new Error("tarnwick ended before serving")));
  });
  const serveMs = Date.now() - started;
  await page.goto(url, { waitUntil: "commit" });
  await page.waitForSelector("#root > *", { state: "attached", timeout: 30_000 });
  const rootAt = Date.now();
  const paint = await page.evaluate(() => {
    const entry = performance.getEntriesByName("first-paint")[0];
    return entry ? performance.timeOrigin + entry.startTime : null;
  });
  console.log(
    JSON.stringify({ serveMs, firstPaintMs: paint === null ? null : paint - started, rootMs: rootAt - started }),
  );
  child.kill("SIGTERM");
  await new Promise((done) => child.on("exit", done));
  await page.context().close();
  rmSync(home, { recursive: true, force: true });
}
await browser.close();
