// The typing benchmark's switch for parts of the editor: `?editorOff=` in the page's address leaves the
// parts it names out of every editor view, and `window.__tarnwickEditorOff` switches another set while
// the file stays open, the text and the caret kept.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("parts of the editor switched off", () => {
  let browser;
  let page;

  before(async () => {
    const url = new URL(server.url);
    url.searchParams.set("editorOff", "lineNumbers");
    ({ browser, page } = await editorWindow(
      { ...server, url: url.href },
      {
        id: "e2e-editor-parts-off",
        files: { "main.c": "int main(void) {\n  return 0;\n}\n" },
        timeoutMs: STEP_MS,
      },
    ));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("leaves out the parts the address names and switches them while the file stays open", async () => {
    await until(
      () => page.evaluate(() => document.documentElement.dataset.editorOff === "lineNumbers"),
      "the switch taken",
      STEP_MS,
    );
    await goToFile(page, "main.c", { timeoutMs: STEP_MS });
    const editor = page.getByRole("textbox", { name: /^Editor for .*main\.c$/ });
    await editor.waitFor({ timeout: STEP_MS });
    const numbers = page.locator(".editor-area .cm-lineNumbers");
    assert.equal(await numbers.count(), 0, "no line numbers");

    await editor.locator(".cm-line").nth(1).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" // kept");
    await until(
      async () => (await editor.locator(".cm-line").nth(1).textContent()) === "  return 0; // kept",
      "the typed text",
      STEP_MS,
    );
    const caret = () =>
      page.evaluate(
        () => document.querySelector(".editor-area .cm-content").cmTile.root.view.state.selection.main.head,
      );
    const at = await caret();

    const known = await page.evaluate(() => window.__tarnwickEditorOff([]));
    for (const name of ["lineNumbers", "lsp.assist", "lsp.completion", "structure", "slot.listener"])
      assert.ok(known.includes(name), `${name} among the parts: ${known.join(", ")}`);
    await numbers.waitFor({ timeout: STEP_MS });
    assert.equal(await editor.locator(".cm-line").nth(1).textContent(), "  return 0; // kept", "the text kept");
    assert.equal(await caret(), at, "the caret kept");

    // Typing goes on into the view configured anew.
    await page.keyboard.type("!");
    await until(
      async () => (await editor.locator(".cm-line").nth(1).textContent()) === "  return 0; // kept!",
      "a key after the switch",
      STEP_MS,
    );
    await page.evaluate(() => window.__tarnwickEditorOff(["lineNumbers"]));
    await numbers.waitFor({ state: "detached", timeout: STEP_MS });
  });
});
