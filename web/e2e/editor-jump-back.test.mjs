// Back after Go to Declaration, with gopls on a Go module, by keys and clicks: it returns to where the
// jump was made even right after an edit one line from there, and after a jump of a few lines in one
// file; and a tab's mark for unsaved changes goes once Undo has brought the text back to what was saved.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { askUntilShown, serverForFile } from "./harness.mjs";
import {
  clickWordIn,
  editorNamed,
  editorText,
  editorWindow,
  goToFile,
  serverReadyFor,
  until,
} from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const FILLER = Array.from({ length: 12 }, (_, i) => `// note ${i + 1}`).join("\n");
const MAIN_GO = `package main\n\nimport "fmt"\n\nfunc helper(n int) int {\n\treturn n * 2\n}\n\n${FILLER}\n\nfunc main() {\n\ttotal := helper(3)\n\tfmt.Println(total)\n}\n`;
const LINES = MAIN_GO.split("\n");
const CALL = LINES.indexOf("\ttotal := helper(3)");
const DECLARATION = LINES.indexOf("func helper(n int) int {");
// A declaration 5 lines above its call.
const NEAR_GO =
  "package main\n\nfunc twice(n int) int {\n\treturn n * 2\n}\n\nfunc near() int {\n\treturn twice(4)\n}\n";
const NEAR_LINES = NEAR_GO.split("\n");
const NEAR_CALL = NEAR_LINES.indexOf("\treturn twice(4)");

describe("Back after Go to Declaration, and the unsaved mark after Undo, with gopls", () => {
  let browser;
  let page;
  let tree;
  let threadId;
  const editor = () => editorNamed(page, "main.go");
  const activeLine = async () => (await editor().locator(".cm-activeLine").textContent()) ?? "";
  const unsaved = () =>
    page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /^main\.go/ })
      .getByLabel("Unsaved changes");

  before(async () => {
    ({ browser, page, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor-jump-back",
      files: { "go.mod": "module jumps\n\ngo 1.19\n", "main.go": MAIN_GO, "near.go": NEAR_GO },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "main.go", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    await serverReadyFor(page, threadId, "gopls", STEP_MS);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("returns to the place of the jump, not to an edit one line below it", async () => {
    assert.ok(CALL - DECLARATION > 10, "the declaration lies further than the history's 10 lines");
    // An edit on the line below the call.
    await editor()
      .locator(".cm-line")
      .nth(CALL + 1)
      .click();
    await page.keyboard.press("End");
    await page.keyboard.type(" // edited");
    await until(async () => (await activeLine()).includes("// edited"), "the edit typed", STEP_MS, activeLine);
    // The jump from the call's `helper`.
    await clickWordIn(editor().locator(".cm-line").nth(CALL), "helper", STEP_MS);
    // Ready is said before gopls has loaded the package; on a loaded machine its first answer can come
    // later than a request may wait, and the page then drops it, as the user's next Ctrl+B would ask.
    await askUntilShown(page, {
      cmd: "lsp_goto",
      ask: () => page.keyboard.press("Control+b"),
      shown: async () => (await activeLine()).startsWith("func helper"),
      what: "the declaration reached",
      timeoutMs: STEP_MS,
      detail: activeLine,
    });
    await page.keyboard.press("Control+Alt+ArrowLeft");
    await until(async () => (await activeLine()) === LINES[CALL], "back at the call", STEP_MS, activeLine);
    // Where the jump was made: in the word clicked, not at the line's start.
    const caret = await editor().evaluate((el) => {
      const view = el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
      const head = view.state.selection.main.head;
      return head - view.state.doc.lineAt(head).from;
    });
    const word = LINES[CALL].indexOf("helper");
    assert.ok(caret >= word && caret <= word + "helper".length, `caret at column ${caret}`);
  });

  it("clears the tab's unsaved mark once Undo brings the text back to the saved one", async () => {
    await page.keyboard.press("Control+s");
    await unsaved().waitFor({ state: "detached", timeout: STEP_MS });
    const saved = await readFile(join(tree, "main.go"), "utf8");
    assert.equal(await editorText(editor()), saved);
    await editor().locator(".cm-line").nth(CALL).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" // more");
    await unsaved().waitFor({ timeout: STEP_MS });
    // Undo step by step until the text is the saved one.
    await until(
      async () => {
        if ((await editorText(editor())) === saved) return true;
        await page.keyboard.press("Control+z");
        return (await editorText(editor())) === saved;
      },
      "the text back to the saved one",
      STEP_MS,
      () => editorText(editor()),
    );
    await unsaved().waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await readFile(join(tree, "main.go"), "utf8"), saved);
  });

  it("returns from a declaration 5 lines up to the call, not to the file shown before", async () => {
    const near = editorNamed(page, "near.go");
    // Empty while near.go is not shown.
    const nearLine = async () =>
      (await near
        .locator(".cm-activeLine")
        .textContent({ timeout: 1_000 })
        .catch(() => "")) ?? "";
    // main.go shown before near.go.
    await editor().locator(".cm-line").nth(CALL).click();
    await goToFile(page, "near.go", { exact: true, timeoutMs: STEP_MS });
    await near.waitFor({ timeout: STEP_MS });
    await clickWordIn(near.locator(".cm-line").nth(NEAR_CALL), "twice", STEP_MS);
    await askUntilShown(page, {
      cmd: "lsp_goto",
      ask: () => page.keyboard.press("Control+b"),
      shown: async () => (await nearLine()).startsWith("func twice"),
      what: "the declaration reached",
      timeoutMs: STEP_MS,
      detail: nearLine,
    });
    await page.keyboard.press("Control+Alt+ArrowLeft");
    const active = () =>
      page.getByRole("region", { name: "Editor", exact: true }).getByRole("tab", { selected: true }).textContent();
    await until(
      async () => (await nearLine()) === NEAR_LINES[NEAR_CALL] && /near\.go/.test(await active()),
      "back at the call",
      STEP_MS,
      async () => `${await active()}: ${await nearLine()}`,
    );
  });
});
