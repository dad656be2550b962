// The Project tree over a repository as a person uses it: its Git submenu acts on the rows selected
// in it (not on the open editor's file), a file created in it is offered to git, and New from
// Template makes a file from a template.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";

import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, exists, until } from "./editor-fixture.mjs";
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
      files: { "README.md": "readme\n", "notes.txt": "notes\n" },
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
});
