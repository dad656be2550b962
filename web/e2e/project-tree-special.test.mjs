// A FIFO an agent leaves in the worktree, as the Project tree shows it: marked as a FIFO, and opening
// it answers an error naming it instead of an empty tab that never fills.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

describe("a special file in the Project tree", () => {
  let browser;
  let page;
  let tree;
  const projectTree = () => page.getByRole("tree", { name: "Project" });
  const row = (label) => projectTree().getByRole("treeitem", { name: label, exact: true });

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-project-tree-special",
      files: { "notes.txt": "notes\n" },
      timeoutMs: STEP_MS,
    }));
    execFileSync("mkfifo", [join(tree, "build.log")]);
    await projectTree().waitFor({ timeout: STEP_MS });
    await row("notes.txt").waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("marks the FIFO and refuses to open it, naming it", async () => {
    const fifo = row("build.log");
    await fifo.waitFor({ timeout: STEP_MS });
    await projectTree().locator('[data-special="fifo"]').getByText("FIFO").waitFor({ timeout: STEP_MS });
    await fifo.dblclick();
    await page
      .getByText(/could not read or write .*build\.log/)
      .first()
      .waitFor({ timeout: STEP_MS });
    // The tree and the other files go on answering.
    await row("notes.txt").dblclick();
    await page.getByRole("textbox", { name: /Editor for (.*\/)?notes\.txt$/ }).waitFor({ timeout: STEP_MS });
  });
});
