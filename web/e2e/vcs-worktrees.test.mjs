// The worktrees manager and the Git menu as a person uses them on a real repository: the menu's
// entries are enabled with a repository; Git › Worktrees… opens the "Worktrees" dialog, which lists
// the worktrees, where a thread's own cannot be removed; a worktree is added from its New Worktree…
// with the proposed branch and folder, and removed again, by force once git refuses because of its
// untracked file; the VCS Operations popup reaches the dialog too.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  chordsInForce,
  createQuietThread,
  openWindow,
  serverForFile,
  startBrowser,
} from "./harness.mjs";
import { git, installQuietAgent, makeProject } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("worktrees and the Git menu", () => {
  let browser;
  let page;
  let work;
  let app;
  let worktree;
  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-vcsworktrees-"));
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    [app] = await makeProject(project, {
      id: "e2e-vcsworktrees",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "shop\n" },
    });
    git(app, "branch", "feature/a");

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    // A thread on the repository: its worktree is the workbench's own.
    const { created, row } = await createQuietThread(
      page,
      { name: "Side Work", projectId: "e2e-vcsworktrees", repo: app },
      STEP_MS,
    );
    worktree = created.roots[0].worktree;
    await row.click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const gitMenu = () => page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ });
  const menuItem = (name) => page.getByRole("menuitem", { name, exact: true });

  it("enables the Git menu with a repository, adds a worktree and removes it, never a thread's", async () => {
    await gitMenu().click();
    // The entries follow the repository once the state is read.
    for (const name of [
      "Commit…",
      "Push…",
      "Fetch",
      "Branches…",
      "New Branch…",
      "New Worktree…",
      "Worktrees…",
      "Show Git Log",
      "VCS Operations Popup…",
    ]) {
      await page.waitForFunction(
        (label) =>
          [...document.querySelectorAll("[role=menuitem]")].some(
            (el) => el.textContent.startsWith(label) && el.getAttribute("aria-disabled") !== "true",
          ),
        name,
        { timeout: STEP_MS },
      );
    }
    // Nothing is in progress: the steps of an operation stay disabled.
    for (const name of ["Abort Merge", "Continue Rebase", "Skip Commit", "Continue Cherry-Pick"]) {
      assert.equal(await menuItem(name).getAttribute("aria-disabled"), "true", name);
    }
    await menuItem("Worktrees…").click();

    const manager = page.getByRole("dialog", { name: "Worktrees" });
    const list = manager.getByRole("listbox", { name: "Worktrees" });
    const mainRow = list.getByRole("option").filter({ hasText: app });
    const ownRow = list.getByRole("option").filter({ hasText: worktree });
    await mainRow.getByText("main", { exact: true }).first().waitFor({ timeout: STEP_MS });
    await ownRow.getByText("Owned", { exact: true }).waitFor();
    const remove = manager.getByRole("button", { name: "Remove Worktree" });
    await ownRow.click();
    assert.equal(await ownRow.getAttribute("aria-selected"), "true");
    assert.equal(await remove.isDisabled(), true, "a thread's worktree offered for removal");
    await mainRow.click();
    assert.equal(await remove.isDisabled(), true, "the main worktree offered for removal");

    // New Worktree… of the dialog proposes the branch and the folder beside the repository.
    await manager.getByRole("button", { name: "New Worktree…" }).click();
    const dialog = page.getByRole("dialog", { name: "New Worktree" });
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.getByText("Choose what to check out").waitFor({ timeout: STEP_MS });
    await dialog.getByRole("combobox", { name: "Branch to check out" }).selectOption("feature/a");
    assert.equal(await dialog.getByLabel("New branch name").inputValue(), "feature/a-wt");
    const folder = join(dirname(worktree), `${basename(worktree)}-feature-a-wt`);
    assert.equal(await dialog.getByRole("textbox", { name: "Worktree folder" }).inputValue(), folder);
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    const added = list.getByRole("option").filter({ hasText: folder });
    await added.getByText("feature/a-wt", { exact: true }).waitFor({ timeout: STEP_MS });
    assert.ok(existsSync(join(folder, "README.md")));
    assert.match(git(app, "worktree", "list"), /feature\/a-wt/);

    // Git refuses a worktree with an untracked file; the second question removes it by force.
    await writeFile(join(folder, "scratch.txt"), "draft\n");
    await added.click();
    await remove.click();
    const confirm = page.getByRole("alertdialog", { name: "Remove Worktree" });
    await confirm.getByText(`Remove the worktree at ${folder}? Its folder is deleted.`).waitFor({ timeout: STEP_MS });
    await confirm.getByRole("button", { name: "Remove", exact: true }).click();
    await confirm.getByText("Remove it anyway, discarding its changes?").waitFor({ timeout: STEP_MS });
    assert.ok(existsSync(folder), "the worktree went before the forced removal");
    await confirm.getByRole("button", { name: "Force Remove" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
    await added.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(existsSync(folder), false);
    assert.doesNotMatch(git(app, "worktree", "list"), /feature\/a-wt/);
    // The thread's worktree is still there.
    assert.ok(existsSync(worktree));
    await ownRow.waitFor();

    await manager.getByRole("button", { name: "Close", exact: true }).last().click();
    await manager.waitFor({ state: "detached", timeout: STEP_MS });

    // The Git menu's New Worktree… opens the same dialog as the manager's button.
    await gitMenu().click();
    await menuItem("New Worktree…").click();
    await dialog.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    // The VCS Operations popup lists the common operations near the top of the window.
    await gitMenu().click();
    await menuItem("VCS Operations Popup…").click();
    await menuItem("VCS Operations").waitFor({ timeout: STEP_MS });
    assert.equal(await menuItem("Annotate with Git Blame").getAttribute("aria-disabled"), "true");
    // Beside each entry the keymap's chord.
    assert.equal(await menuItem("Commit…").getAttribute("aria-keyshortcuts"), "Ctrl+K");
    await menuItem("Worktrees…").click();
    await mainRow.waitFor({ timeout: STEP_MS });
  });

  it("the VCS Operations popup and the Git menu show the chords of the keymap in force", async () => {
    const setOverrides = (value) =>
      page.evaluate(
        (value) =>
          window.__ipc.invoke("editor_settings_set", {
            threadId: null,
            scope: "global",
            key: "keymapOverrides",
            value,
          }),
        value,
      );
    const worktrees = page.getByRole("dialog", { name: "Worktrees" });
    if (await worktrees.count()) {
      await page.keyboard.press("Escape");
      await worktrees.waitFor({ state: "detached", timeout: STEP_MS });
      // Closed, it gives the focus back to the thread's row the menus were opened from, where the
      // window's chords apply.
      const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name: "Side Work" });
      assert.ok(await row.evaluate((el) => el.contains(document.activeElement)), "the focus is not back on the row");
    }
    await setOverrides({ "vcs.commit": ["Ctrl+Alt+Shift+K"], "vcs.push": [] });
    try {
      await chordsInForce(page, ["Ctrl+Alt+Shift+K"], STEP_MS);
      await page.keyboard.press("Alt+`");
      await menuItem("VCS Operations").waitFor({ timeout: STEP_MS });
      assert.equal(await menuItem("Commit…").getAttribute("aria-keyshortcuts"), "Ctrl+Alt+Shift+K");
      assert.equal(await menuItem("Push…").getAttribute("aria-keyshortcuts"), null);
      await page.keyboard.press("Escape");
      await menuItem("VCS Operations").waitFor({ state: "detached", timeout: STEP_MS });
      await gitMenu().click();
      const commit = page
        .getByRole("menu", { name: "Git" })
        .getByRole("menuitem", { name: /^Commit/ })
        .first();
      assert.equal(await commit.getAttribute("aria-keyshortcuts"), "Ctrl+Alt+Shift+K");
      await page.keyboard.press("Escape");
    } finally {
      await setOverrides({});
    }
  });
});
