// What the editor tells the user, read as they read it: a refactoring's long refusal whole at the
// caret and in the status bar's tooltip, and the inline blame of a line edited and not yet saved.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

describe("messages and blame at the caret", () => {
  let browser;
  let page;

  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?notes\.txt$/ });

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-status-blame",
      files: { "notes.txt": "first line\nsecond line\n" },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "notes.txt", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("shows a long refusal whole at the caret and as the status message's tooltip", async () => {
    const said = "Extract Method cannot be done here: There is no language server for this file.";
    await editor().locator(".cm-line").first().click();
    await page.keyboard.press("Control+Alt+m");
    const hint = page.locator(".cm-lsp-hint");
    await hint.waitFor({ timeout: STEP_MS });
    assert.equal(await hint.textContent(), said);
    assert.ok(
      await hint.evaluate((el) => el.scrollWidth <= el.clientWidth && el.getBoundingClientRect().right <= innerWidth),
      "the hint not cut",
    );
    const message = page.locator("[data-status-message]");
    assert.equal(await message.textContent(), said);
    await message.getByTitle(said, { exact: true }).waitFor({ timeout: STEP_MS });
    // The bar gives it room for more than a word or two.
    const width = await message.evaluate((el) => el.getBoundingClientRect().width);
    assert.ok(width >= 150, `the message is ${width}px wide`);
  });

  it("blames a line edited and not saved as the user's uncommitted change", async () => {
    await pageCall(page)("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "vcs.git.inlineBlame",
      value: true,
    });
    const inline = editor().locator(".tk-inline-blame");
    await editor().locator(".cm-line").nth(1).click();
    await until(
      async () => / · Initial commit$|ago · /.test((await inline.textContent().catch(() => "")) ?? ""),
      "the committed line's blame",
      STEP_MS,
      async () => inline.textContent().catch(() => "(none)"),
    );
    await page.keyboard.press("End");
    await page.keyboard.type(" changed");
    await until(
      async () => (await inline.textContent().catch(() => "")) === "You, now · Uncommitted changes",
      "the edited line's blame",
      STEP_MS,
      async () => inline.textContent().catch(() => "(none)"),
    );
    assert.match(await editor().locator(".cm-line").nth(1).textContent(), /^second line changed/);
  });
});
