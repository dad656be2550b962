// Backspace in leading blanks, Paste from History's list box, and a formatter that fails, by keys as
// a person uses them: the message carries the formatter's own words, on Reformat Code and on a save
// with prettier's run-on-save.
import assert from "node:assert/strict";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { PATH_WITHOUT_NPM_TOOLS, pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

// No TypeScript server on the path: the external formatter is the one asked.
const { server, it } = await serverForFile({ testTimeoutMs: 120_000, env: { PATH: PATH_WITHOUT_NPM_TOOLS } });
const STEP_MS = 30_000;

const FILES = {
  "back.ts": "function f() {\n  const a = 1;\n      return a;\n}\n",
  "paste.ts": "alpha\nbeta gamma\nend\n",
  "web/app.ts": "const   x = 1\n",
};

// A prettier that always fails the way a syntax error makes it.
const FAILING_PRETTIER =
  'process.stderr.write("[error] app.ts: SyntaxError: Unexpected token (1:9)\\n");\nprocess.exit(2);\n';

describe("smart Backspace, the clipboard list and a failing formatter", () => {
  let browser;
  let page;
  let work;
  let tree;
  let call;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const setSetting = (key, value) => call("editor_settings_set", { threadId: null, scope: "global", key, value });
  const message = () => page.locator("[data-status-message]").textContent();

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name.split("/").pop()).waitFor({ timeout: STEP_MS });
    await editorOf(name.split("/").pop()).click();
    await page.keyboard.press("Control+Home");
  }

  async function textIs(name, want, what) {
    await until(
      async () => (await textOf(name)) === want,
      what,
      STEP_MS,
      async () => JSON.stringify(await textOf(name)),
    );
  }

  // The caret to line `line` (1-based), column `col`.
  async function caretAt(line, col) {
    await page.keyboard.press("Control+Home");
    for (let i = 1; i < line; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("End");
    await page.keyboard.press("Home");
    await page.keyboard.press("Home");
    for (let i = 0; i < col; i++) await page.keyboard.press("ArrowRight");
  }

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-keys-format",
      files: FILES,
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
    await setSetting("files.autoSave", false);
    const prettier = join(work, "failing-prettier.js");
    await writeFile(prettier, FAILING_PRETTIER);
    await setSetting("languages.prettier", { path: prettier, runOnSave: false });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("Backspace in leading blanks unindents to the computed indentation, then joins the line above", async () => {
    await open("back.ts");
    await caretAt(3, 6);
    await page.keyboard.press("Backspace");
    await textIs("back.ts", "function f() {\n  const a = 1;\n  return a;\n}\n", "the line at the body's indentation");
    await page.keyboard.press("Backspace");
    await textIs("back.ts", "function f() {\n  const a = 1; return a;\n}\n", "the line joined to the one above");
    await page.keyboard.type("X");
    await textIs("back.ts", "function f() {\n  const a = 1; Xreturn a;\n}\n", "the caret at the join");
    // Turned off, Backspace is the plain key again: after the indentation of the second line it takes
    // the indentation back instead of joining the line to "function f() {". Until the window has the
    // setting a press still joins; that press is undone and the key pressed again.
    await setSetting("editor.smartKeys.backspaceUnindent", "none");
    const joined = "function f() {\n  const a = 1; Xreturn a;\n}\n";
    await until(
      async () => {
        if ((await textOf("back.ts")) !== joined) await page.keyboard.press("Control+z");
        await textIs("back.ts", joined, "the line as it was");
        await caretAt(2, 2);
        await page.keyboard.press("Backspace");
        return !(await textOf("back.ts")).startsWith("function f() {const");
      },
      "a plain Backspace",
      STEP_MS,
    );
    assert.match(await textOf("back.ts"), /^function f\(\) \{\n {0,1}const a = 1; Xreturn a;/);
    await setSetting("editor.smartKeys.backspaceUnindent", "autoindent");
  });

  it("Ctrl+Shift+V lists the copied texts under the caret, and Enter pastes the one chosen", async () => {
    await open("paste.ts");
    // Two texts copied: the first line, then the second.
    await caretAt(1, 0);
    await page.keyboard.press("Shift+End");
    await page.keyboard.press("Control+c");
    await caretAt(2, 0);
    await page.keyboard.press("Shift+End");
    await page.keyboard.press("Control+c");
    await caretAt(3, 3);
    await page.keyboard.press("Control+Shift+v");
    const list = page.getByRole("listbox", { name: "Choose Content to Paste" });
    await list.waitFor({ timeout: STEP_MS });
    assert.deepEqual(await list.getByRole("option").allTextContents(), ["beta gamma", "alpha"]);
    // The arrows go round; Escape closes without pasting.
    await page.keyboard.press("ArrowUp");
    assert.equal(await list.getByRole("option", { selected: true }).textContent(), "alpha");
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    await page.keyboard.press("Control+Shift+v");
    await list.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "detached" });
    await textIs("paste.ts", "alpha\nbeta gamma\nendalpha\n", "the older text pasted at the caret");
    // A caret move closes the list.
    await page.keyboard.press("Control+Shift+v");
    await list.waitFor({ timeout: STEP_MS });
    await page.keyboard.press("ArrowLeft");
    await list.waitFor({ state: "detached" });
  });

  it("a failing formatter's own words follow its message, on Reformat Code and on a save with run-on-save", async () => {
    await open("web/app.ts");
    await page.keyboard.press("Control+Alt+l");
    // The failure goes to the Notifications window: the failure's text, the formatter's words under it.
    const notices = page.locator("[data-tool-window-button=notifications]");
    await notices.locator(".tw-badge").waitFor({ timeout: STEP_MS });
    if ((await notices.getAttribute("aria-pressed")) !== "true") await notices.click();
    const region = page.getByRole("region", { name: "Notifications" });
    await region
      .getByText("prettier could not format this file, so it was left as it is.")
      .waitFor({ timeout: STEP_MS });
    await region.getByText("[error] app.ts: SyntaxError: Unexpected token (1:9)").waitFor({ timeout: STEP_MS });
    assert.equal(await textOf("app.ts"), "const   x = 1\n");
    await editorOf("app.ts").click();
    // Prettier's run-on-save: the save goes on, and says it was saved without formatting and why.
    await setSetting("languages.prettier", { path: join(work, "failing-prettier.js"), runOnSave: true });
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("End");
    await page.keyboard.type(";");
    await page.keyboard.press("Control+s");
    await until(
      async () => /^The file was saved without formatting\..*SyntaxError/.test((await message()) ?? ""),
      "the save's warning",
      STEP_MS,
      message,
    );
    await until(
      async () => (await readFile(join(tree, "web/app.ts"), "utf8")) === "const   x = 1;\n",
      "the file saved as typed",
      STEP_MS,
    );
  });
});
