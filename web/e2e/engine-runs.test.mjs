// Engine runs of a thread as a person sees them: the thread's menu runs the engine after its
// confirmation and stops it, each exit of a stand-in drovik gives the thread's row its badge, and the
// run confirmation lists the worker's degradations.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, pageCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { git, makeProject, makeRepository } from "./fixtures.mjs";

const STEP_MS = 30_000;
const standIns = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "runs", "stand_ins");

// The maker's tool as the launch sets read it: one set whose developer role writes the governed
// repository, for a folder that holds a GOVERNANCE file.
const QUORREL = String.raw`#!/usr/bin/perl
use strict;
use warnings;
use JSON::PP;
use File::Basename qw(dirname);
if (@ARGV && $ARGV[0] eq "--version") { print "0.9.3\n"; exit 0; }
my $cmd = shift @ARGV // "";
my %opt;
while (@ARGV) { my $k = shift @ARGV; next if $k eq "--json"; $opt{$k} = shift @ARGV; }
my $dir = $opt{"-d"} // "";
$dir =~ s{/+$}{};
exit 3 unless -e "$dir/GOVERNANCE";
my $json = JSON::PP->new->canonical;
my $false = JSON::PP::false;
if ($cmd eq "model") {
  print $json->encode({ projection => 1, root => $dir, project => { title => "Lab", name => "Lab", version => "1", status => "active" },
    engine => "stand-in", repositories => [], features => [], problems => [] });
  exit 0;
}
if ($cmd eq "launch-plan") {
  print $json->encode({ projection => "launch-plan/1", engine => "stand-in", root => $dir, problems => [],
    sets => [{ id => "solo", name => "Solo", summary => "One developer", offered => JSON::PP::true,
               roles => [{ role => "developer", display => "Developer", writes => ["governed"], reads => [],
                           declaresSpecLevel => $false, maxReviewRoundsDefault => undef }] }] });
  exit 0;
}
print STDERR "unknown subcommand $cmd\n";
exit 2;
`;

const phase = { adapter: "claude", model: "m1" };
const PROFILES = {
  default: "bad",
  path: "/etc/drovik/profiles.toml",
  profiles: {
    bad: { invalid: "no adapter for the reviewer" },
    fast: { architect: phase, transcriber: phase, developer: { ...phase, effort: "high" }, reviewer: phase },
  },
};

const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-bin-"));
const answers = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-drovik-"));
await writeFile(join(bin, "quorrel"), QUORREL);
await chmod(join(bin, "quorrel"), 0o755);
await writeFile(join(answers, "profiles.out"), JSON.stringify(PROFILES));
process.env.PATH = `${bin}${delimiter}${standIns}${delimiter}${process.env.PATH}`;
process.env.DROVIK_STAND_IN = answers;
const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });

describe("engine runs of a thread", () => {
  let browser;
  let page;
  let call;
  let work;
  let worktree;
  let threadId;
  let projectRoot;
  const name = "Engine work";
  const projectId = "e2e-engine";

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-engine-"));
    // The project's folder is the governance repository; the governed one sits beside it with an
    // origin, and the thread works in a worktree of it on a branch of its own.
    const project = join(work, "lab");
    projectRoot = project;
    await makeProject(project, { id: projectId, name: "Lab" });
    await makeRepository(project, { files: { GOVERNANCE: "GOVERNANCE\n" } });
    const app = await makeRepository(join(work, "app"), { files: { "README.md": "app\n" } });
    git(work, "init", "-q", "--bare", join(work, "origin.git"));
    git(app, "remote", "add", "origin", join(work, "origin.git"));
    worktree = join(work, "wt");
    git(app, "worktree", "add", "-q", "-b", "feature", worktree);
    ({ page } = await openWindow(browser.context, server.url));
    call = pageCall(page);
    await call("project_open", { root: project });
    const thread = await call("thread_create", {
      name,
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: worktree, role: "governed" }],
      projectId,
      branch: null,
    });
    threadId = thread.id;
    await call("development_wrap_thread", { projectId, threadId, role: "developer" });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    for (const folder of [work, bin, answers]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const row = () => rail().getByRole("row", { name });
  const badge = () => row().locator(".drovik-run");
  const ended = async (ordinal) => {
    for (const deadline = Date.now() + STEP_MS; Date.now() < deadline;) {
      const runs = await call("runs_list");
      if (runs.some((r) => r.ordinal === ordinal && r.exitCode !== undefined)) return;
      await page.waitForTimeout(100);
    }
    assert.fail(`run ${ordinal} did not end`);
  };

  it("runs the engine from the thread's menu with a chosen profile, shows it running and stops it", async () => {
    await page.reload();
    await attachIpc(page);
    await row().waitFor({ timeout: STEP_MS });
    const menuEntry = async (label) => {
      await row().click({ button: "right" });
      const item = page.getByRole("menuitem", { name: label });
      try {
        await item.waitFor({ timeout: 2_000 });
        return item;
      } catch {
        await page.keyboard.press("Escape");
        return null;
      }
    };
    // The sets are read once the window shows the project: the entry comes when they are.
    let run = null;
    for (const deadline = Date.now() + STEP_MS; !run && Date.now() < deadline;)
      run = await menuEntry(`Run Drovikar on ${name}`);
    assert.ok(run, "the thread's menu offers the run");
    await run.click();
    const dialog = page.getByRole("alertdialog", { name: "Run Drovikar" });
    await dialog.getByText(`Run the developer / reviewer duo of Drovikar on the task of “${name}”?`).waitFor();
    const go = dialog.getByRole("button", { name: "Run", exact: true });
    // The engine's default profile is invalid: nothing runs until a good one is picked and checked.
    await dialog
      .getByText("Drovikar declares the profile “bad” invalid", { exact: false })
      .waitFor({ timeout: STEP_MS });
    assert.equal(await go.isDisabled(), true);
    await dialog.getByLabel("Profile").selectOption("fast");
    await until(async () => !(await go.isDisabled()), "the run offered with the checked profile");
    await go.click();
    await dialog.waitFor({ state: "detached" });
    await until(
      async () => (await readFile(join(answers, "run.args"), "utf8").catch(() => "")).includes("fast"),
      "the engine started with the profile",
    );
    await badge().first().waitFor({ timeout: STEP_MS });
    await until(
      async () => (await badge().first().getAttribute("aria-label")) === "Drovikar is running",
      "the running badge",
    );

    let stop = null;
    for (const deadline = Date.now() + STEP_MS; !stop && Date.now() < deadline;)
      stop = await menuEntry(`Stop the Drovikar run of ${name}`);
    assert.ok(stop, "the thread's menu offers the stop while it runs");
    await stop.click();
    await until(async () => (await call("runs_list")).every((r) => r.exitCode !== undefined), "the run ended");
    await until(
      async () => (await badge().first().getAttribute("aria-label")) !== "Drovikar is running",
      "the badge of the ended run",
    );
  });

  it("each exit of the engine gives the thread's row its badge", async () => {
    const cases = [
      [0, "ok", "Drovikar — The reviewer approved (0)"],
      [10, "warn", "Drovikar — The iteration ceiling was reached, and it is handed to you (10)"],
      [12, "warn", "Drovikar — You stopped it (12)"],
      [20, "error", "Drovikar — A phase failed and ran out of retries (20)"],
      [7, "error", "Drovikar — It did not reach an outcome (7)"],
    ];
    for (const [code, tone, label] of cases) {
      await writeFile(join(answers, "run.exit"), `${code}\n`);
      const record = await call("run_start", { threadId, kind: "drovik", root: "", mode: "fresh", profile: "fast" });
      await ended(record.ordinal);
      await page.reload();
      await attachIpc(page);
      await row().waitFor({ timeout: STEP_MS });
      await badge().first().waitFor({ timeout: STEP_MS });
      assert.equal(await badge().count(), 1, "one thread: its development's badge is the same");
      assert.equal(await badge().getAttribute("aria-label"), label);
      assert.match((await badge().getAttribute("class")) ?? "", new RegExp(`drovik-run--${tone}`));
    }
    await rm(join(answers, "run.exit"));
  });

  it("the run confirmation lists what the local way of working cannot do", async () => {
    // The engine entries come from the shown project's launch sets.
    await call("window_open_project", { root: projectRoot, newWindow: false });
    await page.reload();
    await attachIpc(page);
    await row().waitFor({ timeout: STEP_MS });
    const entry = page.getByRole("menuitem", { name: `Run Drovikar on ${name}` });
    for (const deadline = Date.now() + STEP_MS; ;) {
      await row().click({ button: "right" });
      if (await entry.isVisible()) break;
      await page.keyboard.press("Escape");
      assert.ok(Date.now() < deadline, "the thread's menu offers no Drovikar run");
      await page.waitForTimeout(200);
    }
    await entry.click();
    const dialog = page.getByRole("alertdialog", { name: "Run Drovikar" });
    await dialog.getByText("Working this way, these are not available:").waitFor({ timeout: STEP_MS });
    const listed = await dialog.locator(".drovik-degradations li").allTextContents();
    assert.deepEqual(listed.slice(0, 3), [
      "Only one run at a time works in a worktree",
      "A run on a machine that stops is not taken up elsewhere: it waits for this workbench",
      "Other machines do not see this work while it runs",
    ]);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
