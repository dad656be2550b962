// What the window says agrees with itself and with the disk, in a project made the README's way (its
// folder the repository, threads made by New Thread): a merge into main that fails after one that
// succeeded leaves one outcome on the window; a folder added in Settings › tarnwick › Project is kept
// by the dialog's OK; `appearance.zoom` edited in the global settings.toml by hand is applied once the
// settings are read again (the Settings window opened), so the window and Settings agree.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  expandSettingsNode,
  openSettingsWindow,
  openWindow,
  serverForFile,
  newThreadOnProjectFolder,
  startBrowser,
  until,
} from "./harness.mjs";
import { git, installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 150_000 });
const STEP_MS = 20_000;

describe("what the window says about a project that is its repository", () => {
  let browser;
  let page;
  let work;
  let root;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const gitMenu = () => page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ });
  const threads = () => page.evaluate(() => window.__ipc.invoke("threads_list"));
  const statusLine = () => page.locator("[data-status-message]");
  const newThread = async (name) => {
    await newThreadOnProjectFolder(page, name, { timeoutMs: STEP_MS });
    return (await threads()).find((t) => t.name === name);
  };
  // Git › Merge… of the main checkout, merging `branch`.
  const mergeIntoMain = async (branch) => {
    await until(
      async () => {
        await gitMenu().click();
        const item = page.getByRole("menuitem", { name: "Merge…", exact: true });
        if ((await item.getAttribute("aria-disabled")) === "true") {
          await page.keyboard.press("Escape");
          return false;
        }
        await item.click();
        return true;
      },
      "Git › Merge… enabled",
      STEP_MS,
    );
    const merge = page.getByRole("dialog", { name: "Merge into main" });
    await merge.getByLabel("Branch to merge:").selectOption(branch);
    await merge.getByRole("button", { name: "Merge", exact: true }).click();
  };

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-agrees-"));
    await installQuietAgent(server, work);
    root = join(work, "shop");
    await makeProject(root, {
      id: "e2e-agrees",
      name: "Shop",
      externals: ["."],
      files: { "README.md": "shop\n", "rates.txt": "one\n" },
    });
    ({ page } = await openWindow(browser.context, server.url));
    await page.setViewportSize({ width: 1280, height: 720 });
    await answerFolderPicker(page, () => root);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await rail().waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("keeps one outcome of a merge into main: the failure after a success takes its place", async () => {
    const rates = await newThread("Rates");
    const fees = await newThread("Fees");
    // Each thread's work, committed in its worktree as its console would; both touch the same line.
    for (const [thread, line] of [
      [rates, "two\n"],
      [fees, "two fees\n"],
    ]) {
      const { worktree } = thread.roots[0];
      git(worktree, "config", "user.name", "E2E");
      git(worktree, "config", "user.email", "e2e@example.invalid");
      await writeFile(join(worktree, "rates.txt"), `one\n${line}`);
      git(worktree, "commit", "-qam", `The work of ${thread.name}`);
    }
    git(root, "config", "user.name", "E2E");
    git(root, "config", "user.email", "e2e@example.invalid");

    // The main checkout as the window's scope.
    await gitMenu().click();
    await page.getByRole("menuitem", { name: "Worktrees…", exact: true }).click();
    const manager = page.getByRole("dialog", { name: "Worktrees" });
    const main = manager
      .getByRole("listbox", { name: "Worktrees" })
      .getByRole("option")
      .filter({ has: page.locator(".vcs-worktrees-mark--main") });
    await main.click();
    await manager.getByRole("button", { name: "Open in New Window" }).click();
    await page.getByText(`This window already shows ${root}`).first().waitFor({ timeout: STEP_MS });
    await page.getByRole("button", { name: "Git branch: main" }).waitFor({ timeout: STEP_MS });

    await mergeIntoMain(rates.branch);
    const merged = `Merged ${rates.branch} into main`;
    await statusLine().filter({ hasText: merged }).waitFor({ timeout: STEP_MS });
    await mergeIntoMain(fees.branch);
    const failed = `Merge ${fees.branch} into main failed`;
    await page.getByText(failed).first().waitFor({ timeout: STEP_MS });
    const conflicts = page.getByRole("dialog", { name: "Conflicts" });
    await conflicts.getByRole("button", { name: "Close", exact: true }).click();
    // The failure is the one outcome the window tells: the success is off the message line.
    await until(
      async () => (await statusLine().textContent()).includes(failed),
      "the failure on the message line",
      STEP_MS,
      () => statusLine().textContent(),
    );
    assert.equal(await page.getByText(merged).count(), 0, "the earlier success is still told");
  });

  it("resolves the conflict in the merge editor with the rail, status bar and Commit window on main throughout", async () => {
    const fees = (await threads()).find((t) => t.name === "Fees");
    const commitPanel = page.getByRole("complementary", { name: "Commit" });
    // The window is about the main checkout: no thread selected or named, its branch and its files.
    const onMain = async (when) => {
      const selected = await rail().locator('[role=row][aria-selected="true"]').count();
      assert.equal(selected, 0, `${when}: a thread selected in the rail`);
      assert.equal(await page.locator(".frame-status-thread").count(), 0, `${when}: a thread in the status bar`);
      await page.getByRole("button", { name: "Git branch: main" }).waitFor({ timeout: STEP_MS });
    };
    await gitMenu().click();
    await page.getByRole("menuitem", { name: "Resolve Conflicts…", exact: true }).click();
    const conflicts = page.getByRole("dialog", { name: "Conflicts" });
    await conflicts.getByText("rates.txt").first().waitFor({ timeout: STEP_MS });
    await conflicts.getByRole("button", { name: "Merge…" }).click();
    await conflicts.getByRole("button", { name: "Close", exact: true }).click();
    const result = page.getByRole("region", { name: "Result: rates.txt" });
    await result.waitFor({ timeout: STEP_MS });
    await page.getByRole("region", { name: "Theirs" }).getByText("two fees").waitFor({ timeout: STEP_MS });
    await onMain("the merge editor open");
    // Nothing drawn over the Result pane's first line.
    const firstLine = await result.locator(".cm-line").first().boundingBox();
    await result.locator(".cm-tk-inspections").first().waitFor({ timeout: STEP_MS });
    for (const box of await result
      .locator(".cm-tk-inspections")
      .evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()))) {
      const over =
        box.y < firstLine.y + firstLine.height &&
        firstLine.y < box.y + box.height &&
        box.x < firstLine.x + firstLine.width &&
        firstLine.x < box.x + box.width;
      assert.equal(over, false, `the box ${JSON.stringify(box)} over line 1 ${JSON.stringify(firstLine)}`);
    }
    await page
      .getByRole("toolbar", { name: "Merge actions" })
      .getByRole("button", { name: "Accept Theirs", exact: true })
      .click();
    await result.locator(".cm-content").click();
    await page.keyboard.press("Control+S");
    await until(
      async () => (await readFile(join(root, "rates.txt"), "utf8")) === "one\ntwo fees\n",
      "the resolved file saved in the main checkout",
      STEP_MS,
    );
    await onMain("the result saved");
    await gitMenu().click();
    await page.getByRole("menuitem", { name: "Resolve Conflicts…", exact: true }).click();
    await conflicts.getByRole("button", { name: "Accept Theirs", exact: true }).click();
    await conflicts.getByText("All conflicts resolved").waitFor({ timeout: STEP_MS });
    await conflicts.getByRole("button", { name: "Close", exact: true }).click();
    const message = page.getByRole("textbox", { name: "Commit message" });
    if (!(await message.isVisible()))
      await page
        .getByRole("navigation", { name: "Right tool window bar" })
        .getByRole("button", { name: "Commit" })
        .click();
    await commitPanel
      .getByRole("treeitem")
      .filter({ hasText: /^rates\.txt/ })
      .first()
      .waitFor({ timeout: STEP_MS });
    await onMain("the Commit window listing the merge");
    await message.fill(`Merge ${fees.branch}`);
    const commit = page.locator(".vcs-commit-buttons").getByRole("button", { name: "Commit", exact: true });
    await until(() => commit.isEnabled(), "Commit enabled", STEP_MS);
    await commit.click();
    await until(
      async () => git(root, "log", "-1", "--format=%P", "main").trim().split(" ").length === 2,
      "the merge committed on main",
      STEP_MS,
    );
    // The conflict is over: the tab shows the file as it now is, not the merge view's texts for a conflict.
    await result.waitFor({ state: "detached", timeout: STEP_MS });
    await page.locator(".cm-content").filter({ hasText: "two fees" }).first().waitFor({ timeout: STEP_MS });
    for (const untrue of [
      "The versions of this conflict cannot be shown",
      "No conflict markers are left. Save the file to keep the result.",
    ])
      assert.equal(await page.getByText(untrue).count(), 0, `"${untrue}" still shown`);
    await onMain("after the commit");
  });

  it("asks to delete a merged thread whose worktree holds only ignored files without telling of lost changes", async () => {
    const rates = (await threads()).find((t) => t.name === "Rates");
    const { worktree } = rates.roots[0];
    // Built output git ignores: deleted with the worktree, no change git shows.
    await writeFile(join(root, ".git", "info", "exclude"), "dist/\n");
    await mkdir(join(worktree, "dist"), { recursive: true });
    await writeFile(join(worktree, "dist", "rates.js"), "built\n");
    assert.equal(git(worktree, "status", "--porcelain").trim(), "");
    const row = rail().getByRole("row", { name: "Rates", exact: true });
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete Thread" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Confirm Deletion" });
    const told = confirm.getByRole("region", { name: "What deleting Rates would lose" });
    await told.getByText(join(worktree, "dist")).first().waitFor({ timeout: STEP_MS });
    // The thread named, and asked plainly: nothing git shows is lost.
    await told.getByText("? Its worktrees and its branch will be removed.").waitFor({ timeout: STEP_MS });
    assert.equal(await told.locator("strong", { hasText: rates.id }).getAttribute("title"), "Rates");
    assert.equal(await confirm.getByRole("button", { name: "Delete and Lose the Changes" }).count(), 0);
    await confirm.getByRole("button", { name: "Delete", exact: true }).click();
    await row.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(
      (await threads()).some((t) => t.name === "Rates"),
      false,
    );
  });

  it("keeps a folder added in Settings › Project when OK is pressed, as the page's Save does", async () => {
    const lib = join(root, "lib");
    await mkdir(lib, { recursive: true });
    await writeFile(join(lib, "README.md"), "lib\n");
    const settings = await openSettingsWindow(browser.context, page);
    await answerFolderPicker(settings, () => lib);
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    await expandSettingsNode(nav, "tarnwick");
    await nav.locator('[data-page-id="tarnwick.project"]').click();
    const form = settings.getByRole("region", { name: "Settings of Shop" });
    await form.getByRole("button", { name: "Add a Folder…" }).click();
    await form.getByText(lib, { exact: true }).waitFor({ timeout: STEP_MS });
    const closed = settings.waitForEvent("close", { timeout: STEP_MS });
    await settings.getByRole("button", { name: "OK", exact: true }).click();
    await closed;
    const stored = JSON.parse(await readFile(join(root, ".tarnwick", "project.json"), "utf8"));
    const paths = (stored.externals ?? []).map((e) => (typeof e === "string" ? e : e.path));
    assert.ok(
      paths.some((p) => p === "lib" || p === lib),
      `project.json's externals: ${JSON.stringify(stored.externals)}`,
    );
  });

  it("applies appearance.zoom edited by hand once the settings are read again", async () => {
    const zoomed = () => page.evaluate(() => document.documentElement.style.zoom || "1");
    const layer = join(server.quorrel, "ui-state", "editor", "settings.toml");
    await mkdir(join(server.quorrel, "ui-state", "editor"), { recursive: true });
    const before = await readFile(layer, "utf8").catch(() => "");
    assert.doesNotMatch(before, /zoom/);
    await writeFile(layer, `${before}\n[appearance]\nzoom = 125\n`);
    // No watcher: the Settings window's read is what finds it.
    const settings = await openSettingsWindow(browser.context, page);
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    await expandSettingsNode(nav, "Appearance & Behavior");
    await nav.getByRole("button", { name: "Appearance", exact: true }).click();
    const zoom = settings.getByLabel("Zoom");
    await until(async () => (await zoom.inputValue()) === "125", "Settings reads 125 %", STEP_MS);
    await until(async () => (await zoomed()) === "1.25", "the window at 125 %", STEP_MS, zoomed);
  });
});
