// The Problems window is about the thread shown: gopls's error in a file of one thread is listed
// there, and once another thread, with no problem, is shown the window lists none; back in the first
// thread it lists the error again.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { createQuietThread, serverForFile } from "./harness.mjs";
import { editorNamed, editorWindow, goToFile, serverReadyFor, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const MAIN_GO = 'package main\n\nimport "fmt"\n\nfunc main() {\n\tfmt.Println("ok")\n}\n';
// Only the first thread's worktree holds it.
const BAD_GO = 'package main\n\nvar count int = "three"\n';

describe("the Problems window and the shown thread", () => {
  let browser;
  let page;
  let tree;
  let threadId;
  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const problems = () => page.getByRole("region", { name: "Problems" });
  const error = () =>
    problems()
      .getByRole("treeitem")
      .filter({ hasText: /cannot use "three"/ });

  before(async () => {
    let work;
    ({ browser, page, tree, threadId, work } = await editorWindow(server, {
      id: "e2e-problems-thread",
      files: { "go.mod": "module shown\n\ngo 1.19\n", "main.go": MAIN_GO },
      timeoutMs: STEP_MS,
    }));
    await createQuietThread(
      page,
      { name: "Other Work", projectId: "e2e-problems-thread", repo: join(work, "shop", "app") },
      STEP_MS,
    );
    await writeFile(join(tree, "bad.go"), BAD_GO);
    await rail().getByRole("row", { name: "Edit Work" }).click();
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("lists another thread's problems there only", async () => {
    await goToFile(page, "bad.go", { exact: true, timeoutMs: STEP_MS });
    await editorNamed(page, "bad.go").waitFor({ timeout: STEP_MS });
    await serverReadyFor(page, threadId, "gopls", STEP_MS);
    await page.getByRole("button", { name: "Open Problems" }).click();
    await problems().getByRole("tab", { name: "Project" }).click();
    await error().first().waitFor({ timeout: STEP_MS });

    await rail().getByRole("row", { name: "Other Work" }).click();
    await until(
      async () => (await problems().getByText("No problems found.").count()) > 0,
      "no problems listed",
      STEP_MS,
      async () => (await problems().allTextContents()).join(" | "),
    );
    assert.equal(await problems().getByRole("treeitem").count(), 0);

    await rail().getByRole("row", { name: "Edit Work" }).click();
    await error().first().waitFor({ timeout: STEP_MS });
  });
});
