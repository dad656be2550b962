// Branches as a person works with them from the title bar's branch widget and the log: the popup's
// search, a checkout refused for local changes and done by Smart Checkout with the changes kept, a
// new branch from a tag and one from a commit in the log, and a deleted branch with unmerged commits
// restored from its notice.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answerFolderPicker, openWindow, serverForFile, startBrowser, until } from "./harness.mjs";
import { gitAt, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const DATE = "2024-03-01T12:00:00+00:00";

const git = gitAt(DATE);

const LINES = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`);
const lines = (edit = {}) => `${LINES.map((l, i) => edit[i] ?? l).join("\n")}\n`;

describe("branches", () => {
  let browser;
  let page;
  let work;
  let app;
  let firstCommit;
  const calls = [];

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-branches-"));
    const origin = join(work, "origin.git");
    const project = join(work, "shop");
    [app] = await makeProject(project, {
      id: "e2e-branches",
      name: "Shop",
      externals: ["app"],
      files: { "notes.txt": lines() },
      run: git,
    });
    git(work, "init", "-q", "--bare", "-b", "main", origin);
    firstCommit = git(app, "rev-parse", "HEAD").trim();
    await writeFile(join(app, "README.md"), "shop\n");
    git(app, "add", "README.md");
    git(app, "commit", "-q", "-m", "second");
    // "other" changes the first line of notes.txt; "spike" has a commit no other branch has.
    git(app, "branch", "other", firstCommit);
    git(app, "checkout", "-q", "other");
    await writeFile(join(app, "notes.txt"), lines({ 0: "LINE ONE" }));
    git(app, "commit", "-q", "-am", "other's change");
    git(app, "checkout", "-q", "-b", "spike", "main");
    await writeFile(join(app, "spike.txt"), "spike\n");
    git(app, "add", "spike.txt");
    git(app, "commit", "-q", "-m", "spike work");
    git(app, "checkout", "-q", "main");
    git(app, "tag", "v1", firstCommit);
    git(app, "remote", "add", "origin", origin);
    git(app, "push", "-q", "origin", "main", "other");
    git(app, "fetch", "-q", "origin");
    git(app, "branch", "-q", "--set-upstream-to=origin/main", "main");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (typeof body?.cmd === "string" && /^vcs_(checkout|create_branch|delete_branch|restore_branch)$/.test(body.cmd))
        calls.push({ cmd: body.cmd, args: body.args ?? body });
      await route.fallback();
    });
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const widget = () => page.locator(".frame-toolbar--left [data-entry='vcs.branch']");
  const popup = () => page.getByRole("dialog", { name: "Git Branches" });
  const options = () => popup().getByRole("listbox").getByRole("option");
  const head = () => git(app, "rev-parse", "--abbrev-ref", "HEAD").trim();
  const nudge = () => page.evaluate(() => window.__ipc?.emit?.("vcs_changed", {}));
  const openPopup = async () => {
    await widget().click();
    await popup().waitFor({ timeout: STEP_MS });
  };
  const search = (q) => popup().getByRole("searchbox", { name: "Search branches and actions" }).fill(q);

  it("searches the popup and checks a branch out over local changes with Smart Checkout", async () => {
    await widget().filter({ hasText: "main" }).waitFor({ timeout: STEP_MS });
    // A local change to the last line of the file "other" changes at its first.
    await writeFile(join(app, "notes.txt"), lines({ 11: "my local line" }));
    await nudge();

    await openPopup();
    await options().filter({ hasText: "Local Branches in app" }).waitFor({ timeout: STEP_MS });
    await popup().getByRole("option", { name: "spike", exact: true }).waitFor();
    await search("oth");
    await popup().getByRole("option", { name: "other", exact: true }).waitFor({ timeout: STEP_MS });
    await popup().getByRole("option", { name: "spike", exact: true }).waitFor({ state: "detached" });
    assert.equal(await popup().getByRole("option", { name: "main", exact: true }).count(), 0);
    assert.equal(
      await popup().getByRole("option", { name: "origin/other", exact: true }).count(),
      1,
      "the remote branch matches too",
    );
    // The match is highlighted.
    assert.equal(
      await popup().getByRole("option", { name: "other", exact: true }).locator("mark").textContent(),
      "oth",
    );

    await popup().getByRole("option", { name: "other", exact: true }).click();
    await page.getByRole("menuitem", { name: "Checkout", exact: true }).click();
    await popup().waitFor({ state: "detached" });
    const problem = page.getByRole("dialog", { name: "Git Checkout Problem" });
    await problem.waitFor({ timeout: STEP_MS });
    await problem.getByText("notes.txt").waitFor();
    assert.equal(head(), "main");
    await problem.getByRole("button", { name: "Smart Checkout" }).click();

    // The operation is over when the window says so: the stash is back in the work tree by then.
    await page.locator("[data-status-message]", { hasText: "Checked out other" }).waitFor({ timeout: STEP_MS });
    assert.equal(head(), "other");
    assert.equal(readFileSync(join(app, "notes.txt"), "utf8"), lines({ 0: "LINE ONE", 11: "my local line" }));
    const checkouts = calls.filter((c) => c.cmd === "vcs_checkout").map((c) => [c.args.branch, c.args.options.mode]);
    assert.deepEqual(checkouts, [
      ["other", "normal"],
      ["other", "smart"],
    ]);
    await widget().filter({ hasText: "other" }).waitFor({ timeout: STEP_MS });
    // The stash that carried the changes is gone again.
    assert.equal(git(app, "stash", "list").trim(), "");
  });

  it("creates a branch from a tagged commit in the log's branches pane", async () => {
    git(app, "checkout", "-q", "--", "notes.txt");
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Log" }).click();
    const tree = page.getByRole("tree", { name: "Branches" });
    await tree.waitFor({ timeout: STEP_MS });
    // A scroll of the log while it loads would close a menu opened before.
    await page
      .getByRole("grid", { name: "Commits" })
      .locator("[role=row] .vcs-log-subject", { hasText: /^first$/ })
      .waitFor({ timeout: STEP_MS });
    // The tree's own scroll closes its menu: the tag is brought into view before the click.
    const tag = tree.getByRole("treeitem", { name: "v1", exact: true });
    await tag.scrollIntoViewIfNeeded({ timeout: STEP_MS });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await tag.click({ button: "right" });
    await page.getByRole("menuitem", { name: "New Branch from 'v1'…" }).click();
    const dialog = page.getByRole("dialog", { name: "Create New Branch from v1" });
    await dialog.waitFor({ timeout: STEP_MS });
    const name = dialog.getByLabel("New branch name:");
    await name.fill("main");
    await dialog.getByText("Branch 'main' already exists").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Create" }).isDisabled(), true);
    await name.fill("bad..name");
    await dialog.getByText("Invalid branch name").waitFor();
    await name.fill("from-first");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await until(() => head() === "from-first", "the new branch was not checked out");
    assert.equal(git(app, "rev-parse", "HEAD").trim(), firstCommit);
    const created = calls.find((c) => c.cmd === "vcs_create_branch");
    assert.deepEqual([created.args.name, created.args.start, created.args.checkout], ["from-first", "v1", true]);
  });

  it("creates a branch from a commit through the log's commit menu", async () => {
    const start = git(app, "rev-parse", "main").trim();
    const grid = page.getByRole("grid", { name: "Commits" });
    const subject = (text) => grid.locator("[role=row]", { has: page.locator(".vcs-log-subject", { hasText: text }) });
    // The log follows the checked-out branch (after the repository's change reaches the page, which a
    // loaded two-core machine can take long over); the branches pane shows main's commits instead.
    await subject(/^other's change$/).waitFor({ state: "detached", timeout: 3 * STEP_MS });
    await page
      .getByRole("tree", { name: "Branches" })
      .getByRole("treeitem", { name: "main", exact: true })
      .first()
      .dblclick();
    const commit = subject(/^second$/);
    await commit.waitFor({ timeout: STEP_MS });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await commit.click({ button: "right" });
    await page.getByRole("menuitem", { name: "New Branch…", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: new RegExp(`^Create New Branch from ${start.slice(0, 7)}`) });
    await dialog.waitFor({ timeout: STEP_MS });
    await dialog.getByLabel("New branch name:").fill("from-second");
    // Created beside the current branch, which stays checked out.
    await dialog.getByRole("checkbox", { name: "Checkout branch" }).uncheck();
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await until(() => git(app, "branch", "--list", "from-second").trim() !== "", "the branch was not created");
    assert.equal(git(app, "rev-parse", "from-second").trim(), start);
    assert.equal(head(), "from-first");
    const created = calls.filter((c) => c.cmd === "vcs_create_branch").at(-1);
    assert.deepEqual([created.args.name, created.args.start, created.args.checkout], ["from-second", start, false]);
  });

  it("deletes a branch with unmerged commits and restores it from the notice", async () => {
    const tip = git(app, "rev-parse", "spike").trim();
    await openPopup();
    await search("spike");
    await popup().getByRole("option", { name: "spike", exact: true }).click({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
    // The notice is in the Notifications window, opened from its stripe button.
    const showNotices = page.locator("[data-tool-window-button=notifications]");
    if ((await showNotices.getAttribute("aria-pressed")) !== "true") await showNotices.click();
    const notice = page
      .getByRole("region", { name: "Notifications" })
      .getByRole("status", { name: "Deleted branch spike" });
    await notice.waitFor({ timeout: STEP_MS });
    await notice.getByText("Unmerged commits were discarded").waitFor();
    assert.equal(git(app, "branch", "--list", "spike").trim(), "");

    // View Commits compares HEAD with the deleted tip.
    await notice.getByRole("button", { name: "View Commits" }).click();
    const comparison = page.getByRole("dialog", { name: new RegExp(`^Changes between HEAD and ${tip.slice(0, 8)}`) });
    await comparison.waitFor({ timeout: STEP_MS });
    await comparison.getByText("spike.txt").first().waitFor({ timeout: STEP_MS });
    await comparison.getByRole("button", { name: "Close", exact: true }).click();

    await notice.getByRole("button", { name: "Restore" }).click();
    await notice.waitFor({ state: "detached", timeout: STEP_MS });
    await until(() => git(app, "branch", "--list", "spike").trim() !== "", "the branch was not restored");
    assert.equal(git(app, "rev-parse", "spike").trim(), tip);
    const restore = calls.find((c) => c.cmd === "vcs_restore_branch");
    assert.equal(restore.args.deleted.tip, tip);
    assert.equal(restore.args.deleted.unmerged, true);
  });

  it("merges a branch into the current one from its menu", async () => {
    await openPopup();
    await search("spike");
    await popup().getByRole("option", { name: "spike", exact: true }).click({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Merge 'spike' into 'from-first'" }).click();
    // from-first is behind spike: the merge fast-forwards it.
    const tip = git(app, "rev-parse", "spike").trim();
    await until(() => git(app, "rev-parse", "HEAD").trim() === tip, "the branch was not merged");
    assert.equal(readFileSync(join(app, "spike.txt"), "utf8"), "spike\n");
    assert.equal(head(), "from-first");
  });

  it("checks out a typed revision detached, refusing one that starts with a dash", async () => {
    await openPopup();
    await popup().getByRole("option", { name: "Checkout Tag or Revision…" }).click();
    const dialog = page.getByRole("dialog", { name: "Checkout Tag or Revision" });
    await dialog.waitFor({ timeout: STEP_MS });
    const field = dialog.getByLabel("Branch, tag or commit:");
    const before = calls.filter((c) => c.cmd === "vcs_checkout").length;
    await field.fill("--orphan=x");
    await dialog.getByText('A revision cannot start with "-": --orphan=x').waitFor();
    await field.press("Enter");
    assert.equal(await dialog.getByRole("button", { name: "Checkout" }).isDisabled(), true);
    assert.equal(
      calls.filter((c) => c.cmd === "vcs_checkout").length,
      before,
      "a dashed revision reached the back end",
    );

    await field.fill("v1");
    await dialog.getByRole("button", { name: "Checkout" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await until(() => head() === "HEAD", "the revision was not checked out detached");
    assert.equal(git(app, "rev-parse", "HEAD").trim(), firstCommit);
    await widget()
      .filter({ hasText: firstCommit.slice(0, 8) })
      .waitFor({ timeout: STEP_MS });
  });
});
