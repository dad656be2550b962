// The Commit window's changes view as a person uses it on a real repository: a burst of status
// events reads the status once; a changelist made and a file moved to it survive a reload; a
// rollback asks before it restores the file; "Add to .gitignore" writes the pattern.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  attachIpc,
  emitAndSettle,
  openWindow,
  serverForFile,
  startBrowser,
  startServer,
  until,
} from "./harness.mjs";
import { gitAt, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
after(() => server.stop());
const STEP_MS = 20_000;
// The page's wait after a change event before it reads the status again.
const CHANGED_DELAY_MS = 200;
const DATE = "2024-03-01T12:00:00Z";

const git = gitAt(DATE);

describe("local changes view", () => {
  let browser;
  let page;
  let work;
  let repo;
  // Every command the page sends, by name, and the calls not answered yet.
  let calls = [];
  const waiting = new Set();

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcs-changes-"));
    const project = join(work, "shop");
    const files = Object.fromEntries(["a.txt", "b.txt", "c.txt"].map((name) => [name, `${name} first\n`]));
    [repo] = await makeProject(project, { id: "e2e-vcs-changes", name: "Shop", externals: ["app"], files, run: git });
    await writeFile(join(repo, "a.txt"), "a.txt changed\n");
    await writeFile(join(repo, "b.txt"), "b.txt changed\n");
    await writeFile(join(repo, "c.txt"), "c.txt scribbled\n");
    await writeFile(join(repo, "build.log"), "noise\n");

    ({ page } = await openWindow(browser.context, server.url));
    // The page's clock runs as ever until a case stops it: the refreshes' timers are all its own.
    await page.clock.install();
    page.on("request", (request) => {
      if (!request.url().includes("/__ipc/invoke")) return;
      waiting.add(request);
      try {
        const body = request.postDataJSON();
        if (body?.cmd) calls.push(body.cmd);
      } catch {
        // Not a command call.
      }
    });
    page.on("requestfinished", (request) => waiting.delete(request));
    page.on("requestfailed", (request) => waiting.delete(request));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const commitWindow = () => page.getByRole("complementary", { name: "Commit" });
  const tree = () => commitWindow().getByRole("tree", { name: "Local changes" });
  const row = (name) =>
    tree()
      .getByRole("treeitem")
      .filter({ hasText: new RegExp(`^${name.replace(/\./g, "\\.")}`) });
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
    // The page's time stands still: a refresh the watcher's events ask for waits for the test to
    // move the clock on, and the one on its way is answered first.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
    try {
      await until(async () => waiting.size === 0, "the opening's calls answered", STEP_MS);
      // The page has all ten before its time moves on: each puts the refresh off again.
      await emitAndSettle(
        page,
        Array.from({ length: 10 }, () => ["vcs_changed", {}]),
      );
      calls = [];
      await page.clock.runFor(CHANGED_DELAY_MS - 1);
      assert.ok(!calls.includes("vcs_status"), `refreshed before its delay: ${calls.join(" ")}`);
      await page.clock.runFor(1);
      await until(
        async () => calls.includes("vcs_status") && waiting.size === 0,
        "the refresh answered",
        STEP_MS,
        async () => calls.join(" "),
      );
      assert.equal(calls.filter((c) => c === "vcs_status").length, 1, calls.join(" "));
    } finally {
      await page.clock.resume();
    }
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
      (want) =>
        [...document.querySelectorAll(".vcs-changes-tree .tk-tree-label")].map((e) => e.textContent).join("|") === want,
      expected.join("|"),
      { timeout: STEP_MS },
    );

    await page.reload();
    await attachIpc(page);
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
    await dialog
      .getByText("1 of 1 file will be reverted to their last committed state. Uncommitted changes are lost.")
      .waitFor();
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

  it("includes a changelist's files with its box, stages from the menu and opens diff and history tabs", async () => {
    const featureBox = row("Feature").getByRole("checkbox", { name: "Include" });
    await featureBox.click();
    assert.equal(await row("b.txt").getByRole("checkbox", { name: "Include" }).isChecked(), true);
    // Space on the selected file takes it out again.
    await row("b.txt").click();
    await page.keyboard.press(" ");
    assert.equal(await row("b.txt").getByRole("checkbox", { name: "Include" }).isChecked(), false);

    await row("a.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Stage", exact: true }).click();
    await page.waitForFunction(() => true);
    await until(() => git(repo, "diff", "--cached", "--name-only").trim() === "a.txt", "a.txt staged alone");

    await row("a.txt").dblclick();
    const gitWindow = page.getByRole("region", { name: "Git" });
    await gitWindow.getByRole("tab", { name: "a.txt" }).waitFor({ timeout: STEP_MS });
    await row("b.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Show History" }).click();
    await gitWindow.getByRole("tab", { name: "History: b.txt" }).waitFor({ timeout: STEP_MS });
    assert.equal(await gitWindow.getByRole("tab", { name: "History: b.txt" }).getAttribute("aria-selected"), "true");
  });

  it("shows the Git commands in the console, which Clear All empties", async () => {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Show Git Log" }).click();
    await page.getByRole("region", { name: "Git" }).getByRole("tab", { name: "Console" }).click();
    const log = page.getByRole("log", { name: "Git console" });
    await log.getByText("Rollback Changes").waitFor({ timeout: STEP_MS });
    await log.getByText("Rolled back 1 file").waitFor();
    await page.getByRole("button", { name: "Clear All" }).click();
    await page.getByText("Git commands run by the IDE appear here.").waitFor();
  });

  it("shows a repository whose status fails with its error, not as having no changes", async () => {
    await writeFile(join(repo, ".git", "index"), "not an index");
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    // Its only repository failed: the refresh fails, keeps what it showed and says why.
    await commitWindow()
      .getByText(/index file smaller than expected/)
      .waitFor({ timeout: STEP_MS });
    assert.equal(await commitWindow().getByText("No local changes").count(), 0);
  });
});

describe("local changes over two repositories", () => {
  let own;
  let browser;
  let page;
  let work;

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcs-two-"));
    const project = join(work, "pair");
    const files = (name) => ({ [`${name}.txt`]: "first\n" });
    for (const repo of await makeProject(project, {
      id: "e2e-vcs-two",
      name: "Pair",
      externals: ["app", "lib"],
      files,
      run: git,
    }))
      await writeFile(join(repo, `${basename(repo)}.txt`), "changed\n");
    // The library's status cannot be read.
    await writeFile(join(project, "lib", ".git", "index"), "not an index");
    // A program of its own, whose window starts on the welcome screen.
    own = await startServer();
    ({ page } = await openWindow(browser.context, own.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await own?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("lists the readable repository's changes and the other one's error", async () => {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Commit…" }).click();
    const commit = page.getByRole("complementary", { name: "Commit" });
    await commit
      .getByRole("treeitem")
      .filter({ hasText: /^app\.txt/ })
      .waitFor({ timeout: STEP_MS });
    await commit.getByText(/The status of .*lib could not be read: .*index file/).waitFor({ timeout: STEP_MS });
    // Two repositories: the changes are grouped under the repository they belong to.
    assert.deepEqual(await commit.locator(".tk-tree-label").allTextContents(), ["Changes", "app", "app.txt"]);
  });
});
