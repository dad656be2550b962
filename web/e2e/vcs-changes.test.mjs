// The Commit window's changes view as a person uses it on a real repository: a burst of status
// events reads the status once; a changelist made and a file moved to it survive a reload; a
// rollback asks before it restores the file; "Add to .gitignore" writes the pattern.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const DATE = "2024-03-01T12:00:00Z";

function git(folder, ...args) {
  return execFileSync("git", ["-c", "user.name=E2E", "-c", "user.email=e2e@example.invalid", "-C", folder, ...args], {
    stdio: "pipe",
    encoding: "utf8",
    env: { ...process.env, GIT_AUTHOR_DATE: DATE, GIT_COMMITTER_DATE: DATE },
  });
}

async function loadIpc(page) {
  await page.evaluate(async () => {
    const href = document.querySelector('link[rel="modulepreload"][href*="/assets/ipc-"]').getAttribute("href");
    window.__ipc = await import(href);
  });
}

describe("local changes view", () => {
  let browser;
  let page;
  let work;
  let repo;
  // Every command the page sends, by name.
  let calls = [];

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcs-changes-"));
    const project = join(work, "shop");
    repo = join(project, "app");
    await mkdir(join(project, ".tarnwick"), { recursive: true });
    await writeFile(join(project, ".tarnwick", "project.json"), JSON.stringify({ id: "e2e-vcs-changes", name: "Shop", externals: [{ path: "app" }] }));
    execFileSync("git", ["init", "-q", "-b", "main", repo]);
    for (const name of ["a.txt", "b.txt", "c.txt"]) await writeFile(join(repo, name), `${name} first\n`);
    git(repo, "add", ".");
    git(repo, "commit", "-q", "-m", "first");
    await writeFile(join(repo, "a.txt"), "a.txt changed\n");
    await writeFile(join(repo, "b.txt"), "b.txt changed\n");
    await writeFile(join(repo, "c.txt"), "c.txt scribbled\n");
    await writeFile(join(repo, "build.log"), "noise\n");

    ({ page } = await openWindow(browser.context, server.url));
    page.on("request", (request) => {
      if (!request.url().includes("/__ipc/invoke")) return;
      try {
        const body = request.postDataJSON();
        if (body?.cmd) calls.push(body.cmd);
      } catch {
        // Not a command call.
      }
    });
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const commitWindow = () => page.getByRole("complementary", { name: "Commit" });
  const tree = () => commitWindow().getByRole("tree", { name: "Local changes" });
  const row = (name) => tree().getByRole("treeitem").filter({ hasText: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
  const rowTexts = () => tree().locator(".tk-tree-label").allTextContents();

  async function openCommitWindow() {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    await row("a.txt").waitFor({ timeout: STEP_MS });
  }

  it("reads the status once for ten change events in a burst", async () => {
    await openCommitWindow();
    // The groups and the window's badge: three changed files, one unversioned.
    await commitWindow().getByText("4", { exact: true }).waitFor();
    assert.deepEqual(await rowTexts(), ["Changes", "a.txt", "b.txt", "c.txt", "Unversioned Files"]);
    await page.waitForTimeout(500);
    calls = [];
    await page.evaluate(() => Promise.all(Array.from({ length: 10 }, () => window.__ipc.emit("vcs_changed", {}))));
    await page.waitForTimeout(1500);
    assert.equal(calls.filter((c) => c === "vcs_status").length, 1, calls.join(" "));
  });

  it("keeps a new changelist and the file moved to it across a reload", async () => {
    await row("Changes").click({ button: "right" });
    await page.getByRole("menuitem", { name: "New Changelist…" }).click();
    const create = page.getByRole("dialog", { name: "New Changelist" });
    // An empty name is refused in place.
    await create.getByRole("button", { name: "OK" }).click();
    await create.getByText("Name must not be empty").waitFor();
    await create.getByLabel("Name:").fill("changes");
    await create.getByText("A changelist named 'changes' already exists").waitFor();
    await create.getByLabel("Name:").fill("Feature");
    await create.getByRole("button", { name: "OK" }).click();
    await create.waitFor({ state: "detached" });
    await row("Feature").waitFor();

    await row("b.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Move to Another Changelist…" }).click();
    const move = page.getByRole("dialog", { name: "Move Changes to Another Changelist" });
    await move.getByLabel("Changelist", { exact: true }).selectOption({ label: "Feature" });
    await move.getByRole("button", { name: "OK" }).click();
    await move.waitFor({ state: "detached" });
    const expected = ["Changes", "a.txt", "c.txt", "Feature", "b.txt", "Unversioned Files"];
    await page.waitForFunction(
      (want) => [...document.querySelectorAll(".vcs-changes-tree .tk-tree-label")].map((e) => e.textContent).join("|") === want,
      expected.join("|"),
      { timeout: STEP_MS },
    );

    await page.reload();
    await page.waitForSelector("[data-tarnwick-root]");
    await loadIpc(page);
    await openCommitWindow();
    await row("Feature").waitFor({ timeout: STEP_MS });
    assert.deepEqual(await rowTexts(), expected);
    // With two lists, the file of the other list is not included by default.
    assert.equal(await row("b.txt").getByRole("checkbox", { name: "Include" }).isChecked(), false);
    assert.equal(await row("a.txt").getByRole("checkbox", { name: "Include" }).isChecked(), true);
  });

  it("asks before a rollback, then restores the file", async () => {
    await row("c.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rollback…" }).click();
    const dialog = page.getByRole("dialog", { name: "Rollback Changes" });
    await dialog.getByText("1 of 1 file will be reverted to their last committed state. Uncommitted changes are lost.").waitFor();
    // Nothing is touched while the dialog asks.
    assert.equal(await readFile(join(repo, "c.txt"), "utf8"), "c.txt scribbled\n");
    await dialog.getByRole("button", { name: "Rollback" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await row("c.txt").waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await readFile(join(repo, "c.txt"), "utf8"), "c.txt first\n");
    assert.equal(git(repo, "status", "--porcelain", "--", "c.txt"), "");
  });

  it("writes the pattern of an unversioned file to .gitignore", async () => {
    await row("Unversioned Files").dblclick();
    await row("build.log").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add to .gitignore" }).click();
    // The file leaves the list; the new .gitignore joins the unversioned files.
    await row("build.log").waitFor({ state: "detached", timeout: STEP_MS });
    await row(".gitignore").waitFor({ timeout: STEP_MS });
    assert.match(await readFile(join(repo, ".gitignore"), "utf8"), /^\/?build\.log$/m);
    assert.match(git(repo, "status", "--porcelain", "--ignored", "--", "build.log"), /^!! build\.log/);
  });
});
