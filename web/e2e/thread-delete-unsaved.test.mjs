// Deleting a thread from the rail offers first to save its editor files with unsaved changes: Cancel
// stops the deletion, Save writes them and the deletion's confirmation follows.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("deleting a thread with unsaved editor files", () => {
  let browser;
  let page;
  let work;
  let tree;

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-delete-unsaved",
      files: { "notes.txt": "first\n" },
      timeoutMs: STEP_MS,
    }));
    await pageCall(page)("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "files.autoSave",
      value: false,
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const rail = () => page.getByRole("complementary", { name: "Threads" });
  const row = () => rail().getByRole("row", { name: "Edit Work", exact: true });
  async function deleteFromMenu() {
    await row().click({ button: "right" });
    await page.getByRole("menu", { name: "Actions menu of Edit Work" }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "Delete Thread" }).click();
  }

  it("asks about the unsaved file, stops on Cancel, and saves it on Save before the confirmation", async () => {
    await goToFile(page, "notes.txt", { timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for .*\/notes\.txt$/ });
    await editor.waitFor({ timeout: STEP_MS });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("second");

    const unsaved = page.getByRole("dialog", { name: "Unsaved changes" });
    const confirm = page.getByRole("alertdialog", { name: "Confirm Deletion" });
    await deleteFromMenu();
    await unsaved.getByText(/notes\.txt/).waitFor({ timeout: STEP_MS });
    await unsaved.getByRole("button", { name: "Cancel" }).click();
    await unsaved.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await confirm.count(), 0, "Cancel stops the deletion");
    assert.equal(await readFile(join(tree, "notes.txt"), "utf8"), "first\n");

    await deleteFromMenu();
    await unsaved.getByRole("button", { name: "Save", exact: true }).click();
    await confirm.waitFor({ timeout: STEP_MS });
    await until(
      // The save ends the file with a line feed, as the default settings ask.
      async () => (await readFile(join(tree, "notes.txt"), "utf8")) === "first\nsecond\n",
      "the file saved before the deletion is confirmed",
      STEP_MS,
      () => readFile(join(tree, "notes.txt"), "utf8"),
    );
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
