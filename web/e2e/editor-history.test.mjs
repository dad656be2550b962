// The Local History window as a person uses it: a file saved three times lists three versions, one
// compared with the file now and two with each other, a third chosen version drops the first,
// Restore over unsaved text asks first and writes the chosen version, and going back to a label
// of the project brings back a file deleted after the label but not one deleted before it.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, exists, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("the Local History window", () => {
  let browser;
  let page;
  let tree;
  let threadId;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const onDisk = (name) => readFile(join(tree, name), "utf8");
  const history = () => page.getByRole("region", { name: "Local History" });
  const versions = () => history().getByRole("list", { name: "Local versions" }).getByRole("listitem");
  const saved = () => versions().filter({ hasText: "Saved" });

  async function gitMenu(...path) {
    await page.locator("[id^=menu-trigger-]").filter({ hasText: /^Git$/ }).click();
    for (const name of path) await page.getByRole("menuitem", { name, exact: true }).click();
  }

  // Replaces the whole text as typed and saves with Ctrl+S.
  async function typeAndSave(name, content) {
    await editorOf(name).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type(content);
    await page.keyboard.press("Control+s");
    await until(
      async () => (await onDisk(name)) === `${content}\n` || (await onDisk(name)) === content,
      `${content} saved`,
    );
  }

  before(async () => {
    ({ browser, page, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor-history",
      files: { "doc.txt": "first\n", "src/gone-after.txt": "after\n", "src/gone-before.txt": "before\n" },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("lists three saves, compares one with the file and two with each other", async () => {
    await goToFile(page, "doc.txt", { timeoutMs: STEP_MS });
    await editorOf("doc.txt").waitFor({ timeout: STEP_MS });
    for (const content of ["one", "two", "three"]) await typeAndSave("doc.txt", content);
    await editorOf("doc.txt").click();
    await gitMenu("Current File", "Local History");
    await history().getByText("Versions of doc.txt").waitFor({ timeout: STEP_MS });
    await until(
      async () => (await saved().count()) === 3,
      "three saved versions",
      STEP_MS,
      async () => String(await versions().allTextContents()),
    );

    // Newest first: "three", "two", "one". The middle one against the file as it is now.
    await saved().nth(1).getByRole("button", { name: "Compare" }).click();
    const diff = history().getByRole("toolbar", { name: "Diff actions" });
    await until(async () => /1 difference/.test(await diff.textContent()), "one difference", STEP_MS);
    assert.match(await history().textContent(), /Current/);

    const boxes = saved().getByRole("checkbox");
    await boxes.nth(0).check();
    await boxes.nth(2).check();
    // Compare had chosen the middle one: choosing two more drops it.
    assert.deepEqual(await Promise.all([0, 1, 2].map((i) => boxes.nth(i).isChecked())), [true, false, true]);
    const body = history().locator(".vcs-diff-body");
    await until(
      async () => /one/.test(await body.textContent()) && /three/.test(await body.textContent()),
      "the oldest against the newest",
      STEP_MS,
    );
    await boxes.nth(1).check();
    assert.deepEqual(await Promise.all([0, 1, 2].map((i) => boxes.nth(i).isChecked())), [false, true, true]);
  });

  it("asks before restoring over unsaved text, then writes the chosen version", async () => {
    await editorOf("doc.txt").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" unsaved");
    await saved().nth(2).getByRole("button", { name: "Restore" }).click();
    const ask = page.getByRole("alertdialog", { name: "Restore from local history" });
    await ask.waitFor({ timeout: STEP_MS });
    assert.match(await ask.textContent(), /doc\.txt will be written with the version of/);
    assert.match(await ask.textContent(), /unsaved changes/);
    await ask.getByRole("button", { name: "Restore" }).click();
    await until(async () => (await onDisk("doc.txt")).startsWith("one"), "the oldest save on disk", STEP_MS);
    await until(
      async () => (await textOf("doc.txt")).trimEnd() === "one",
      "the editor showing it",
      STEP_MS,
      () => textOf("doc.txt"),
    );
  });

  it("opens from the tab menu, and Revert Difference puts an old line into the open document", async () => {
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /doc\.txt/ })
      .click({ button: "right" });
    await page.getByRole("menuitem", { name: "Show History" }).click();
    await history().getByText("Versions of doc.txt").waitFor({ timeout: STEP_MS });
    // Newest first: the restored "one", the unsaved text kept before it, "three", "two", "one".
    await until(async () => (await saved().count()) === 5, "five saved versions", STEP_MS);
    await saved().nth(3).getByRole("button", { name: "Compare" }).click();
    const diff = history().getByRole("toolbar", { name: "Diff actions" });
    await until(async () => /1 difference/.test(await diff.textContent()), "one difference", STEP_MS);
    // Each chunk of the editable side has its own control besides the toolbar's.
    await history().locator(".vcs-diff-body").getByRole("button", { name: "Revert" }).waitFor({ timeout: STEP_MS });
    await diff.getByRole("button", { name: "Revert Difference" }).click();
    await until(
      async () => (await textOf("doc.txt")).trimEnd() === "two",
      "the old line in the editor",
      STEP_MS,
      () => textOf("doc.txt"),
    );
    await until(async () => /No changes/.test(await diff.textContent()), "nothing left to compare", STEP_MS);
    assert.equal(await onDisk("doc.txt"), "one\n");
    await editorOf("doc.txt").click();
    await page.keyboard.press("Control+s");
    await until(async () => (await onDisk("doc.txt")) === "two\n", "the reverted text saved", STEP_MS);
  });

  it("goes back to a label: a file deleted after it returns, one deleted before it does not", async () => {
    const call = pageCall(page);
    const root = tree;
    // Each kept by a save first, as a person's edits are (a text typed over with itself would leave
    // nothing to save).
    for (const [name, content] of [
      ["src/gone-after.txt", "after edited"],
      ["src/gone-before.txt", "before edited"],
    ]) {
      await goToFile(page, name, { timeoutMs: STEP_MS });
      await editorOf(name).waitFor({ timeout: STEP_MS });
      await typeAndSave(name, content);
    }
    await call("fs_delete", { threadId, root, paths: ["src/gone-before.txt"] });
    await until(async () => !(await exists(join(tree, "src/gone-before.txt"))), "the first deletion");
    await page
      .locator("[id^=menu-trigger-]")
      .filter({ hasText: /^View$/ })
      .click();
    await page.getByRole("menuitem", { name: "Recent Changes", exact: true }).click();
    await history().getByText("Recent Changes").waitFor({ timeout: STEP_MS });
    await history().getByLabel("Label for the current version").fill("  cleanup  ");
    await history().getByRole("button", { name: "Add label" }).click();
    const label = versions().filter({ hasText: "cleanup" });
    await label.first().waitFor({ timeout: STEP_MS });
    await call("fs_delete", { threadId, root, paths: ["src/gone-after.txt"] });
    await until(async () => !(await exists(join(tree, "src/gone-after.txt"))), "the second deletion");

    await label.first().getByRole("button", { name: "Go to label" }).click();
    const ask = page.getByRole("alertdialog", { name: "Restore from local history" });
    await ask.waitFor({ timeout: STEP_MS });
    assert.match(await ask.textContent(), /at the label cleanup/);
    assert.match(await ask.textContent(), /src\/gone-after\.txt/);
    assert.doesNotMatch(await ask.textContent(), /gone-before/);
    await ask.getByRole("button", { name: "Restore" }).click();
    await until(
      async () => exists(join(tree, "src/gone-after.txt")),
      "the file deleted after the label back",
      STEP_MS,
      async () => page.locator("body").innerText(),
    );
    assert.match(await onDisk("src/gone-after.txt"), /^after edited\n?$/);
    assert.equal(await exists(join(tree, "src/gone-before.txt")), false);
  });
});
