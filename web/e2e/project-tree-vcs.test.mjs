// The Project tree over a repository as a person uses it: its Git submenu acts on the rows selected
// in it (not on the open editor's file), a file created in it is offered to git, New from Template
// makes a file from a template, and two selected files or folders compare with each other.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";

import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, exists, goToFile, until } from "./editor-fixture.mjs";
import { git as gitOnce } from "./fixtures.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

// The window's own git reads lock the index for a moment: a command that meets the lock runs again.
async function git(folder, ...args) {
  let out;
  await until(
    () => {
      try {
        out = gitOnce(folder, ...args);
        return true;
      } catch (e) {
        if (!String(e.message).includes("index.lock")) throw e;
        return false;
      }
    },
    `git ${args.join(" ")}`,
    STEP_MS,
  );
  return String(out ?? "");
}

describe("the Project tree over a repository", () => {
  let browser;
  let page;
  let tree;

  const projectTree = () => page.getByRole("tree", { name: "Project" });
  const row = (label) => projectTree().getByRole("treeitem", { name: label, exact: true });
  const status = async (name) => (await git(tree, "status", "--porcelain", "--", name)).trim();
  // Asks the page to read the status again, as the repository watch would.
  const nudge = () => page.evaluate(() => window.__ipc.emit("vcs_changed", {}));

  async function gitEntry(label, entry) {
    await row(label).click();
    await row(label).click({ button: "right" });
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: "Git", exact: true }).click();
    await page.getByRole("menuitem", { name: entry, exact: true }).click();
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-project-tree-vcs",
      files: { "README.md": "readme\n", "notes.txt": "notes\n", "left/x.txt": "x\n", "right/x.txt": "y\n" },
      timeoutMs: STEP_MS,
    }));
    await writeFile(join(tree, "new.txt"), "new\n");
    await writeFile(join(tree, "notes.txt"), "notes, changed\n");
    await projectTree().waitFor({ timeout: STEP_MS });
    await row("new.txt").waitFor({ timeout: STEP_MS });
    await nudge();
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("adds the selected untracked file and shows the selected file's diff", async () => {
    assert.equal(await status("new.txt"), "?? new.txt");
    await gitEntry("new.txt", "Add");
    await until(async () => (await status("new.txt")) === "A  new.txt", "new.txt staged", STEP_MS);

    await gitEntry("notes.txt", "Show Diff");
    const tab = page.getByRole("region", { name: "Git" }).getByRole("region", { name: "notes.txt" });
    await tab.getByText("1 difference").waitFor({ timeout: STEP_MS });
    await tab.getByText("notes, changed").first().waitFor({ timeout: STEP_MS });
  });

  it("offers a file made in the tree to git and adds it on Add; removes a deleted one on Remove", async () => {
    await row("README.md").click();
    await page.keyboard.press("Alt+Insert");
    await projectTree().getByLabel("New file name").fill("made.txt");
    await page.keyboard.press("Enter");
    const ask = page.getByRole("alertdialog", { name: "Add File to Git" });
    await ask.getByText("Do you want to add the following file to Git?").waitFor({ timeout: STEP_MS });
    await ask.getByText("made.txt", { exact: true }).waitFor();
    assert.equal(await status("made.txt"), "?? made.txt");
    await ask.getByRole("button", { name: "Add", exact: true }).click();
    await until(async () => (await status("made.txt")) === "A  made.txt", "made.txt staged", STEP_MS);

    await row("README.md").click();
    await page.keyboard.press("Delete");
    const confirm = page.getByRole("dialog", { name: "Delete" });
    const safe = confirm.getByLabel("Safe delete (with usage search)");
    if ((await safe.count()) > 0 && (await safe.isChecked())) await safe.click();
    await confirm.getByRole("button", { name: "Delete" }).click();
    const remove = page.getByRole("alertdialog", { name: "Remove File from Git" });
    await remove.getByText("Do you want to remove the following file from Git?").waitFor({ timeout: STEP_MS });
    assert.equal(await status("README.md"), "D README.md");
    await remove.getByRole("button", { name: "Remove", exact: true }).click();
    await until(async () => (await status("README.md")) === "D  README.md", "README.md removal staged", STEP_MS);
  });

  it("makes a file from a template, and a file beside a selected file, from the New menu", async () => {
    const newEntry = async (label, entry) => {
      await row(label).click();
      await row(label).click({ button: "right" });
      await page.getByRole("menu").getByRole("menuitem", { name: "New", exact: true }).click();
      await page.getByRole("menu").getByRole("menuitem", { name: entry, exact: true }).click();
    };
    const declineGit = async () => {
      const ask = page.getByRole("alertdialog", { name: "Add File to Git" });
      await ask.waitFor({ timeout: STEP_MS });
      await ask.getByRole("button", { name: "Cancel" }).click();
      await ask.waitFor({ state: "detached" });
    };

    await newEntry("notes.txt", "New from Template…");
    const chooser = page.getByRole("dialog", { name: "New from Template" });
    await chooser.getByLabel("Search templates").fill("markdown");
    await chooser.getByRole("button", { name: "Markdown File" }).click();
    await projectTree().getByLabel("New file name").fill("guide");
    await page.keyboard.press("Enter");
    await until(() => exists(join(tree, "guide.md")), "guide.md on disk", STEP_MS);
    assert.equal(await readFile(join(tree, "guide.md"), "utf8"), "# guide\n\n\n");
    await declineGit();
    assert.equal(await status("guide.md"), "?? guide.md");

    await newEntry("notes.txt", "File");
    await projectTree().getByLabel("New file name").fill("beside.txt");
    await page.keyboard.press("Enter");
    await until(() => exists(join(tree, "beside.txt")), "beside.txt on disk", STEP_MS);
    await declineGit();
  });

  it("offers the code, history, terminal and comparison entries, and Ctrl+D compares in the tree", async () => {
    const open = async (label) => {
      await row(label).click();
      await row(label).click({ button: "right" });
      return page.getByRole("menu");
    };
    const menu = await open("notes.txt");
    for (const entry of ["Reformat Code", "Optimize Imports", "Inspect Code…", "Code Cleanup", "Compare With…"])
      await menu.getByRole("menuitem", { name: entry, exact: true }).waitFor();
    await menu.getByRole("menuitem", { name: "Local History", exact: true }).click();
    await page.getByRole("menuitem", { name: "Show History", exact: true }).click();
    await page.getByRole("region", { name: "Local History" }).waitFor({ timeout: STEP_MS });

    // Inspect Code… asks with the file as its scope.
    await (await open("notes.txt")).getByRole("menuitem", { name: "Inspect Code…", exact: true }).click();
    const inspect = page.getByRole("dialog", { name: "Inspect Code" });
    await inspect.getByText("notes.txt", { exact: false }).first().waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await inspect.waitFor({ state: "detached", timeout: STEP_MS });

    // Ctrl+D on a file in the tree asks for the branch or revision to compare it with.
    await row("notes.txt").click();
    await page.keyboard.press("Control+D");
    const chooser = page.getByRole("dialog", { name: "Compare with Branch or Revision" });
    await chooser.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await chooser.waitFor({ state: "detached", timeout: STEP_MS });

    // Open In › Terminal starts a terminal tab in the file's folder.
    await (await open("notes.txt")).getByRole("menuitem", { name: "Open In", exact: true }).click();
    await page.getByRole("menuitem", { name: "Terminal", exact: true }).click();
    const folder = tree.split("/").pop();
    await page
      .getByRole("tablist", { name: "Terminal tabs" })
      .getByRole("tab", { name: folder })
      .waitFor({ timeout: STEP_MS });
  });

  it("Git › Clone… opens the workbench's clone flow", async () => {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Clone…" }).click();
    const dialog = page.getByRole("dialog", { name: "New Project from a Repository" });
    await dialog.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("compares the two folders selected in the tree", async () => {
    await row("left").click();
    await row("right").click({ modifiers: ["Control"] });
    await row("right").click({ button: "right" });
    await page.getByRole("menu").getByRole("menuitem", { name: "Compare Directories", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Compare Directories" });
    const table = dialog.getByRole("table", { name: "Differences" });
    await table.getByRole("row", { name: "x.txt" }).getByText("Contents differ").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("compares the two files selected in the tree side by side, in the tree's order", async () => {
    await row("notes.txt").click();
    await row("new.txt").click({ modifiers: ["Control"] });
    await row("new.txt").click({ button: "right" });
    const menu = page.getByRole("menu");
    assert.equal(await menu.getByRole("menuitem", { name: "Compare With…", exact: true }).count(), 0);
    await menu.getByRole("menuitem", { name: "Compare Files", exact: true }).click();
    const tab = page.getByRole("region", { name: "Git" }).getByRole("region", { name: "new.txt vs notes.txt" });
    await tab.getByText("1 difference").waitFor({ timeout: STEP_MS });
    assert.deepEqual(await tab.locator(".vcs-diff-labels > span").allTextContents(), ["new.txt", "notes.txt"]);
    await tab.locator(".cm-merge-a").getByText("new", { exact: true }).waitFor({ timeout: STEP_MS });
    await tab.locator(".cm-merge-b").getByText("notes, changed").waitFor({ timeout: STEP_MS });
  });

  it("New in This Directory from an editor makes the file beside the edited one", async () => {
    await goToFile(page, "left/x.txt", { timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for (.*\/)?x\.txt$/ });
    await editor.locator(".cm-line").first().click({ timeout: STEP_MS });
    await page.keyboard.press("Control+Alt+Insert");
    await page.getByRole("menu").getByRole("menuitem", { name: "File", exact: true }).click();
    await projectTree().getByLabel("New file name").fill("beside-x.txt");
    await page.keyboard.press("Enter");
    await until(() => exists(join(tree, "left", "beside-x.txt")), "left/beside-x.txt on disk", STEP_MS);
    const ask = page.getByRole("alertdialog", { name: "Add File to Git" });
    await ask.waitFor({ timeout: STEP_MS });
    await ask.getByRole("button", { name: "Cancel" }).click();
  });
});
