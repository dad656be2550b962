// The engine runs in the page at scale: 200 threads that run the engine and 10,000 runs in the run
// registry of a real `tarnwick --serve`, in chromium (playwright-core). Times the first drawing of
// every thread's badge, the `drovik_last_run` fan-out the page asks for every thread, and, for a run
// that ends, the time from its `run_exit` to the thread's row showing the ended badge (the page
// sends its own figure for it as a `runs` record with `diagnostics_record`). Target: a run's end
// reaches the rail within 100 ms; exits non-zero when it does not.
//
//   node bench/engine_runs_page_bench.mjs [threads] [runs]   (after scripts/build; TARNWICK_BUILD_DIR honoured)
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  attachIpc,
  openWindow,
  pageCall,
  startBrowser,
  startServer,
} from "../web/e2e/harness.mjs";
import { git, makeProject, makeRepository } from "../web/e2e/fixtures.mjs";

const THREADS = Number(process.argv[2] ?? 200);
const RUNS = Number(process.argv[3] ?? 10_000);
const TARGET_MS = 100;
const standIns = resolve(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "tests",
  "runs",
  "stand_ins",
);

// The maker's tool as far as the launch sets go: one developer role that writes the governed repository.
const QUORREL = String.raw`#!/usr/bin/perl
use strict;
use warnings;
use JSON::PP;
if (@ARGV && $ARGV[0] eq "--version") { print "0.14.1\n"; exit 0; }
my $cmd = shift @ARGV // "";
my %opt;
while (@ARGV) { my $k = shift @ARGV; next if $k eq "--json"; $opt{$k} = shift @ARGV; }
my $dir = $opt{"-d"} // "";
$dir =~ s{/+$}{};
exit 3 unless -e "$dir/GOVERNANCE";
my $json = JSON::PP->new->canonical;
if ($cmd eq "model") {
  print $json->encode({ projection => 1, root => $dir, project => { title => "Bench", name => "Bench", version => "1", status => "active" },
    engine => "stand-in", repositories => [], features => [], problems => [] });
  exit 0;
}
if ($cmd eq "launch-plan") {
  print $json->encode({ projection => "launch-plan/1", engine => "stand-in", root => $dir, problems => [],
    sets => [{ id => "solo", name => "Solo", summary => "", offered => JSON::PP::true,
               roles => [{ role => "developer", display => "Developer", writes => ["governed"], reads => [],
                           declaresSpecLevel => JSON::PP::false, maxReviewRoundsDefault => undef }] }] });
  exit 0;
}
exit 2;
`;

const bin = await mkdtemp(join(tmpdir(), "tarnwick-bench-runs-bin-"));
const answers = await mkdtemp(join(tmpdir(), "tarnwick-bench-runs-drovik-"));
const home = await mkdtemp(join(tmpdir(), "tarnwick-bench-runs-home-"));
const quorrelHome = await mkdtemp(
  join(tmpdir(), "tarnwick-bench-runs-quorrel-"),
);
const work = await mkdtemp(join(tmpdir(), "tarnwick-bench-runs-work-"));
await writeFile(join(bin, "quorrel"), QUORREL);
await chmod(join(bin, "quorrel"), 0o755);
process.env.PATH = `${bin}${delimiter}${standIns}${delimiter}${process.env.PATH}`;
process.env.DROVIK_STAND_IN = answers;

const folders = { home, quorrel: quorrelHome };
let server = await startServer(folders);
const browser = await startBrowser();
const projectId = "bench-runs";
try {
  const project = join(work, "lab");
  await makeProject(project, { id: projectId, name: "Bench" });
  await makeRepository(project, { files: { GOVERNANCE: "GOVERNANCE\n" } });
  const app = await makeRepository(join(work, "app"), {
    files: { "README.md": "app\n" },
  });
  git(work, "init", "-q", "--bare", join(work, "origin.git"));
  git(app, "remote", "add", "origin", join(work, "origin.git"));
  let { page } = await openWindow(browser.context, server.url);
  let call = pageCall(page);
  await call("project_open", { root: project });
  console.log(`${THREADS} threads…`);
  const ids = [];
  for (let i = 0; i < THREADS; i++) {
    const worktree = join(work, `wt-${i}`);
    git(app, "worktree", "add", "-q", "-b", `b${i}`, worktree);
    const thread = await call("thread_create", {
      name: `Thread ${i}`,
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: worktree, role: "governed" }],
      projectId,
      branch: null,
    });
    await call("development_wrap_thread", {
      projectId,
      threadId: thread.id,
      role: "developer",
    });
    ids.push(thread.id);
  }
  // One real run gives the registry its form; the rest are its copies over every thread.
  await writeFile(join(answers, "run.exit"), "0\n");
  const first = await call("run_start", {
    threadId: ids[0],
    kind: "drovik",
    root: "",
    mode: "fresh",
    profile: "p",
  });
  for (let done = false; !done;) {
    done = (await call("runs_list")).some(
      (r) => r.ordinal === first.ordinal && r.exitCode !== undefined,
    );
    if (!done) await new Promise((r) => setTimeout(r, 100));
  }
  await rm(join(answers, "run.exit"));
  await page.close();
  await server.stop();
  const registry = join(quorrelHome, "ui-state", "runs.json");
  const stored = JSON.parse(await readFile(registry, "utf8"));
  const list = Array.isArray(stored) ? stored : stored.runs;
  const model = list[0];
  const codes = [0, 10, 11, 12, 14, 20, 7, null];
  const runs = [];
  for (let n = 1; n <= RUNS; n++)
    runs.push({
      ...model,
      ordinal: n,
      threadId: ids[n % ids.length],
      exitCode: codes[n % codes.length],
      runKey: `k${n}`,
    });
  if (Array.isArray(stored)) await writeFile(registry, JSON.stringify(runs));
  else await writeFile(registry, JSON.stringify({ ...stored, runs }));

  server = await startServer(folders);
  const began = Date.now();
  ({ page } = await openWindow(browser.context, server.url));
  call = pageCall(page);
  const rail = page.getByRole("complementary", { name: "Threads" });
  for (;;) {
    if ((await rail.locator(".drovik-run").count()) >= THREADS) break;
    if (Date.now() - began > 180_000)
      throw new Error("the rail never showed every badge");
    await new Promise((r) => setTimeout(r, 100));
  }
  const firstDraw = Date.now() - began;

  const fanOut = await page.evaluate(async (threadIds) => {
    const t0 = performance.now();
    await Promise.all(
      threadIds.map((threadId) =>
        window.__ipc.invoke("drovik_last_run", { threadId }).catch(() => null),
      ),
    );
    return performance.now() - t0;
  }, ids);

  // A live run on the first thread, then its end: from the run_exit to the row's ended badge.
  const live = await call("run_start", {
    threadId: ids[0],
    kind: "drovik",
    root: "",
    mode: "fresh",
    profile: "p",
  });
  // The window learns of a run another caller started from the registry's list: read it again.
  await page.reload();
  await attachIpc(page);
  const row = rail.getByRole("row", { name: "Thread 0", exact: true });
  const liveSince = Date.now();
  for (;;) {
    const label = await row
      .locator(".drovik-run")
      .first()
      .getAttribute("aria-label", { timeout: 60_000 });
    if (label === "Drovikar is running") break;
    if (Date.now() - liveSince > 60_000)
      throw new Error(`the live run's badge never came (${label})`);
    await new Promise((r) => setTimeout(r, 50));
  }
  const measured = page.evaluate(
    ({ ordinal }) =>
      new Promise((done) => {
        let at = null;
        window.__ipc.subscribe("run_exit", (r) => {
          if (r.payload.ordinal === ordinal) at = performance.now();
        });
        const badge = () =>
          [...document.querySelectorAll('[role="row"]')]
            .find(
              (el) =>
                el.getAttribute("aria-label")?.startsWith("Thread 0") ||
                el.textContent?.includes("Thread 0"),
            )
            ?.querySelector(".drovik-run");
        new MutationObserver(() => {
          const label = badge()?.getAttribute("aria-label");
          if (at !== null && label && label !== "Drovikar is running")
            done(performance.now() - at);
        }).observe(document.body, {
          subtree: true,
          childList: true,
          attributes: true,
          characterData: true,
        });
      }),
    { ordinal: live.ordinal },
  );
  await call("run_interrupt", { threadId: ids[0], kind: "drovik" });
  const exitToRail = await measured;

  const load = (await readFile("/proc/loadavg", "utf8")).trim();
  console.log(`${THREADS} threads, ${RUNS} runs; load average ${load}`);
  console.log(
    `every thread's badge drawn ${firstDraw} ms after the window opened`,
  );
  console.log(
    `drovik_last_run for ${THREADS} threads: ${fanOut.toFixed(0)} ms`,
  );
  console.log(
    `a run's end reached the rail ${exitToRail.toFixed(1)} ms after its run_exit (target < ${TARGET_MS})`,
  );
  if (exitToRail >= TARGET_MS) process.exitCode = 1;
} finally {
  await browser.stop();
  await server.stop();
  for (const folder of [bin, answers, home, quorrelHome, work])
    await rm(folder, { recursive: true, force: true });
}
