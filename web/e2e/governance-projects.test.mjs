// A project's life in the window as a person meets it: File › Close Project asks first; in the only
// window it then asks to close the application, beside another window it closes this one with its
// project. A project made in a window with no project is offered the threads that belong to no
// project, and takes those left checked. A stand-in `quorrel` lays out the new project.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, pageCall, serverForFile, startBrowser, until } from "./harness.mjs";
import { installQuietAgent, makeProject, makeRepository } from "./fixtures.mjs";

const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-gov-projects-"));
const bin = join(work, "bin");
await mkdir(bin, { recursive: true });
// `init` lays out <root>/<name>-engineering under git; `model` names the project after it.
await writeFile(
  join(bin, "quorrel"),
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
  system("git", "-C", $gov, "init", "-q", "-b", "main") == 0 or die;
  system("git", "-C", $gov, "add", ".") == 0 or die;
  system("git", "-C", $gov, "-c", "user.name=E2E", "-c", "user.email=e2e\@example.invalid", "commit", "-q", "-m", "init") == 0 or die;
  exit 0;
}
if ($cmd eq "model") {
  exit 3 unless -e "$dir/GOVERNANCE";
  my $name = basename($dir); $name =~ s/-engineering$//;
  print JSON::PP->new->canonical->encode({ projection => 1, root => $dir, engine => "0.25.0",
    project => { name => $name, title => $name, version => "1", status => "draft" },
    repositories => [{ id => "gov", name => $name, role => "governance", path => $dir, exists => JSON::PP::true, isGit => JSON::PP::true }],
    features => [], problems => [] });
  exit 0;
}
exit 2;
`,
);
await chmod(join(bin, "quorrel"), 0o755);
process.env.PATH = `${bin}:${process.env.PATH}`;

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 30_000 };

describe("projects in the window", () => {
  let browser;
  let page;
  const call = (cmd, args) => pageCall(page)(cmd, args);
  const shop = () => call("projects_list").then((list) => list.find((p) => p.id === "e2e-gov-shop"));
  const fileMenu = async () => {
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
  };

  before(async () => {
    browser = await startBrowser();
    await installQuietAgent(server, work);
    await makeProject(join(work, "shop"), {
      id: "e2e-gov-shop",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "x\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await call("project_open", { root: join(work, "shop") });
    await page.reload();
    await attachIpc(page);
    await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  it("asks before closing, and in the only window asks to close the application", async () => {
    await fileMenu();
    await page.getByRole("menuitem", { name: "Close Project Shop" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Close Shop?" });
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached", timeout: WAIT.timeout });
    assert.equal((await shop()).open, true);

    await fileMenu();
    await page.getByRole("menuitem", { name: "Close Project Shop" }).click();
    await confirm.getByRole("button", { name: "Close Project" }).click();
    const quit = page.getByRole("alertdialog", { name: "Close application?" });
    await quit.waitFor(WAIT);
    await quit.getByRole("button", { name: "Cancel" }).click();
    await quit.waitFor({ state: "detached", timeout: WAIT.timeout });
    assert.equal((await shop()).open, true);
  });

  it("beside another window, closes this window with its project", async () => {
    // An empty window besides this one, as File › New Window makes it.
    await call("window_new");
    const other = "project-1";
    const { page: second } = await openWindow(browser.context, `${server.url}&label=${other}`);
    assert.equal((await pageCall(second)("window_context")).windows, 2);
    await fileMenu();
    await page.getByRole("menuitem", { name: "Close Project Shop" }).click();
    await page.getByRole("alertdialog", { name: "Close Shop?" }).getByRole("button", { name: "Close Project" }).click();
    const listed = () => pageCall(second)("projects_list").then((l) => l.find((p) => p.id === "e2e-gov-shop"));
    await until(async () => (await listed())?.open !== true, "the project to close");
    await until(async () => (await pageCall(second)("window_context")).windows === 1, "this window to close");
    // The remaining window takes the next tests.
    await second.close();
    page = (await openWindow(browser.context, `${server.url}&label=${other}`)).page;
  });

  it("offers the threads of no project to a project made in a window that has none", async () => {
    // The window left from the test before has no project.
    const repo = await makeRepository(join(work, "loose"), { files: { "README.md": "loose\n" } });
    const loose = async (name) =>
      call("thread_create", {
        name,
        description: "",
        agentProfileId: "quiet",
        repos: [{ repo, role: "governed" }],
        projectId: null,
        branch: null,
      });
    const one = await loose("Loose One");
    const two = await loose("Loose Two");
    const folder = join(work, "market");
    await mkdir(folder, { recursive: true });
    await writeFile(join(work, "requirements.md"), "# A market\n");
    const answers = { pick_folder: folder, pick_file_path: join(work, "requirements.md") };
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd in answers)
        await route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ path: answers[body.cmd] }),
        });
      else await route.continue();
    });
    await page.reload();
    await attachIpc(page);

    // With threads shown the window has no welcome screen: File › New › New Project….
    await fileMenu();
    await page.getByRole("menuitem", { name: "New", exact: true }).click();
    await page.getByRole("menuitem", { name: "New Project…" }).click();
    const create = page.getByRole("dialog", { name: "New Project" });
    await create.getByRole("group", { name: "Main folder" }).getByRole("button").click();
    await create.getByRole("group", { name: "Foundational document" }).getByRole("button").click();
    await create.getByRole("button", { name: "Create the Project Here" }).click();

    const offer = page.getByRole("dialog", { name: "Bring Threads into market" });
    await offer.getByText("2 threads belong to no project.", { exact: false }).waitFor(WAIT);
    await offer.getByRole("checkbox", { name: /^Loose Two/ }).uncheck();
    await offer.getByRole("button", { name: "Bring In 1" }).click();
    await offer.waitFor({ state: "detached", timeout: WAIT.timeout });
    const market = (await call("projects_list")).find((p) => p.name === "market");
    assert.ok(market.threadIds.includes(one.id), JSON.stringify(market));
    assert.ok(!market.threadIds.includes(two.id), JSON.stringify(market));
    // The new project opened in a window of its own, which now holds the thread brought in.
    const rail = page.getByRole("complementary", { name: "Threads" });
    await rail.getByRole("row", { name: /Loose One/ }).waitFor({ state: "detached", timeout: WAIT.timeout });
    await rail.getByRole("row", { name: /Loose Two/ }).waitFor(WAIT);
  });
});
