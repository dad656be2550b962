// Governance as a person meets it: the model view of the active thread's governance repository (a
// missing repository blocks its task, a task starts a thread named after its feature, a change under
// features/ reloads the open view), the specification depth (a pick shows the dry run before anything
// is written), the New Thread dialog's governed repositories and depth, and a thread's pending governance work (one refresh for two presses, a close refused for
// foreign changes that leaves the index alone). Stand-ins for `quorrel`, `gh` and `ssh` are on the
// server's PATH; the repositories are real.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, beforeEach, describe } from "node:test";
import { attachIpc, openWindow, serverForFile, startBrowser, pageCall } from "./harness.mjs";
import { git, makeProject, makeRepository } from "./fixtures.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";

const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-governance-"));
const bin = join(work, "bin");
const slowFetch = join(work, "slow-fetch");
await mkdir(bin, { recursive: true });

// The maker's tool: a model and the levels for a folder that holds a GOVERNANCE file (exit 3 for any
// other folder's model), one development task waiting on one ready governance task (the governance
// task alone for every list but the development one), the close chain's steps passing. Every call is
// noted in calls.jsonl beside it (a call in a form the tool does not take is refused before).
const QUORREL = String.raw`#!/usr/bin/perl
use strict;
use warnings;
use JSON::PP;
open(my $log, ">>", "${bin}/calls.jsonl") or die;
print $log JSON::PP->new->canonical->encode([@ARGV]), "\n";
close $log;
if (@ARGV && $ARGV[0] eq "--version") { print "0.25.0\n"; exit 0; }
my @args = @ARGV;
my $cmd = shift @ARGV // "";
my %opt;
while (@ARGV) {
  my $k = shift @ARGV;
  if ($k eq "--json" || $k eq "--dry-run" || $k eq "--write") { $opt{$k} = 1; next; }
  $opt{$k} = shift @ARGV;
}
my $json = JSON::PP->new->canonical;
my $true = JSON::PP::true;
my $false = JSON::PP::false;
my $dir = $opt{"-d"} // "";
$dir =~ s{/+$}{};
my $work = "${work}";
if ($cmd eq "model") {
  exit 3 unless -e "$dir/GOVERNANCE";
  my @features = ({ id => "FEAT-2026-187", slug => "multi-currency", title => "Multi currency", status => "active",
    tasks => [{ id => "FEAT-2026-187-T3", summary => "Exchange rates", status => "todo", domain => "billing", repository => "api", branch => "feat/mc-t3" },
              { id => "FEAT-2026-187-T4", summary => "Price display", status => "todo", domain => "web", repository => "web", branch => "feat/mc-t4" }] });
  push @features, { id => "FEAT-9", title => "Refunds", status => "draft", tasks => [] } if -e "$dir/features/refunds.yaml";
  print $json->encode({ projection => 1, root => $dir, engine => "0.25.0",
    project => { title => "Shop", name => "shop", version => "2", status => "active" },
    repositories => [{ id => "spec", name => "spec", role => "governance", path => "$work/spec", localPath => "../spec", exists => $true, isGit => $true },
                     { id => "api", name => "api", role => "governed", path => "$work/api", localPath => "../api", exists => $true, isGit => $true },
                     { id => "web", name => "web", role => "governed", path => "$work/web", localPath => "../web", exists => $false, isGit => $false }],
    features => \@features, problems => [] });
  exit 0;
}
if ($cmd eq "spec-levels") {
  print $json->encode({ projection => "spec-levels/1", lang => "en", requested => "", fallback => $false, problems => [],
    levels => [{ id => "minimo", rank => 1, name => "Minimal", sections => ["Purpose"], briefing => "" },
               { id => "estandar", rank => 2, name => "Standard", sections => ["Purpose", "Interfaces"], briefing => "" }] });
  exit 0;
}
if ($cmd eq "spec-level") {
  exit 3 unless -e "$dir/GOVERNANCE";
  if (defined $opt{"--set"}) {
    print $json->encode({ branch => "thread/model", from => "minimo", to => $opt{"--set"} });
    exit 0;
  }
  print $json->encode({ projection => "spec-levels/1", level => "minimo", origin => "branch", problems => [] });
  exit 0;
}
if ($cmd eq "check" || $cmd eq "test" || $cmd eq "index") { print "{}\n"; exit 0; }
if (grep { $_ eq "development" } @args) {
  print $json->encode({ root => $dir, tasks => [{ id => "D-1", summary => "Convert the prices", status => "todo",
    ready => $false, blockedBy => ["T-1"], ownsResources => [] }] });
  exit 0;
}
print $json->encode({ root => $dir, tasks => [{ id => "T-1", summary => "Close the rates", status => "todo", kind => "governance",
  ready => $true, pending => $true, blockedBy => [], dependsOn => [], ownsResources => ["features/T-1.md"] }] });
exit 0;
`;
await writeStandIn(bin, "quorrel", QUORREL);
await writeStandIn(bin, "gh", "#!/bin/sh\necho https://example.invalid/pr/11\n");
// Every fetch is noted; while slow-fetch exists it waits, so a refresh stays in flight.
await writeFile(
  join(bin, "ssh"),
  `#!/bin/sh\necho "$2" >> "${join(work, "ssh.log")}"\nwhile [ -f "${slowFetch}" ]; do sleep 0.1; done\nexec sh -c "$2"\n`,
);
await chmod(join(bin, "ssh"), 0o755);
process.env.PATH = `${bin}:${process.env.PATH}`;
process.env.GIT_SSH = join(bin, "ssh");
process.env.GIT_SSH_VARIANT = "simple";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("governance in the workbench", () => {
  let browser;
  let page;
  let rates;
  const origin = join(work, "gov.git");
  const clone = join(work, "gov");
  const root = join(work, ".worktrees", "gov", "gov-FEAT-1");
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);
  const rail = () => page.getByRole("complementary", { name: "Threads" });

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    // The governance repository behind a thread's pending work, its origin reached through ssh.
    const seed = join(work, "seed");
    await makeRepository(seed, { files: { "README.md": "rates\n" } });
    git(seed, "branch", "-m", "master");
    git(work, "clone", "-q", "--bare", seed, origin);
    git(work, "clone", "-q", origin, clone);
    git(clone, "config", "user.name", "E2E");
    git(clone, "config", "user.email", "e2e@example.invalid");
    git(clone, "remote", "set-url", "origin", `github.com:${origin}`);
    git(clone, "worktree", "add", "-q", "-b", "gov/FEAT-1", root, "origin/master");
    // The governance repository the model view reads, and one governed repository on disk.
    await makeRepository(join(work, "spec"), { files: { GOVERNANCE: "shop\n" } });
    await makeRepository(join(work, "api"), { files: { "README.md": "api\n" } });

    const project = join(work, "shop");
    await makeProject(project, { id: "e2e-gov", name: "Shop", externals: ["app"], files: { "README.md": "x\n" } });
    const file = join(project, ".tarnwick", "project.json");
    await writeFile(file, JSON.stringify({ ...JSON.parse(await readFile(file, "utf8")), trunk: "master" }));

    ({ page } = await openWindow(browser.context, server.url));
    await call("project_open", { root: project });
    const projectId = (await call("projects_list")).find((p) => p.name === "Shop").id;
    rates = await call("thread_create", {
      name: "Rates",
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: join(project, "app"), role: "governed" }],
      projectId,
      branch: null,
    });
    const developmentId = (await call("development_wrap_thread", { projectId, threadId: rates.id, role: "builder" }))
      .development.id;
    const record = join(server.quorrel, "developments", `${developmentId}.json`);
    const development = JSON.parse(await readFile(record, "utf8"));
    development.roots = [{ repo: clone, worktree: root, role: "governance", branch: "gov/FEAT-1" }];
    development.pieces = ["PIECE-1"];
    await writeFile(record, JSON.stringify(development));
    await call("thread_create", {
      name: "Model",
      description: "",
      agentProfileId: "claude",
      repos: [{ repo: join(work, "spec"), role: "governance" }],
      projectId,
      branch: null,
    });
    // The thread's engine as a session start would have recorded it.
    await mkdir(join(server.quorrel, "ui-state", "engines"), { recursive: true });
    await writeFile(
      join(server.quorrel, "ui-state", "engines", `${rates.id}.json`),
      JSON.stringify({
        threadId: rates.id,
        resolvedAt: "2026-12-19T10:00:00Z",
        environment: { profile: "claude", pathSource: "inherited" },
        outcome: "resolved",
        path: join(bin, "quorrel"),
        version: "0.25.0",
        searched: null,
      }),
    );
    // The model view on the toolbar, as a person would put it there.
    await call("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "appearance.mainToolbar",
      value: { left: ["project"], right: ["action:governance.modelAndTasks"], hidden: [] },
    });
    await page.reload();
    await attachIpc(page);
  });
  // Each test starts from a fresh page, whatever the one before left open.
  let first = true;
  beforeEach(async () => {
    if (first) {
      first = false;
      return;
    }
    await page.reload();
    await attachIpc(page);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  const calls = async () =>
    (await readFile(join(bin, "calls.jsonl"), "utf8"))
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l));

  it("shows the model, blocks a task whose repository is missing and starts a thread from a task", async () => {
    await rail().getByRole("row", { name: "Model" }).click({ timeout: STEP_MS });
    await page.getByRole("button", { name: "Governance Model", exact: true }).click({ timeout: STEP_MS });
    const view = page.getByRole("dialog", { name: "Governance Model" });
    await view.getByText("2 · active · engine 0.25.0").waitFor({ timeout: STEP_MS });
    await view.getByText("FEAT-2026-187", { exact: true }).click();
    await view.getByText("No thread can be created from this task: web: not on disk").waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "governance-model.png") });

    // A change under features/ of a watched root reloads the open view.
    const modelThread = (await call("threads_list")).find((t) => t.name === "Model");
    const specRoot = modelThread.roots.find((r) => r.role === "governance").worktree;
    await call("git_watch", { roots: [specRoot] });
    await mkdir(join(specRoot, "features"), { recursive: true });
    await writeFile(join(specRoot, "features", "refunds.yaml"), "refunds\n");
    await view.getByText("Refunds").waitFor({ timeout: STEP_MS });

    await view.getByRole("button", { name: "Create a Thread from FEAT-2026-187-T3…" }).click();
    const start = page.getByRole("dialog", { name: "Create a Thread from FEAT-2026-187-T3…" });
    await start.getByRole("checkbox", { name: /api/ }).waitFor({ timeout: STEP_MS });
    assert.equal(await start.getByRole("checkbox", { name: /api/ }).isChecked(), true);
    assert.equal(await start.getByRole("checkbox", { name: /web/ }).isDisabled(), true);
    await start.getByRole("button", { name: "Create Thread" }).click();
    await view.waitFor({ state: "detached", timeout: STEP_MS });
    await rail().getByRole("row", { name: "multi-currency T3" }).waitFor({ timeout: STEP_MS });
    const made = (await call("threads_list")).find((t) => t.name === "multi-currency T3");
    assert.equal(made.description, "FEAT-2026-187-T3 — Exchange rates");
    assert.deepEqual(made.roots.map((r) => r.role).sort(), ["governance", "governed"]);
  });

  it("shows the dry run of a level change before writing it", async () => {
    await rail().getByRole("row", { name: "Model" }).click({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "Specification Depth…" }).click({ timeout: STEP_MS });
    const dialog = page.getByRole("dialog", { name: "Specification Depth" });
    await dialog.getByText("Current level: Minimal (declared for the branch)").waitFor({ timeout: STEP_MS });
    await dialog.getByText("+ Interfaces").waitFor();
    await dialog.getByRole("radio", { name: "Standard" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Change the Specification Level" });
    await confirm.getByText("The branch thread/model goes from Minimal to Standard.").waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "governance-spec-depth.png") });
    const sets = async () => (await calls()).filter((c) => c[0] === "spec-level" && c[1] === "--set");
    assert.deepEqual(
      (await sets()).map((c) => c.includes("--dry-run")),
      [true],
    );
    await confirm.getByRole("button", { name: "Change" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    assert.deepEqual(
      (await sets()).map((c) => c.includes("--dry-run")),
      [true, false],
    );
  });

  it("creates a thread from the New Thread dialog with a checked governed repository and the chosen depth", async () => {
    await page.route("**/__ipc/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd === "pick_folder")
        await route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ path: join(work, "spec") }),
        });
      else await route.continue();
    });
    try {
      await rail().getByRole("button", { name: "New thread" }).click({ timeout: STEP_MS });
      const dialog = page.getByRole("dialog", { name: "New Thread" });
      await dialog.getByLabel("Name").fill("Ledger");
      await dialog.getByLabel("Agent").selectOption("claude");
      const depth = dialog.getByRole("group", { name: "Specification Depth" });
      await depth.getByRole("radio", { name: /^Standard/ }).waitFor({ timeout: STEP_MS });
      assert.equal(await depth.getByRole("radio", { name: /^Standard/ }).isChecked(), true);
      await depth.getByText("+ Interfaces").waitFor();

      // The project's own folder has no model: one root, and no level.
      await dialog.getByRole("radio", { name: "app" }).check();
      await dialog
        .getByText("This folder is not a governance repository, so the thread will mount only this root.", {
          exact: false,
        })
        .waitFor({ timeout: STEP_MS });
      await depth.getByText("This folder is not a governance repository, so the thread has no level.").waitFor();
      assert.equal(await depth.getByRole("radio", { name: /^Standard/ }).isDisabled(), true);

      // A governance repository picked for no project: its governed repositories, one of them missing.
      await dialog.getByLabel("Project").selectOption({ label: "No project" });
      await dialog.getByRole("button", { name: "Pick a Folder…" }).click();
      const governed = dialog.getByRole("group", { name: "Governed repositories" });
      await governed.getByRole("checkbox", { name: /^api/ }).check({ timeout: STEP_MS });
      assert.equal(await governed.getByRole("checkbox", { name: /^web/ }).isDisabled(), true);
      await governed.getByText("Not on disk", { exact: true }).waitFor();
      assert.equal(await depth.getByRole("radio", { name: /^Standard/ }).isDisabled(), false);
      await depth.getByRole("radio", { name: /^Minimal/ }).check();
      await page.screenshot({ path: join(SHOTS, "governance-new-thread.png") });
      await dialog.getByRole("button", { name: "Create Thread" }).click();
      await dialog.waitFor({ state: "detached", timeout: STEP_MS });

      const made = (await call("threads_list")).find((t) => t.name === "Ledger");
      assert.deepEqual(
        made.roots.map((r) => [r.repo, r.role]),
        [
          [join(work, "spec"), "governance"],
          [join(work, "api"), "governed"],
        ],
      );
      const governanceWorktree = made.roots.find((r) => r.role === "governance").worktree;
      const declared = (await calls()).filter((c) => c[0] === "spec-level" && c.includes("--set"));
      assert.ok(
        declared.some(
          (c) => c.includes("minimo") && !c.includes("--dry-run") && c.join(" ").includes(governanceWorktree),
        ),
        JSON.stringify(declared),
      );
    } finally {
      await page.unrouteAll({ behavior: "wait" });
    }
  });

  const pending = async () => {
    const row = rail().getByRole("row", { name: "Rates" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page
      .getByRole("menuitem", { name: /^Show all the pending tasks of .*, of both classes, as a graph$/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Pending Tasks of Rates" });
    await dialog.getByRole("option", { name: /T-1/ }).click({ timeout: STEP_MS });
    return dialog;
  };
  const close = async (dialog) => {
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  };

  it("starts one governance refresh for two presses", async () => {
    const dialog = await pending();
    const log = join(work, "ssh.log");
    await writeFile(log, "");
    await writeFile(slowFetch, "");
    await dialog.getByRole("button", { name: "Git Refresh Governance", exact: true }).dblclick();
    await dialog
      .getByRole("button", {
        name: "Git Refresh Governance — The governance worktree is being refreshed with origin/main",
      })
      .waitFor({ timeout: STEP_MS });
    await rm(slowFetch);
    await dialog
      .getByText(
        /The governance worktree (was refreshed with origin\/main, and this list was read again from it|was already up to date with origin\/main)\./,
      )
      .waitFor({ timeout: STEP_MS });
    const fetches = (await readFile(log, "utf8")).split("\n").filter((l) => l.includes("git-upload-pack"));
    assert.equal(fetches.length, 1, fetches.join("\n"));
    await close(dialog);
  });

  it("lists the development's pending tasks from the engine in Pending Development, and its governance tasks in Pending Governance", async () => {
    const row = rail().getByRole("row", { name: "Rates" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Show the pending development tasks of Rates" }).click();
    const development = page.getByRole("dialog", { name: "Pending Development of Rates" });
    const tasks = development.getByRole("listbox", { name: "Pending development tasks of PIECE-1" });
    await tasks.getByRole("option", { name: /D-1 Convert the prices/ }).click({ timeout: STEP_MS });
    await tasks.getByText("Waits on T-1").waitFor();
    // The thread's development was born from no task, so there is no chain to run it in.
    await development
      .getByRole("button", {
        name: "Run drovik — The development of this thread was not born from a task of the list, so there is no task to launch the chain from",
      })
      .waitFor({ timeout: STEP_MS });
    assert.equal(await development.getByRole("button", { name: /^Close Task/ }).count(), 0);
    assert.ok(
      (await calls()).some((c) => c[0] === "tasks" && c.includes("--kind") && c.includes("development")),
      "the engine was not asked for the development tasks",
    );
    await close(development);

    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Show the pending governance tasks of Rates" }).click();
    const governance = page.getByRole("dialog", { name: "Pending Governance of Rates" });
    await governance
      .getByRole("listbox", { name: "Pending governance tasks of PIECE-1" })
      .getByRole("option", { name: /T-1 Close the rates/ })
      .click({ timeout: STEP_MS });
    await governance.getByRole("button", { name: /^Run( — |$)/ }).waitFor({ timeout: STEP_MS });
    await governance.getByRole("button", { name: "Close Task", exact: true }).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "pending-governance.png") });
    await close(governance);
  });

  it("refreshes a thread's governance worktree from its menu and from the rail's toolbar, each in its own window", async () => {
    const row = rail().getByRole("row", { name: "Rates" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Refresh the governance worktree of Rates with origin/main" }).click();
    const window = page.getByRole("dialog", { name: "Git Refresh Governance — Rates" });
    const outcome = window.getByText(
      /The governance worktree (was refreshed with origin\/main, and this list was read again from it|was already up to date with origin\/main)\./,
    );
    await outcome.waitFor({ timeout: STEP_MS });
    // Its own button starts the thread's next refresh, and is blocked while that one runs.
    const log = join(work, "ssh.log");
    await writeFile(log, "");
    await writeFile(slowFetch, "");
    await window.getByRole("button", { name: "Git Refresh Governance", exact: true }).click();
    await window.getByText("Refreshing the governance worktree with origin/main…").waitFor({ timeout: STEP_MS });
    await window
      .getByRole("button", {
        name: "Git Refresh Governance — The governance worktree is being refreshed with origin/main",
      })
      .waitFor({ timeout: STEP_MS });
    await rm(slowFetch);
    await outcome.waitFor({ timeout: STEP_MS });
    await close(window);

    // The toolbar refreshes the active thread.
    const toolbar = rail().getByRole("toolbar", { name: "Thread actions" });
    await row.click();
    await toolbar.getByRole("button", { name: "Git Refresh Governance", exact: true }).click();
    await outcome.waitFor({ timeout: STEP_MS });
    await close(window);
    assert.equal((await readFile(log, "utf8")).split("\n").filter((l) => l.includes("git-upload-pack")).length, 2);
  });

  it("changes a thread's level from its menu, only for a thread with a governance root", async () => {
    const rates = rail().getByRole("row", { name: "Rates" });
    await rates.click({ button: "right" });
    assert.equal(await page.getByRole("menuitem", { name: "Change the Level…" }).isDisabled(), true);
    await page.keyboard.press("Escape");
    const model = rail().getByRole("row", { name: "Model" });
    await model.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Change the Level…" }).click();
    const dialog = page.getByRole("dialog", { name: "Specification Depth" });
    await dialog.waitFor({ timeout: STEP_MS });
    await close(dialog);
  });

  it("refuses a close for foreign changes, lists them and leaves the index as it was", async () => {
    await mkdir(join(root, "features"), { recursive: true });
    await mkdir(join(root, "notes"), { recursive: true });
    await writeFile(join(root, "features", "T-1.md"), "closed\n");
    await writeFile(join(root, "notes", "other.md"), "not the task's\n");
    const dialog = await pending();
    await dialog.getByRole("button", { name: "Close Task", exact: true }).click({ timeout: STEP_MS });
    const confirm = page.getByRole("alertdialog", { name: "Close a Governance Task" });
    await confirm.getByText("Commit on lane gov for T-1").waitFor({ timeout: STEP_MS });
    await confirm.getByText("Push gov/FEAT-1").waitFor();
    await confirm.getByText("Stage the task's files: features/T-1.md").waitFor();
    await page.screenshot({ path: join(SHOTS, "governance-close-confirm.png") });
    await confirm.getByRole("button", { name: "Close the Task" }).click();
    await dialog
      .getByText("T-1 was not closed: the governance worktree holds changes that are not the task's:")
      .waitFor({ timeout: STEP_MS });
    await dialog.getByText("notes/other.md").waitFor();
    await page.screenshot({ path: join(SHOTS, "governance-close-refused.png") });
    assert.equal(git(root, "diff", "--cached", "--name-only"), "");
    assert.equal(existsSync(join(root, "notes", "other.md")), true);
    await close(dialog);
  });
});
