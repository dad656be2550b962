// A refactoring refused on a selection leaves nothing for the next key to replace, with the real
// pyright and gopls: Extract Method on an expression ("… cannot be done here: …"), then a letter
// typed goes in after the expression, which stays whole.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorText, editorWindow, goToFile, pyrightFromTests, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 90_000;

const CASES = [
  {
    server: "pyright",
    file: "total.py",
    text: "def total(values):\n    sum_ = 0\n    for value in values:\n        sum_ = sum_ + value\n    return sum_\n",
    line: 3,
    expression: "sum_ + value",
  },
  {
    server: "gopls",
    file: "total.go",
    text: "package main\n\nfunc total(values []int) int {\n\tsum := 0\n\tfor _, value := range values {\n\t\tsum = sum + value\n\t}\n\treturn sum\n}\n",
    line: 5,
    expression: "sum + value",
  },
];

describe("a refusal on a selection", () => {
  let browser;
  let page;
  let threadId;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const textOf = (name) => editorText(editorOf(name));
  const selected = (name) =>
    editorOf(name).evaluate((el) => {
      const { state } = el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
      return state.sliceDoc(state.selection.main.from, state.selection.main.to);
    });

  before(async () => {
    ({ browser, page, threadId } = await editorWindow(server, {
      id: "e2e-editor-refusals",
      files: { "go.mod": "module shop\n\ngo 1.19\n", ...Object.fromEntries(CASES.map((c) => [c.file, c.text])) },
      timeoutMs: STEP_MS,
      onWindow: pyrightFromTests,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  for (const c of CASES)
    it(`Extract Method refused by ${c.server} leaves a caret after the expression`, async () => {
      await goToFile(page, c.file, { exact: true, timeoutMs: STEP_MS });
      await editorOf(c.file).waitFor({ timeout: STEP_MS });
      const listed = async () =>
        (await pageCall(page)("lsp_servers", { threadId })).filter((s) => s.name === c.server).map((s) => s.status);
      await until(async () => (await listed()).includes("ready"), `${c.server} ready`, STEP_MS, listed);
      // The expression selected from its end, by keys.
      await editorOf(c.file).locator(".cm-line").nth(c.line).click();
      await page.keyboard.press("End");
      for (let i = 0; i < c.expression.length; i++) await page.keyboard.press("Shift+ArrowLeft");
      assert.equal(await selected(c.file), c.expression);
      await page.keyboard.press("Control+Alt+m");
      const said = page.locator(".cm-lsp-hint", { hasText: "Extract Method cannot be done here:" });
      await said.waitFor({ timeout: STEP_MS });
      assert.doesNotMatch((await said.textContent()) ?? "", /no language server/);
      await page.keyboard.type("Z");
      const line = c.text.split("\n")[c.line];
      await until(
        async () => (await textOf(c.file)).split("\n")[c.line] === `${line}Z`,
        "the letter after the expression",
        STEP_MS,
        () => textOf(c.file),
      );
      await page.keyboard.press("Backspace");
    });
});
