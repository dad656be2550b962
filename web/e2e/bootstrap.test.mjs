// A governed project made from the welcome screen and its bootstrap: New Project lays it out through a
// stand-in `quorrel`, two pages of the window race for its bootstrap and one thread is made, the
// stand-in agent gets "Run BOOTSTRAP.md" once (after its banner and a quiet moment, or at the cap
// when it keeps printing), the next tasks are added once the model says the project is active, and a
// project made in a window with no project is offered the threads that belong to none.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, pageCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { makeRepository } from "./fixtures.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";

const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-bootstrap-"));
const bin = join(work, "bin");
const heard = join(work, "heard.log");
const chatter = join(work, "chatter");
await mkdir(bin, { recursive: true });

// The maker's tool: `init` lays out <root>/<name>-engineering under git; `model` names the project and
// calls it active once features/ACTIVE is in the folder.
await writeStandIn(
  bin,
  "quorrel",
  String.raw`#!/usr/bin/perl
use strict;
use warnings;
use JSON::PP;
use File::Basename qw(basename);
if (@ARGV && $ARGV[0] eq "--version") { print "0.25.0\n"; exit 0; }
my $cmd = shift @ARGV // "";
my %opt;
while (@ARGV) { my $k = shift @ARGV; if ($k eq "--json") { next; } $opt{$k} = shift @ARGV; }
my $dir = $opt{"-d"} // "";
$dir =~ s{/+$}{};
if ($cmd eq "init") {
  my $gov = "$dir/$opt{'-n'}-engineering";
  mkdir $dir; mkdir "$dir/src"; mkdir $gov;
  open(my $f, ">", "$gov/GOVERNANCE") or die; print $f "governed\n"; close $f;
  open($f, ">", "$gov/BOOTSTRAP.md") or die; print $f "Bootstrap the project.\n"; close $f;
  system("git", "-C", $gov, "init", "-q", "-b", "main") == 0 or die;
  system("git", "-C", $gov, "add", ".") == 0 or die;
  system("git", "-C", $gov, "-c", "user.name=E2E", "-c", "user.email=e2e\@example.invalid", "commit", "-q", "-m", "init") == 0 or die;
  exit 0;
}
if ($cmd eq "model") {
  exit 3 unless -e "$dir/GOVERNANCE";
  my $name = basename($dir); $name =~ s/-engineering$//;
  my $git = $dir; $git =~ s{/\.worktrees/.*}{};
  print JSON::PP->new->canonical->encode({ projection => 1, root => $dir, engine => "0.25.0",
    project => { name => $name, title => $name, version => "1", status => (-e "$dir/features/ACTIVE" ? "active" : "draft") },
    repositories => [{ id => "gov", name => $name, role => "governance", path => $dir, exists => JSON::PP::true, isGit => JSON::PP::true }],
    features => [], problems => [] });
  exit 0;
}
exit 2;
`,
);
// The agent prints its banner, then keeps printing while "chatter" exists; every line it reads goes to
// heard.log with the milliseconds since its start.
const agent = join(work, "agent-boot");
await writeFile(
  agent,
  String.raw`#!/usr/bin/perl
use strict;
use warnings;
use Time::HiRes qw(time sleep);
$| = 1;
my $start = time;
print "Stand-in agent 1.0\n";
if (-e "${chatter}") {
  if (fork() == 0) { while (1) { print "."; sleep 0.2; } }
}
while (my $line = <STDIN>) {
  $line =~ s/[\r\n]+$//;
  open(my $f, ">>", "${heard}") or die;
  printf $f "%d %s\n", (time - $start) * 1000, $line;
  close $f;
}
`,
);
await chmod(agent, 0o755);
process.env.PATH = `${bin}:${process.env.PATH}`;

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("creating a governed project and its bootstrap", () => {
  let browser;
  let page;
  const call = (cmd, args = {}) => pageCall(page)(cmd, args);

  before(async () => {
    browser = await startBrowser({ args: ["--disable-webgl"] });
    // First by name among the profiles, so a project without its own agent takes it.
    await mkdir(join(server.quorrel, "agents"), { recursive: true });
    await writeFile(
      join(server.quorrel, "agents", "boot.json"),
      JSON.stringify({ id: "boot", name: "Aaa Boot Agent", command: agent, resume: { kind: "none" } }),
    );
    await writeFile(join(work, "requirements.md"), "# A shop\n");
    ({ page } = await openWindow(browser.context, server.url));
    await attachIpc(page);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  // The shell's pickers, answered as a person would.
  const answers = {};
  const answerPickers = async (target) => {
    await target.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd in answers)
        await route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ path: answers[body.cmd] }),
        });
      else await route.continue();
    });
  };

  const heardLines = async () =>
    existsSync(heard)
      ? (await readFile(heard, "utf8"))
          .trim()
          .split("\n")
          // The delivery pastes the prompt: the agent reads the paste markers around it.
          .map((l) => ({
            ms: Number(l.split(" ")[0]),
            text: l.slice(l.indexOf(" ") + 1).replace(/\x1b\[20[01]~/g, ""),
          }))
      : [];

  // The lines once there are `count` of them; what there is when they do not come, for the test to
  // name.
  const waitHeard = async (count) => {
    await until(async () => (await heardLines()).length >= count, `${count} line(s) heard`, STEP_MS * 2).catch(
      () => {},
    );
    return heardLines();
  };

  // No thread and no open project: the window shows the welcome screen again.
  const backToNoProject = async () => {
    for (const t of await call("threads_list")) await call("session_kill", { threadId: t.id }).catch(() => {});
    for (const t of await call("threads_list"))
      await call("thread_delete", { id: t.id, confirmDirty: true, confirmUnmerged: true });
    await until(async () => (await call("threads_list")).length === 0, "no thread left", STEP_MS);
    for (const p of await call("projects_list")) await call("project_close", { id: p.id, confirmLive: true });
    await page.reload();
    await attachIpc(page);
  };

  it("creates the project from the welcome screen and delivers the prompt once, after the banner's silence", async () => {
    const folder = join(work, "shop");
    await mkdir(folder, { recursive: true });
    Object.assign(answers, { pick_folder: folder, pick_file_path: join(work, "requirements.md") });
    await answerPickers(page);
    // Every delivery the page asks for.
    const deliveries = [];
    const onRequest = (r) => {
      if (r.url().includes("/__ipc/invoke") && r.postDataJSON()?.cmd === "session_deliver")
        deliveries.push(r.postDataJSON().args);
    };
    page.on("request", onRequest);

    await page.getByRole("button", { name: "New Project", exact: true }).click({ timeout: STEP_MS });
    const dialog = page.getByRole("dialog", { name: "New Project" });
    await dialog.getByRole("group", { name: "Main folder" }).getByRole("button").click();
    await dialog.getByRole("group", { name: "Foundational document" }).getByRole("button").click();
    await dialog.getByText(`${folder}/shop-engineering: the governance repository`).waitFor({ timeout: STEP_MS });
    assert.equal(await dialog.getByLabel("Governance repository name").inputValue(), "shop");
    await page.screenshot({ path: join(SHOTS, "governance-new-project.png") });
    await dialog.getByRole("button", { name: "Create the Project Here" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    const band = page.getByRole("region", { name: "Bootstrap of the project" });
    await band.waitFor({ timeout: STEP_MS });
    const lines = await waitHeard(1);
    assert.equal(lines.length, 1, JSON.stringify(lines));
    assert.equal(lines[0].text, "Run BOOTSTRAP.md");
    // The banner comes at once; the prompt waits for a quiet moment after it.
    assert.ok(lines[0].ms >= 1400, `delivered after ${lines[0].ms} ms`);
    await band.getByRole("button", { name: "Send Again" }).waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "governance-bootstrap.png") });

    // The other page of the window saw the same pending project: still one bootstrap thread.
    const bootstraps = (await call("threads_list")).filter((t) => t.name === "bootstrap");
    assert.equal(bootstraps.length, 1);
    // Send Again shows the bootstrap delivered: its timers are stopped and the page delivers no more
    // by itself. A line typed after the delivery is heard after whatever it pasted.
    page.off("request", onRequest);
    assert.deepEqual(
      deliveries.map((d) => d.text),
      ["Run BOOTSTRAP.md"],
    );
    await call("session_write", { threadId: bootstraps[0].id, data: "after the delivery\r" });
    const heardThen = await waitHeard(2);
    assert.deepEqual(
      heardThen.map((l) => l.text),
      ["Run BOOTSTRAP.md", "after the delivery"],
    );
  });

  it("adds the next tasks once the model says the project is active", async () => {
    const project = (await call("projects_list")).find((p) => p.name === "shop");
    const thread = (await call("threads_list")).find((t) => t.name === "bootstrap");
    assert.equal(project.bootstrap, "launched");
    assert.equal(thread.roots[0].repo, project.root);
    // The engine's model of the project changes under a watched root: the band reads it again.
    await call("git_watch", { roots: [project.root] });
    await mkdir(join(project.root, "features"), { recursive: true });
    await writeFile(join(project.root, "features", "ACTIVE"), "");
    const offer = page.getByRole("region", { name: "Add the Next Tasks" });
    await offer.getByRole("button", { name: "Add the Next Tasks…" }).click({ timeout: STEP_MS });
    const confirm = page.getByRole("alertdialog", { name: "Add the Next Tasks" });
    await confirm.getByText("These tasks are added, in this order, to the task list of shop:").waitFor();
    assert.equal(await confirm.getByRole("listitem").count(), 4);
    await confirm.getByRole("button", { name: "Add the Next Tasks" }).click();
    await offer.getByText("4 tasks were added.").waitFor({ timeout: STEP_MS });
    await page.screenshot({ path: join(SHOTS, "governance-next-tasks.png") });
    // The project's mark has moved on: the offer is not made again.
    assert.equal(await offer.getByRole("button", { name: "Add the Next Tasks…" }).count(), 0);
  });

  it("delivers the prompt to an agent that keeps printing at the cap after its launch", async () => {
    await writeFile(chatter, "");
    await rm(heard, { force: true });
    const folder = join(work, "till");
    await mkdir(folder, { recursive: true });
    // Back to the welcome screen, and a second project from it.
    await backToNoProject();
    answers.pick_folder = folder;
    await page.getByRole("button", { name: "New Project", exact: true }).click({ timeout: STEP_MS });
    const dialog = page.getByRole("dialog", { name: "New Project" });
    await dialog.getByRole("group", { name: "Main folder" }).getByRole("button").click();
    await dialog.getByRole("group", { name: "Foundational document" }).getByRole("button").click();
    await dialog.getByRole("button", { name: "Create the Project Here" }).click({ timeout: STEP_MS });
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const lines = await waitHeard(1);
    assert.equal(lines.length, 1, JSON.stringify(lines));
    assert.equal(lines[0].text, "Run BOOTSTRAP.md");
    assert.ok(lines[0].ms >= 19_500, `delivered after ${lines[0].ms} ms`);
  });

  it("offers the threads of no project to a project made in a window that has none", async () => {
    await rm(chatter, { force: true });
    await backToNoProject();
    const repo = await makeRepository(join(work, "loose"), { files: { "README.md": "loose\n" } });
    const loose = (name) =>
      call("thread_create", {
        name,
        description: "",
        agentProfileId: "claude",
        repos: [{ repo, role: "governed" }],
        projectId: null,
        branch: null,
      });
    const one = await loose("Loose One");
    const two = await loose("Loose Two");
    answers.pick_folder = join(work, "market");
    await mkdir(answers.pick_folder, { recursive: true });
    await page.reload();
    await attachIpc(page);

    // With threads shown the window has no welcome screen: File › New › New Project….
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "New", exact: true }).click();
    await page.getByRole("menuitem", { name: "New Project…" }).click();
    const create = page.getByRole("dialog", { name: "New Project" });
    await create.getByRole("group", { name: "Main folder" }).getByRole("button").click();
    await create.getByRole("group", { name: "Foundational document" }).getByRole("button").click();
    await create.getByRole("button", { name: "Create the Project Here" }).click();

    const offer = page.getByRole("dialog", { name: "Bring Threads into market" });
    await offer.getByText("2 threads belong to no project.", { exact: false }).waitFor({ timeout: STEP_MS });
    await offer.getByRole("checkbox", { name: /^Loose Two/ }).uncheck();
    await page.screenshot({ path: join(SHOTS, "governance-bring-threads.png") });
    await offer.getByRole("button", { name: "Bring In 1" }).click();
    await offer.waitFor({ state: "detached", timeout: STEP_MS });
    const market = (await call("projects_list")).find((p) => p.name === "market");
    assert.ok(market.threadIds.includes(one.id), JSON.stringify(market));
    assert.ok(!market.threadIds.includes(two.id), JSON.stringify(market));
    // The new project opened in a window of its own, which now holds the thread brought in.
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.getByRole("row", { name: /Loose One/ }).waitFor({ state: "detached", timeout: STEP_MS });
    await rail.getByRole("row", { name: /Loose Two/ }).waitFor({ timeout: STEP_MS });
  });
});
