// Language help asked for at the caret, with Debian's gopls on a small Go module: Quick
// Documentation (Ctrl+Q) in a popup and then in the Documentation window, Quick Definition,
// Parameter Info (Ctrl+P),
// Expression Type Info, Highlight Usages in File, a completion of a package not yet imported that
// adds its import, the documentation beside the completion list, and the automatic import of a
// package a problem names.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { askUntilShown, pageCall, serverForFile } from "./harness.mjs";
import { completeUntil, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const MAIN_GO = [
  "package main",
  "",
  "// Greet says hello to name, times over.",
  "func Greet(name string, times int) string {",
  "\treturn name",
  "}",
  "",
  "func main() {",
  '\tcount := Greet("a", 1)',
  "\t_ = count",
  "}",
  "",
].join("\n");

describe("language help on request with gopls", () => {
  let browser;
  let page;
  let threadId;

  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?main\.go$/ });
  const line = (n) =>
    editor()
      .locator(".cm-line")
      .nth(n - 1);
  const documentText = async () => (await editor().locator(".cm-line").allTextContents()).join("\n");

  // Presses `key` until `shown` holds: a server still loading the module answers nothing at first,
  // and the key is pressed again once the page's `cmd` call was answered and shows nothing. `place`
  // puts the caret first, each time: a widget the server adds later can move the text under a click
  // made before it came.
  async function askUntil(key, cmd, shown, what, place) {
    await askUntilShown(page, {
      cmd,
      ask: async () => {
        await place?.();
        await page.keyboard.press(key);
      },
      again: () => page.keyboard.press("Escape"),
      shown,
      what,
      timeoutMs: STEP_MS * 2,
    });
  }

  // Types `typed` on a new line after the caret's until `shown` holds: a server still indexing the
  // standard library lists nothing at first.
  async function typeUntil(typed, shown, what, detail) {
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await completeUntil(page, editor(), { typed, shown, what, timeoutMs: STEP_MS * 2, detail });
  }

  before(async () => {
    ({ browser, page, threadId } = await editorWindow(server, {
      id: "e2e-editor-assist",
      files: { "go.mod": "module example.com/assist\n\ngo 1.19\n", "main.go": MAIN_GO },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "main.go", { exact: true, timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    const status = page.locator(".lsp-status");
    await until(
      async () => /gopls: Ready/.test((await status.textContent()) ?? ""),
      "gopls ready",
      120_000,
      async () => status.textContent(),
    );
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("shows a symbol's documentation on Ctrl+Q, and in the Documentation window on Ctrl+Q again", async () => {
    const popup = page.getByRole("dialog", { name: "Quick Documentation" });
    await askUntil(
      "Control+q",
      "lsp_hover",
      async () => /Greet says hello to name, times over\./.test((await popup.allTextContents()).join("")),
      "the documentation of Greet",
      () => line(9).getByText("Greet").click(),
    );
    assert.match((await popup.textContent()) ?? "", /func Greet\(name string, times int\) string/);

    await page.keyboard.press("Control+q");
    await popup.waitFor({ state: "detached", timeout: STEP_MS });
    const window = page.getByRole("region", { name: "Documentation" });
    await window.getByText("Greet says hello to name, times over.").waitFor({ timeout: STEP_MS });
    assert.equal(await window.getByRole("button", { name: "Back" }).isDisabled(), true);
  });

  it("shows the parameters of the call at the caret on Ctrl+P, the current one in bold", async () => {
    // Between `1` and `)`: the second argument.
    await line(9).click();
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowLeft");
    const signature = page.locator(".cm-lsp-signature");
    await askUntil("Control+p", "lsp_signature_help", async () => (await signature.count()) > 0, "the parameter info");
    assert.match((await signature.textContent()) ?? "", /Greet\(name string, times int\) string/);
    assert.equal(await signature.locator(".cm-lsp-signature-active").textContent(), "times int");
    await page.keyboard.press("Escape");
    await signature.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("shows the type of the expression at the caret", async () => {
    await line(10).getByText("count").click();
    const popup = page.getByRole("dialog", { name: "Expression type" });
    await askUntil("Control+Shift+p", "lsp_hover", async () => (await popup.count()) > 0, "the expression type");
    assert.match((await popup.locator("code").textContent()) ?? "", /^count string$/);
    await page.keyboard.press("Escape");
  });

  it("shows the definition's text in a popup titled with its place, and opens it on F4", async () => {
    // The pointer left over `count` may have brought up its hover late, over the line above.
    await page.mouse.move(0, 0);
    await page.locator(".cm-tooltip-hover").waitFor({ state: "detached", timeout: STEP_MS });
    await line(9).getByText("Greet").click();
    const popup = page.getByRole("dialog", { name: "main.go:4" });
    await askUntil("Control+Shift+i", "lsp_goto", async () => (await popup.count()) > 0, "the definition of Greet");
    assert.match((await popup.textContent()) ?? "", /func Greet\(name string, times int\) string \{\s*return name/);
    await page.keyboard.press("F4");
    await popup.waitFor({ state: "detached", timeout: STEP_MS });
    await until(
      async () => (await editor().locator(".cm-activeLine").textContent())?.startsWith("func Greet"),
      "the caret on the definition",
      STEP_MS,
      async () => editor().locator(".cm-activeLine").textContent(),
    );
  });

  it("keeps the usages of the symbol at the caret marked until asked again or Escape", async () => {
    await line(9).getByText("count").click();
    const marks = editor().locator(".cm-lsp-usage");
    const message = page.locator("[data-status-message]");
    await askUntil(
      "Control+Shift+F7",
      "lsp_document_highlights",
      async () => (await marks.count()) === 2,
      "the usages of count marked",
    );
    assert.match(
      (await message.textContent()) ?? "",
      /2 usages of 'count' found \(press .+ again to remove the highlighting, Escape to remove all highlighting\)/,
    );
    // They stay while the caret moves on.
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    assert.equal(await marks.count(), 2);
    // Asked again inside a usage: its highlighting goes.
    await line(10).getByText("count").click();
    await page.keyboard.press("Control+Shift+F7");
    await until(async () => (await marks.count()) === 0, "the highlighting removed", STEP_MS);
    // And Escape takes all of it away.
    await askUntil(
      "Control+Shift+F7",
      "lsp_document_highlights",
      async () => (await marks.count()) === 2,
      "the usages marked again",
    );
    // A hover brought up by the pointer over `count` would take the first Escape.
    await page.mouse.move(0, 0);
    await page.locator(".cm-tooltip-hover").waitFor({ state: "detached", timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await until(async () => (await marks.count()) === 0, "Escape to remove the highlighting", STEP_MS);
  });

  it("adds the import of a package that a completion takes from outside the file", async () => {
    await line(10).click();
    const list = page.locator(".cm-tooltip-autocomplete");
    const labels = () => list.locator(".cm-completionLabel").allTextContents();
    await typeUntil(
      "_ = strings.ToUpp",
      async () => (await labels()).includes("ToUpper"),
      "ToUpper listed",
      async () => JSON.stringify(await labels()),
    );
    await list.getByText("ToUpper", { exact: true }).click();
    await until(async () => /import "strings"/.test(await documentText()), "the import added", STEP_MS, documentText);
    const text = await documentText();
    assert.match(text, /_ = strings\.ToUpper\b/);
    assert.equal(text.match(/ToUpper/g).length, 1, text);
  });

  it("shows the selected option's documentation beside a list already open while the setting asks for it", async () => {
    await editor().locator(".cm-line", { hasText: "strings.ToUpper" }).click();
    const list = page.locator(".cm-tooltip-autocomplete");
    const selected = () => list.locator('[aria-selected="true"] .cm-completionLabel').allTextContents();
    await typeUntil("_ = strings.ToLow", async () => (await selected()).includes("ToLower"), "ToLower selected");
    const pane = page.locator(".cm-completionInfo .cm-lsp-completion-doc");
    assert.equal(await pane.count(), 0, "no documentation while the setting is off");
    const showDocumentation = (on) =>
      pageCall(page)("editor_settings_set", {
        threadId,
        scope: "global",
        key: "editor.completion",
        value: { showDocumentation: on, documentationDelay: 0 },
      });
    // The list stays open through the change, and follows it.
    await showDocumentation(true);
    await until(
      async () => /ToLower returns/.test((await pane.allTextContents()).join("")),
      "the documentation of ToLower",
      STEP_MS,
      async () => JSON.stringify({ open: await list.isVisible(), selected: await selected() }),
    );
    await showDocumentation(false);
    await until(
      async () => (await pane.count()) === 0 && (await list.isVisible()),
      "the documentation gone from the open list",
      STEP_MS,
      async () => JSON.stringify({ open: await list.isVisible(), pane: await pane.allTextContents() }),
    );
    await page.keyboard.press("Escape");
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Delete");
  });

  it("takes the selected option when a special key is typed after moving through the list", async () => {
    await editor().locator(".cm-line", { hasText: "strings.ToUpper" }).click();
    const list = page.locator(".cm-tooltip-autocomplete");
    const labels = () => list.locator(".cm-completionLabel").allTextContents();
    await typeUntil("_ = strings.ToUpp", async () => (await labels()).includes("ToUpper"), "ToUpper listed");
    const selected = () => list.locator('[aria-selected="true"] .cm-completionLabel').allTextContents();
    // A list takes no keys while it waits for the server's answer to the last letter, nor in its first
    // moment open: an arrow then moves the caret and closes the list, and the last letter is typed
    // again, once the program has answered the last asking (a letter typed again before drops the
    // answer on its way, every time the server takes as long).
    const live = page.locator(".cm-tooltip-autocomplete:not(.cm-tooltip-autocomplete-disabled)");
    const end = ((await editor().locator(".cm-activeLine").textContent()) ?? "").length;
    await page.keyboard.press("Backspace");
    await askUntilShown(page, {
      cmd: "lsp_completion",
      args: (args) => args.pos?.character === end,
      ask: () => page.keyboard.type("p"),
      again: async () => {
        await page.keyboard.press("End");
        await page.keyboard.press("Backspace");
      },
      shown: async () => {
        if (!(await live.isVisible())) return false;
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowUp");
        return (await selected()).includes("ToUpper");
      },
      what: "ToUpper selected",
      timeoutMs: STEP_MS,
      detail: async () => JSON.stringify({ selected: await selected(), line: await documentText() }),
    });
    await page.keyboard.type("(");
    await until(
      // The option selected then: a later answer for the same word may have put another first.
      async () => /_ = strings\.ToUpper\w*\(/.test(await documentText()),
      "ToUpper taken by the parenthesis",
      STEP_MS,
      documentText,
    );
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Delete");
  });

  it("adds the one import a problem on the caret's line offers once the typing pauses, when asked to", async () => {
    await pageCall(page)("editor_settings_set", {
      threadId,
      scope: "global",
      key: "editor.autoImport.addUnambiguous",
      value: true,
    });
    await line(10).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("_ = unicode.IsUpper('A')");
    await page.keyboard.press("Escape");
    const imported = async () => /import \(\s*"strings"\s*"unicode"\s*\)|"unicode"/.test(await documentText());
    // The import is looked for when the typing pauses with a problem on the caret's line, and the
    // problem comes a moment after the typing: once it is marked, a keystroke more pauses again.
    const problem = editor().locator(".cm-line", { hasText: "unicode.IsUpper" }).locator(".cm-lintRange");
    await until(
      async () => (await imported()) || (await problem.count()) > 0,
      "the problem of unicode marked",
      STEP_MS * 2,
      documentText,
    );
    if (!(await imported())) {
      await page.keyboard.type(" ");
      await page.keyboard.press("Backspace");
    }
    await until(imported, "the import of unicode added", STEP_MS * 2, documentText);
    assert.match(await documentText(), /_ = unicode\.IsUpper\('A'\)/);
  });
});
