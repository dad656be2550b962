// Importing a governance repository from the welcome screen's Open: a stand-in `quorrel` reports what
// the repository owes; a dirty one that owes steps cannot be confirmed, a clean one creates its
// project, and locating a missing repository in the project's own folder is refused without a call.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { attachIpc, openWindow, serverForFile, startBrowser } from "./harness.mjs";
import { git, makeRepository } from "./fixtures.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";

const SHOTS = process.env.TARNWICK_SHOTS || join(dirname(fileURLToPath(import.meta.url)), "shots");
const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-import-"));
const bin = join(work, "bin");
await mkdir(bin, { recursive: true });
// `upgrade` owes one step while OWES is in the folder and reads the tree from git; `model` names the
// project "ledger" and declares a repository that is not on disk.
await writeStandIn(
  bin,
  "quorrel",
  String.raw`#!/usr/bin/perl
use strict;
use warnings;
use JSON::PP;
if (@ARGV && $ARGV[0] eq "--version") { print "0.25.0\n"; exit 0; }
my $cmd = shift @ARGV // "";
my %opt;
while (@ARGV) { my $k = shift @ARGV; if ($k eq "--json" || $k eq "--write" || $k eq "--yes") { next; } $opt{$k} = shift @ARGV; }
my $dir = $opt{"-d"} // ""; $dir =~ s{/+$}{};
exit 3 unless -e "$dir/GOVERNANCE";
my $json = JSON::PP->new->canonical;
my $t = JSON::PP::true; my $f = JSON::PP::false;
if ($cmd eq "upgrade") {
  my @entries = map { substr($_, 3) } grep { length } split /\n/, qx(git -C "$dir" status --porcelain);
  my $owes = -e "$dir/OWES";
  print $json->encode({ projection => "upgrade/1", from => "0.20.0", stamped => $t, to => "0.25.0", behind => ($owes ? $t : $f),
    steps => ($owes ? [{ to => "0.25.0", title => "Tasks move to features", adr => ["ADR-7"], changes => [{ file => "tasks.yaml", what => "moved" }] }] : []),
    regenerate => [], tree => { git => $t, dirty => (@entries ? $t : $f), entries => \@entries } });
  exit 0;
}
if ($cmd eq "model") {
  print $json->encode({ projection => 1, root => $dir, engine => "0.25.0", project => { name => "ledger", title => "Ledger", version => "1", status => "active" },
    repositories => [{ id => "gov", role => "governance", path => ".", exists => $t, isGit => $t },
                     { id => "api", role => "governed", path => "../api", exists => $f, isGit => $f, remote => "" }],
    features => [], problems => [] });
  exit 0;
}
exit 2;
`,
);
process.env.PATH = `${bin}:${process.env.PATH}`;

const { server, it } = await serverForFile({ testTimeoutMs: 90_000 });
const STEP_MS = 30_000;

describe("importing a governance repository", () => {
  let browser;
  let page;
  const repo = join(work, "ledger-engineering");
  const picked = { folder: repo };
  const checks = [];

  before(async () => {
    browser = await startBrowser();
    await makeRepository(repo, { files: { GOVERNANCE: "ledger\n", OWES: "\n" } });
    await writeFile(join(repo, "scratch.md"), "not committed\n");
    ({ page } = await openWindow(browser.context, server.url));
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "import_folder_check") checks.push(body.args);
      if (body?.cmd === "pick_folder")
        await route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ path: picked.folder }),
        });
      else await route.continue();
    });
    await attachIpc(page);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    await rm(work, { recursive: true, force: true });
  });

  const dialog = () => page.getByRole("dialog", { name: "Import a quorrel Project" });

  it("cannot confirm a dirty repository that owes steps", async () => {
    await page.getByRole("button", { name: "Open", exact: true }).click({ timeout: STEP_MS });
    await dialog().getByText("To 0.25.0: Tasks move to features").waitFor({ timeout: STEP_MS });
    await dialog().getByText("The repository has uncommitted changes", { exact: false }).waitFor();
    await dialog().getByText("scratch.md").waitFor();
    await page.screenshot({ path: join(SHOTS, "governance-import-dirty.png") });
    assert.equal(
      await dialog()
        .getByRole("button", { name: /ledger/ })
        .count(),
      0,
    );
    await dialog().getByRole("button", { name: "Cancel" }).click();
    await dialog().waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("creates the project and refuses its own folder for a missing repository without asking", async () => {
    await rm(join(repo, "scratch.md"));
    git(repo, "rm", "-q", "OWES");
    git(repo, "commit", "-q", "-m", "nothing owed");
    await page.getByRole("button", { name: "Open", exact: true }).click({ timeout: STEP_MS });
    await dialog().getByText("It owes no migration steps.").waitFor({ timeout: STEP_MS });
    await dialog().getByRole("button", { name: "Create ledger" }).click();
    await dialog().getByText("The project ledger was created.").waitFor({ timeout: STEP_MS });
    await dialog()
      .getByText(/^Expected at .*api/)
      .waitFor();
    assert.equal(await dialog().getByRole("button", { name: "Add the 0 Checked" }).isDisabled(), true);

    picked.folder = `${repo}/`;
    await dialog().getByRole("button", { name: "Locate…" }).click();
    await dialog().getByText(`${repo}/ is the folder of ledger itself.`).waitFor({ timeout: STEP_MS });
    assert.deepEqual(checks, []);
    await page.screenshot({ path: join(SHOTS, "governance-import-offer.png") });
  });
});
