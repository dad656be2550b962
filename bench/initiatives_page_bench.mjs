// The coordination server's initiatives in the page at scale: 2,000 initiatives served by an HTTPS
// stand-in in pages of 200, half of them the focused project's, listed below the application tasks
// of a real `tarnwick --serve` in chromium (playwright-core). Times, in the page, from the list's
// answer arriving to its rows painted with the focused project's first (the list draws the rows it is
// scrolled to), for the first list and over several reads again; then checks the order at the seam.
// Target: under 100 ms; exits non-zero when the slowest read is over it.
//
//   node bench/initiatives_page_bench.mjs [initiatives] [reads]   (after scripts/build; TARNWICK_BUILD_DIR honoured)
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerFolderPicker,
  openWindow,
  startBrowser,
  startServer,
} from "../web/e2e/harness.mjs";
import { makeProject } from "../web/e2e/fixtures.mjs";
import {
  httpsStandIn,
  trustedCertificate,
} from "../web/e2e/stellwort-fixture.mjs";

const COUNT = Number(process.argv[2] ?? 2000);
const READS = Number(process.argv[3] ?? 7);
const TARGET_MS = 100;
const PAGE = 200;
const ORIGIN = "https://git.example/shop.git";

const scratch = await mkdtemp(join(tmpdir(), "tarnwick-bench-initiatives-"));
trustedCertificate(scratch);

// Every other initiative belongs to the project the window shows.
const items = Array.from({ length: COUNT }, (_, i) => ({
  id: `i-${i}`,
  title: `${i % 2 ? "Shop" : "Other"} initiative ${i}`,
  state: ["pending", "planned", "implementing", "done"][i % 4],
  priority: i % 3 ? null : "high",
  project: i % 2 ? ORIGIN : `https://git.example/other-${i}.git`,
  archived: false,
  edition: 1,
  createdAt: "2026-05-01T00:00:00Z",
  createdBy: "bench",
  updatedAt: "2026-05-01T00:00:00Z",
  updatedBy: "bench",
}));
const { server: stellwort, url: standIn } = await httpsStandIn(
  scratch,
  (request) => {
    const url = new URL(request.url, "https://stand-in");
    const from = Number(url.searchParams.get("cursor") ?? 0);
    const page = { items: items.slice(from, from + PAGE) };
    if (from + PAGE < items.length) page.nextCursor = String(from + PAGE);
    return [200, page];
  },
);

const folders = {
  home: join(scratch, "home"),
  quorrel: join(scratch, "quorrel"),
};
await mkdir(join(folders.quorrel, "ui-state"), { recursive: true });
await mkdir(folders.home, { recursive: true });
await writeFile(join(scratch, "client.token"), "tok-bench\n");
await writeFile(
  join(folders.quorrel, "ui-state", "preferences.json"),
  JSON.stringify({
    stellwortUrl: standIn,
    stellwortClientTokenPath: join(scratch, "client.token"),
  }),
);
const server = await startServer(folders);
const browser = await startBrowser();
let failed = false;
try {
  const project = join(scratch, "shop");
  await makeProject(project, {
    id: "bench-initiatives",
    name: "Shop",
    repos: ["."],
    files: { "README.md": "shop\n" },
  });
  execFileSync("git", ["-C", project, "remote", "add", "origin", ORIGIN]);
  // In the page: the answer's arrival stamped where the page's command layer fetches it, then each
  // frame looked at until the rows the bench expects are in the document, painted one frame later.
  await browser.context.addInitScript(() => {
    const fetched = window.fetch.bind(window);
    window.__painted = null;
    window.__expect = null;
    window.fetch = async (input, init) => {
      const answer = await fetched(input, init);
      if (
        typeof init?.body === "string" &&
        init.body.includes('"initiatives_resident_list"')
      ) {
        await answer.clone().text();
        const at = performance.now();
        const look = () => {
          const rows = document.querySelectorAll(".resident-row-title");
          const want = window.__expect;
          if (want && rows.length > 0 && rows[0].textContent === want.first)
            requestAnimationFrame(
              () => (window.__painted = performance.now() - at),
            );
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }
      return answer;
    };
  });
  const { page } = await openWindow(browser.context, server.url);
  await answerFolderPicker(page, () => project);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page
    .getByRole("complementary", { name: "Threads" })
    .waitFor({ timeout: 60_000 });
  await page
    .getByRole("menubar")
    .getByRole("menuitem", { name: "View" })
    .click();
  const expect = (first) =>
    page.evaluate(
      (want) => {
        window.__painted = null;
        window.__expect = want;
      },
      { count: COUNT, first },
    );
  const painted = async () => {
    await page.waitForFunction(() => window.__painted !== null, null, {
      timeout: 120_000,
    });
    return page.evaluate(() => window.__painted);
  };
  await expect(items[1].title);
  await page.getByRole("menuitem", { name: "Application Tasks" }).click();
  const first = await painted();

  const figures = [];
  for (let read = 0; read < READS; read++) {
    const mark = `Shop initiative ${read}-${Date.now()}`;
    // A changed first title tells this read's rows from the last one's.
    items[1].title = mark;
    await expect(mark);
    await page.locator(".resident-head button[aria-label=Refresh]").click();
    const ms = await painted();
    figures.push(ms);
  }
  // The list is drawn where it is scrolled to: the focused project's 1,000 come first.
  const around = await page.evaluate(async (half) => {
    const box = document.querySelector(".resident-scroll");
    const row = document.querySelector(".resident-row");
    box.scrollTop = (half - 2) * row.offsetHeight;
    await new Promise((r) =>
      requestAnimationFrame(() => requestAnimationFrame(r)),
    );
    const title = (n) =>
      document.querySelector(
        `.resident-row[aria-posinset="${n}"] .resident-row-title`,
      )?.textContent;
    return [row.getAttribute("aria-setsize"), title(half), title(half + 1)];
  }, COUNT / 2);
  if (
    around[0] !== String(COUNT) ||
    !around[1]?.startsWith("Shop") ||
    !around[2]?.startsWith("Other")
  )
    throw new Error(
      `the focused project's initiatives are not first: ${JSON.stringify(around)}`,
    );
  figures.sort((a, b) => a - b);
  const median = figures[Math.floor(figures.length / 2)];
  const slowest = figures[figures.length - 1];
  console.log(
    `initiatives_page: ${COUNT} initiatives, answer to painted rows with the focused project's first: first list ${first.toFixed(1)} ms; ${READS} reads again: median ${median.toFixed(1)} ms, slowest ${slowest.toFixed(1)} ms (target ${TARGET_MS} ms)`,
  );
  failed = Math.max(first, slowest) > TARGET_MS;
} finally {
  await browser.stop();
  await server.stop();
  stellwort.close();
  await rm(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
