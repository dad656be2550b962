// Developments as a person uses them: File › New › Development… creates one in the focused project, its
// Pieces are set from the rail, File › New › "Launch Pair…" launches a role set into it with a
// stand-in quorrel, its role threads appear in the rail, and Retire removes it until
// development_delete_finished. A task's Do offers the governed repositories of the project's model,
// and one whose launch fails leaves no development behind.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { git, installQuietAgent, makeProject, makeRepository } from "./fixtures.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";

const STEP_MS = 20_000;

// The maker's tool as the launch reads it: a version, a model and a launch plan for a folder that holds
// a GOVERNANCE file (exit 3 for any other), and an answer to launch-instructions. Every call is noted
// in calls.jsonl in its folder of stand-ins; a file "fail-launch" there makes a plan request for a named set fail with
// exit 2.
const QUORREL = String.raw`#!/usr/bin/perl
use strict;
use warnings;
use JSON::PP;
use File::Basename qw(dirname basename);
my $here = dirname(dirname($0));
open(my $log, ">>", "$here/calls.jsonl") or die;
print $log JSON::PP->new->canonical->encode([@ARGV]), "\n";
close $log;
if (@ARGV && $ARGV[0] eq "--version") { print "0.9.3\n"; exit 0; }
my $cmd = shift @ARGV // "";
my %opt;
while (@ARGV) {
  my $k = shift @ARGV;
  if ($k eq "--json") { next; }
  $opt{$k} = shift @ARGV;
}
my $json = JSON::PP->new->canonical;
if ($cmd eq "launch-instructions") {
  print $json->encode({ projection => "launch-instructions/1", engine => "stand-in", files => [], problems => [] });
  exit 0;
}
my $dir = $opt{"-d"} // "";
$dir =~ s{/+$}{};
exit 3 unless -e "$dir/GOVERNANCE";
my $app = dirname($dir) . "/app";
if ($cmd eq "model") {
  print $json->encode({ projection => 1, root => $dir, project => { title => "Shop", name => "Shop", version => "1", status => "active" }, engine => "stand-in",
    repositories => [{ id => "app", name => "app", role => "governed", path => "../app", localPath => $app, exists => JSON::PP::true, isGit => JSON::PP::true },
                     { id => "web", name => "web", role => "governed", path => "../web", localPath => dirname($dir) . "/web", exists => JSON::PP::false, isGit => JSON::PP::false }],
    features => [], problems => [] });
  exit 0;
}
if ($cmd ne "launch-plan") { print STDERR "unknown subcommand $cmd\n"; exit 2; }
if (defined $opt{"--set"} && -e "$here/fail-launch") { print STDERR "plan refused on purpose\n"; exit 2; }
my $false = JSON::PP::false;
my $true = JSON::PP::true;
my %sets = (
  single => { id => "single", name => "Single", summary => "One thread does it all",
              roles => [{ role => "implementer", display => "Implementer", writes => ["app"], reads => [], declaresSpecLevel => $false, maxReviewRoundsDefault => undef }] },
  pair => { id => "pair", name => "Pair", summary => "A writer and a reviewer",
            roles => [{ role => "writer", display => "Writer", writes => ["app"], reads => ["gov"], declaresSpecLevel => $false, maxReviewRoundsDefault => 2 },
                      { role => "reviewer", display => "Reviewer", writes => [], reads => ["app"], declaresSpecLevel => $false, maxReviewRoundsDefault => undef }] },
);
my $doc = { projection => "launch-plan/1", engine => "stand-in", root => $dir, sets => [$sets{single}, $sets{pair}], problems => [] };
if (defined $opt{"--set"} && $sets{$opt{"--set"}}) {
  my $set = $sets{$opt{"--set"}};
  my $art = (defined $opt{"--artifact"} && $opt{"--artifact"} ne "") ? $opt{"--artifact"} : (defined $opt{"--id"} && $opt{"--id"} ne "") ? $opt{"--id"} : "plain";
  $doc->{plan} = {
    setId => $set->{id}, artifact => $art, taskId => "", title => $opt{"--title"} // "",
    roots => [
      { repository => "gov", role => "governance", path => $dir, exists => $true, isGit => $true, branch => "gov/$art", lane => "", laneMatched => $false },
      { repository => "app", role => "governed", path => $app, exists => $true, isGit => $true, branch => "feat/$art", lane => "", laneMatched => $false },
    ],
    threads => [map { { role => $_->{role}, display => $_->{display}, roots => [{ repository => "app", access => "write" }] } } @{$set->{roles}}],
  };
}
print $json->encode($doc);
exit 0;
`;

// The stand-in tool is on the server's PATH from its start.
const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-devs-bin-"));
await writeStandIn(bin, "quorrel", QUORREL);
process.env.PATH = `${bin}${delimiter}${process.env.PATH}`;
const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });

async function calls() {
  const text = await readFile(join(bin, "calls.jsonl"), "utf8").catch(() => "");
  return text
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

describe("developments", () => {
  let browser;
  let page;
  let work;
  let project;
  const projectId = "e2e-devs";
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-devs-"));
    await installQuietAgent(server, work, { id: "standin", name: "Stand-in" });
    // The project's folder is the governance repository; the governed one sits beside it.
    project = join(work, "shop");
    await makeProject(project, {
      id: projectId,
      name: "Shop",
      externals: ["../app"],
      files: { "README.md": "README.md\n" },
    });
    await makeRepository(project, { files: { GOVERNANCE: "GOVERNANCE\n" } });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.evaluate(() => {
      window.__deleteFinished = [];
      window.__ipc.listen("development_delete_finished", (e) => window.__deleteFinished.push(e.payload));
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
    await rm(bin, { recursive: true, force: true });
  });

  const developments = () =>
    page.evaluate(async (id) => {
      const listed = await window.__ipc.invoke("projects_list");
      return listed.find((p) => p.id === id)?.developments ?? [];
    }, projectId);

  const fileMenuNew = async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "New", exact: true }).click();
  };

  it("creates a development, sets its pieces, launches a role set into it and retires it", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click();
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.waitFor({ timeout: STEP_MS });

    await fileMenuNew();
    await page.getByRole("menuitem", { name: "Development…" }).click();
    const create = page.getByRole("dialog", { name: "New Development" });
    await create.getByText("Project: Shop").waitFor({ timeout: STEP_MS });
    // The name is required.
    assert.equal(await create.getByRole("button", { name: "Create Development" }).isDisabled(), true);
    await create.getByLabel("Name").fill("  Checkout  ");
    await create.getByLabel("Description").fill("Pay for the basket.");
    await create.getByRole("button", { name: "Create Development" }).click();
    await create.waitFor({ state: "detached", timeout: STEP_MS });
    const actions = rail.getByRole("button", { name: "Actions of Checkout" });
    await actions.waitFor({ timeout: STEP_MS });
    const [created] = await developments();
    assert.equal(created.name, "Checkout");
    assert.equal(created.description, "Pay for the basket.");

    await actions.click();
    await page.getByRole("menuitem", { name: "Pieces of Checkout" }).click();
    const pieces = page.getByRole("dialog", { name: "Pieces of Checkout" });
    await pieces.getByLabel("Pieces, one a line").fill("  billing/invoices \n\n billing/refunds  ");
    await pieces.getByRole("button", { name: "Save", exact: true }).click();
    await pieces.waitFor({ state: "detached", timeout: STEP_MS });
    assert.deepEqual((await developments())[0].pieces, ["billing/invoices", "billing/refunds"]);

    // The created development is the selected one: the offered sets launch into it.
    await fileMenuNew();
    await page.getByRole("menuitem", { name: "Launch Pair…" }).click();
    const launch = page.getByRole("dialog", { name: "Launch into Checkout" });
    await launch.waitFor({ timeout: STEP_MS });
    const branch = launch.getByLabel("Branch in app");
    await branch.waitFor({ timeout: STEP_MS });
    assert.match(await branch.inputValue(), /^feat\//);
    const launchButton = launch.getByRole("button", { name: "Launch", exact: true });
    assert.equal(await launchButton.isDisabled(), true);
    await launch.getByText(/Still missing: the requirement/).waitFor();
    await launch.getByLabel("Requirement").fill("Let the customer pay by card.");
    for (const role of ["Writer", "Reviewer"]) {
      const select = launch.getByLabel(`Profile of ${role}`);
      if ((await select.inputValue()) === "") await select.selectOption("standin");
    }
    await launch.getByLabel("Review rounds").fill("7");
    await launch.getByText("More than 5 rounds", { exact: false }).waitFor();
    await launch.getByText("At most 5 are advised.", { exact: false }).waitFor();
    // A proposed branch someone took meanwhile: the refusal goes under that field, not below the form.
    const proposed = await branch.inputValue();
    git(join(work, "app"), "branch", proposed);
    await launchButton.click();
    const branchField = launch.locator(".tk-field", { has: page.getByLabel("Branch in app") });
    await branchField
      .locator(".tk-field-error", { hasText: `The branch ${proposed} already exists in app` })
      .waitFor({ timeout: STEP_MS })
      .catch(async (e) => {
        throw new Error(`${e.message}; the dialog shows ${await launch.innerText()}`);
      });
    assert.equal(await launch.locator(".dev-failure").count(), 0);
    assert.equal(await launch.getByLabel("Requirement").inputValue(), "Let the customer pay by card.");
    await branch.fill(` ${proposed}-card `);
    await launchButton.click();
    await launch.waitFor({ state: "detached", timeout: 60_000 }).catch(async (e) => {
      throw new Error(`${e.message}; the dialog shows ${await launch.innerText()}`);
    });
    const devGroup = rail.locator(".rail-development", {
      has: page.getByRole("button", { name: "Actions of Checkout" }),
    });
    await devGroup.getByRole("row").nth(1).waitFor({ timeout: STEP_MS });
    assert.equal(await devGroup.getByRole("row").count(), 2);
    const launched = (await developments())[0];
    assert.equal(launched.roots.length, 2);
    assert.ok(
      launched.roots.some((r) => r.branch === `${proposed}-card`),
      JSON.stringify(launched.roots),
    );
    const instructions = (await calls()).find((argv) => argv[0] === "launch-instructions");
    assert.ok(instructions, JSON.stringify(await calls()));
    assert.equal(instructions[instructions.indexOf("--review-rounds") + 1], "7");

    await actions.click();
    await page.getByRole("menuitem", { name: "Retire Checkout…" }).click();
    const retire = page.getByRole("alertdialog", { name: "Retire Development" });
    await retire
      .getByText("Its worktrees, its branches and its role threads will be removed.")
      .waitFor({ timeout: STEP_MS });
    await retire.getByRole("button", { name: "Retire", exact: true }).click();
    await page.waitForFunction(() => window.__deleteFinished.length > 0, null, { timeout: 60_000 });
    const [finished] = await page.evaluate(() => window.__deleteFinished);
    assert.equal(finished.id, launched.id);
    assert.equal(finished.ok, true, JSON.stringify(finished));
    assert.equal(finished.threadIds.length, 2);
    await actions.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await rail.getByRole("row").count(), 0);
    assert.deepEqual(await developments(), []);
    for (const root of launched.roots) assert.equal(existsSync(root.worktree), false, root.worktree);
  });

  it("a task's Do whose launch fails shows the error and leaves no development behind", async () => {
    await writeFile(join(bin, "fail-launch"), "");
    await page.evaluate(
      (root) =>
        window.__ipc.invoke("task_add", {
          text: "Fix the totals",
          description: "They are off by one cent.",
          project: root,
        }),
      project,
    );
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "Application Tasks" }).click();
    const panel = page.getByRole("complementary", { name: "Application Tasks" });
    const doIt = panel.getByRole("button", { name: "Do Fix the totals", exact: true });
    await doIt.waitFor({ timeout: STEP_MS });
    await doIt.click();
    const dialog = page.getByRole("dialog", { name: "Do Fix the totals" });
    await dialog.waitFor({ timeout: STEP_MS });
    assert.equal(await dialog.getByLabel("Requirement").inputValue(), "They are off by one cent.");
    assert.equal(await dialog.getByRole("radio", { name: "Implementer" }).isChecked(), true);
    assert.equal(await dialog.getByRole("radio", { name: /^devops — / }).isDisabled(), true);
    const select = dialog.getByLabel("Profile of Implementer");
    if ((await select.inputValue()) === "") await select.selectOption("standin");
    // The governed repositories come from the governance model of the project's root.
    const implementing = dialog.getByLabel("Implementing repository");
    await implementing.waitFor({ timeout: STEP_MS });
    assert.deepEqual(await implementing.locator("option:not([disabled])").allTextContents(), ["app"]);
    assert.deepEqual(await implementing.locator("option[disabled]").allTextContents(), [
      "Choose a repository…",
      "web — not on disk",
    ]);
    await implementing.selectOption("app");
    assert.ok(
      (await calls()).some((c) => c[0] === "model" && c.includes(project)),
      "the model was asked of the project's root",
    );
    await dialog.getByRole("button", { name: "Launch", exact: true }).click();
    await dialog.getByText("plan refused on purpose", { exact: false }).waitFor({ timeout: STEP_MS });
    // The form stays for another try, and the development made for the task is gone again.
    assert.equal(await dialog.getByLabel("Requirement").inputValue(), "They are off by one cent.");
    assert.deepEqual(await developments(), []);
    const records = await readdir(join(server.quorrel, "developments")).catch(() => []);
    assert.deepEqual(records, []);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  it("wraps a loose thread into a development of its own, in a role the thread did not have", async () => {
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.getByRole("button", { name: "New thread" }).click();
    const create = page.getByRole("dialog", { name: "New Thread" });
    await create.getByLabel("Name").fill("Card form");
    await create.getByLabel("Agent").selectOption("standin");
    await create.getByRole("radio").first().check();
    await create.getByRole("button", { name: "Create Thread" }).click();
    const row = rail.getByRole("row", { name: "Card form" });
    await row.waitFor({ timeout: STEP_MS });

    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Wrap in a Development…" }).click();
    const wrap = page.getByRole("dialog", { name: "Wrap Card form in a Development" });
    await wrap.getByText("A thread cannot be taken out of its development afterwards.").waitFor();
    const accept = wrap.getByRole("button", { name: "Wrap", exact: true });
    assert.equal(await accept.isDisabled(), true);
    const roles = await wrap.getByLabel("Role in the development").locator("option:not([disabled])").allTextContents();
    assert.deepEqual(roles, ["implementer", "writer", "reviewer"]);
    await wrap.getByLabel("Role in the development").selectOption("writer");
    await accept.click();
    await wrap.waitFor({ state: "detached", timeout: STEP_MS });
    await rail
      .locator(".rail-development", { has: page.getByRole("row", { name: "Card form" }) })
      .waitFor({ timeout: STEP_MS });
    const [wrapped] = await developments();
    assert.deepEqual(
      wrapped.threads.map((t) => t.role),
      ["writer"],
    );
    // A thread of a development is not offered the wrap again, and reaches its development's pieces.
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: `Pieces of ${wrapped.name}` }).waitFor();
    assert.equal(await page.getByRole("menuitem", { name: "Wrap in a Development…" }).count(), 0);
    await page.keyboard.press("Escape");
  });
});
