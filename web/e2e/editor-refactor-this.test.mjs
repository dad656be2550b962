// The refactorings at the caret with Debian's clangd, by keys and clicks: Refactor This and
// Introduce Variable over every occurrence, the expression chooser, Extract Method through the
// server, Safe Delete with and without usages, the light bulb, and the actions an explicit save runs
// before formatting (an automatic save runs none).
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { clangdReady, editorWindow, goToFile, until, writeCompileCommands } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const FILES = {
  "calc.cpp":
    "int area(int w, int h) {\n  int a = w * h + 1;\n  int b = w * h + 2;\n  return a + b;\n}\n\nint scaled(int v) {\n  return (v + 1) * (v + 1);\n}\n",
  "sum.cpp": "int total(int a, int b) {\n  int sum = 0;\n  sum += a;\n  sum += b;\n  return sum;\n}\n",
  "helpers.cpp":
    "static int unused_helper(int x) { return x; }\nstatic int helper(int x) { return x * 2; }\nint run() { return helper(3); }\n",
  "save.cpp": "int twice(int a) {\n  int b = a * 2\n  return b;\n}\n",
  "bulb.cpp": "int main() {\n  int p = 1;\n  return p;\n}\n",
  "tags.cpp":
    "int   a( ){return 1;}\n// @formatter:off\nint   kept( ){return 2;}\n// @formatter:on\nint   b( ){return 3;}\n",
  "gen/made.cpp": "int   made( ){return 4;}\n",
  "widget.js": "export function widget() {\n  return 1;\n}\n",
  "local.js":
    "function area(w) {\n  const size = w * 2;\n  return size + size;\n}\nfunction other() {\n  const size = 1;\n  return size;\n}\n",
};

describe("refactorings at the caret with clangd", () => {
  let browser;
  let page;
  let tree;
  let call;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const onDisk = (name) => readFile(join(tree, name), "utf8");
  const setSetting = (key, value) => call("editor_settings_set", { threadId: null, scope: "global", key, value });
  const lineOf = (name, line) =>
    editorOf(name)
      .locator(".cm-line")
      .nth(line - 1);
  const menuItem = (name) => page.getByRole("menuitem", { name });

  async function open(name) {
    // Exactly the file: clangd's index under .cache holds files named after it, which may rank first.
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  async function clickWord(name, line, word, nth = 0) {
    await lineOf(name, line).getByText(word, { exact: true }).nth(nth).click();
  }

  // The caret before the first `word` on `line`, reached from the line's end by the arrow keys.
  async function caretBefore(name, line, word) {
    const lineText = (await editorOf(name).locator(".cm-line").allTextContents())[line - 1];
    await lineOf(name, line).click();
    await page.keyboard.press("End");
    for (let i = lineText.indexOf(word); i < lineText.length; i++) await page.keyboard.press("ArrowLeft");
  }

  // `text` selected on `line`, from its first character.
  async function select(name, line, text) {
    await caretBefore(name, line, text);
    await page.keyboard.down("Shift");
    for (let i = 0; i < text.length; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.up("Shift");
  }

  const waitText = (name, want, what) =>
    until(
      async () => (await textOf(name)) === want,
      what,
      STEP_MS,
      async () => textOf(name),
    );

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-refactor-this",
      files: FILES,
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
    await setSetting("files.autoSave", false);
    await writeCompileCommands(
      tree,
      Object.keys(FILES).filter((f) => f.endsWith(".cpp")),
    );
    await open("calc.cpp");
    await clangdReady(page);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("introduces a variable for every occurrence from Refactor This", async () => {
    await select("calc.cpp", 2, "w * h");
    await page.keyboard.press("Control+Alt+Shift+T");
    await menuItem("Refactor This").waitFor({ timeout: STEP_MS });
    // The page's own refactorings come by category, with the server's among them.
    const labels = await page.getByRole("menuitem").allTextContents();
    assert.ok(labels.indexOf("Introduce Variable") < labels.indexOf("Safe Delete"), labels.join(" | "));
    assert.ok(
      labels.some((l) => /^Rename — Put the caret on a symbol\./.test(l)),
      labels.join(" | "),
    );
    await menuItem("Introduce Variable, replacing all 2 occurrences").click();
    await waitText(
      "calc.cpp",
      "int area(int w, int h) {\n  auto value = w * h;\n  int a = value + 1;\n  int b = value + 2;\n  return a + b;\n}\n\nint scaled(int v) {\n  return (v + 1) * (v + 1);\n}\n",
      "the variable introduced",
    );
    // The new name is selected, ready to be typed over: the selection follows the edit's own text.
    const selected = () => page.evaluate(() => window.getSelection()?.toString() ?? "");
    await until(async () => (await selected()) === "value", "the new name selected", STEP_MS, selected);
  });

  it("asks which expression around the caret and which occurrences, then Ctrl+Z takes it back", async () => {
    const before = await textOf("calc.cpp");
    await caretBefore("calc.cpp", 9, "1");
    await page.keyboard.press("Control+Alt+v");
    await menuItem("Choose the expression").waitFor({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: "v + 1", exact: true }).click();
    await menuItem("Replace occurrences").waitFor({ timeout: STEP_MS });
    await menuItem("Replace all 2 occurrences").click();
    // C++ has no scopes the tree reads: the name is one that no identifier of the file spells, and
    // `value` is area()'s now.
    await until(
      async () => /auto value1 = v \+ 1;\n {2}return \(value1\) \* \(value1\);/.test(await textOf("calc.cpp")),
      "both occurrences replaced",
      STEP_MS,
      async () => textOf("calc.cpp"),
    );
    await page.keyboard.press("Control+z");
    await until(async () => (await textOf("calc.cpp")) === before, "the edit undone in one step", STEP_MS);
  });

  it("extracts statements to a function through clangd; Change Signature says the server has none", async () => {
    await open("sum.cpp");
    await clickWord("sum.cpp", 3, "sum");
    await page.keyboard.press("Home");
    await page.keyboard.down("Shift");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("End");
    await page.keyboard.up("Shift");
    await page.keyboard.press("Control+Alt+m");
    await until(
      async () => {
        const t = await textOf("sum.cpp");
        return (t.match(/extracted\(/g) ?? []).length === 2 && /\n {2}int sum = 0;\n {2}extracted\(/.test(t);
      },
      "the statements moved into a function",
      STEP_MS,
      async () => textOf("sum.cpp"),
    );
    await page.keyboard.press("Control+F6");
    await until(
      async () =>
        /Change Signature cannot be done here: The language server offers nothing like it at this place\./.test(
          (await page.locator("[data-status-message]").textContent()) ?? "",
        ),
      "the reason shown",
      STEP_MS,
    );
  });

  it("deletes an unused function at once and asks before deleting a used one", async () => {
    await open("helpers.cpp");
    await clickWord("helpers.cpp", 1, "unused_helper");
    await page.keyboard.press("Alt+Delete");
    await waitText(
      "helpers.cpp",
      "static int helper(int x) { return x * 2; }\nint run() { return helper(3); }\n",
      "the unused function gone",
    );
    await clickWord("helpers.cpp", 1, "helper");
    await page.keyboard.press("Alt+Delete");
    const ask = page.getByRole("alertdialog", { name: "Safe Delete" });
    await ask.getByText("Usages detected: helper is used in 1 place", { exact: true }).waitFor({ timeout: STEP_MS });
    await ask.getByRole("button", { name: "Cancel" }).click();
    await ask.waitFor({ state: "detached" });
    assert.match(await textOf("helpers.cpp"), /^static int helper/);
    // Asked from outside the window, where no one can be asked, it deletes nothing used and says so.
    await clickWord("helpers.cpp", 1, "helper");
    assert.equal(await page.evaluate(() => window.__tarnwickKeys.run("SafeDelete", "external")), true);
    await until(
      async () =>
        ((await page.locator("[data-status-message]").textContent()) ?? "") ===
        "helper is used in 1 place and was not deleted.",
      "the refusal shown",
      STEP_MS,
      () => page.locator("[data-status-message]").textContent(),
    );
    assert.equal(await ask.count(), 0);
    assert.match(await textOf("helpers.cpp"), /^static int helper/);
    await clickWord("helpers.cpp", 1, "helper");
    await page.keyboard.press("Alt+Delete");
    await ask.getByRole("button", { name: "Delete anyway" }).click();
    await waitText("helpers.cpp", "int run() { return helper(3); }\n", "the used function deleted anyway");
  });

  it("shows the error bulb on the line of a fix, and its menu applies the fix", async () => {
    await open("bulb.cpp");
    await lineOf("bulb.cpp", 2).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await until(
      async () => (await editorOf("bulb.cpp").locator(".cm-lintRange-error").count()) > 0,
      "the error marked",
      STEP_MS,
    );
    await clickWord("bulb.cpp", 3, "return");
    // The bulb is for the mouse (the gutters are hidden from assistive technology).
    const bulb = page.locator('.cm-lightbulb-gutter button[aria-label="Show actions"]');
    await bulb.waitFor({ timeout: STEP_MS });
    assert.match((await bulb.getAttribute("class")) ?? "", /cm-lightbulb-error/);
    await bulb.click();
    await menuItem(/insert ';'/).click();
    await until(async () => /int p = 1;/.test(await textOf("bulb.cpp")), "the fix applied", STEP_MS);
  });

  it("runs the save actions before formatting on an explicit save, and none on an automatic save", async () => {
    // clangd 14 has no source actions: its quick fixes stand in for them.
    await setSetting("editor.actionsOnSave", ["quickfix"]);
    await setSetting("editor.formatOnSave", true);
    await open("save.cpp");
    // The file lacks a semicolon: a formatter run first would join the two statements into
    // "int b = a * 2 return b;" on one line.
    await until(
      async () => (await editorOf("save.cpp").locator(".cm-lintRange-error").count()) > 0,
      "the error marked",
      STEP_MS,
    );
    await lineOf("save.cpp", 1).click();
    await page.keyboard.press("End");
    await page.keyboard.type("   ");
    await page.keyboard.press("Control+s");
    await until(
      async () => (await onDisk("save.cpp")) === "int twice(int a) {\n  int b = a * 2;\n  return b;\n}\n",
      "the fixed and formatted file saved",
      STEP_MS,
      () => onDisk("save.cpp"),
    );

    await setSetting("files.autoSave", true);
    await lineOf("save.cpp", 2).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("   ");
    const typed = "int twice(int a) {\n  int b = a * 2   \n  return b;\n}\n";
    await until(
      async () => {
        await page.evaluate(() => window.dispatchEvent(new Event("blur")));
        return (await onDisk("save.cpp")) !== "int twice(int a) {\n  int b = a * 2;\n  return b;\n}\n";
      },
      "an automatic save",
      STEP_MS,
    );
    assert.equal(await onDisk("save.cpp"), typed);
    await setSetting("files.autoSave", false);
    await setSetting("editor.actionsOnSave", []);
    await setSetting("editor.formatOnSave", false);
  });

  it("keeps the lines between the formatter tags and leaves an excluded folder alone", async () => {
    await setSetting("editor.codeStyle.formatterTagsEnabled", true);
    await open("tags.cpp");
    await editorOf("tags.cpp").click();
    await page.keyboard.press("Control+Alt+l");
    await waitText(
      "tags.cpp",
      "int a() { return 1; }\n// @formatter:off\nint   kept( ){return 2;}\n// @formatter:on\nint b() { return 3; }\n",
      "all but the tagged lines formatted",
    );

    await setSetting("editor.codeStyle.formatterTagsEnabled", false);
    await setSetting("editor.codeStyle.doNotFormat", ["gen/"]);
    await open("gen/made.cpp");
    await editorOf("made.cpp").click();
    await page.keyboard.press("Control+Alt+l");
    await page.getByText("This file is excluded from formatting in Code Style.").first().waitFor({ timeout: STEP_MS });
    assert.equal(await textOf("made.cpp"), "int   made( ){return 4;}\n");
    await setSetting("editor.codeStyle.doNotFormat", []);

    // clangd 14 offers no source actions: Optimize Imports says so.
    await page.keyboard.press("Control+Alt+o");
    await page
      .getByText("The language server has no imports to optimize in this file.")
      .first()
      .waitFor({ timeout: STEP_MS });

    // Reformat File: the whole file (no selection to offer), imports first when asked.
    await editorOf("made.cpp").click();
    await page.keyboard.press("Control+Alt+Shift+l");
    const dialog = page.getByRole("dialog", { name: "Reformat File" });
    assert.equal(await dialog.getByLabel("Selected text").isDisabled(), true);
    await dialog.getByLabel("Optimize imports").check();
    await dialog.getByRole("button", { name: "Reformat" }).click();
    await dialog.waitFor({ state: "detached" });
    await waitText("made.cpp", "int made() { return 4; }\n", "the file reformatted");
  });

  it("renames a local variable from the syntax tree when no server serves the file", async () => {
    await open("local.js");
    await clickWord("local.js", 2, "size");
    await page.keyboard.press("Shift+F6");
    // In place first, over the three places of this function's variable; the dialog on asking again.
    await until(
      async () => (await editorOf("local.js").locator(".cm-tk-rename").count()) === 3,
      "the variable's occurrences marked",
      STEP_MS,
    );
    await page.keyboard.press("Shift+F6");
    const ask = page.getByRole("dialog", { name: "Rename" });
    const field = ask.getByLabel("New name");
    await until(async () => (await field.inputValue()) === "size", "the current name offered", STEP_MS);
    // A name the scope already uses is asked about.
    await field.fill("w");
    await page.keyboard.press("Enter");
    const clash = page.getByRole("alertdialog", { name: "Rename" });
    await clash.getByText(/^'w' is already used in this scope \(\d+ occurrences?\)\.$/).waitFor({ timeout: STEP_MS });
    await clash.getByRole("button", { name: "Cancel" }).click();
    await clash.waitFor({ state: "detached" });
    assert.match(await textOf("local.js"), /const size = w \* 2;/);

    await clickWord("local.js", 2, "size");
    await page.keyboard.press("Shift+F6");
    await until(
      async () => (await editorOf("local.js").locator(".cm-tk-rename").count()) === 3,
      "the occurrences marked again",
      STEP_MS,
    );
    await page.keyboard.type("doubled");
    await until(
      async () => /return doubled \+ doubled;/.test(await textOf("local.js")),
      "the typing mirrored",
      STEP_MS,
      async () => textOf("local.js"),
    );
    await page.keyboard.press("Enter");
    await waitText(
      "local.js",
      "function area(w) {\n  const doubled = w * 2;\n  return doubled + doubled;\n}\nfunction other() {\n  const size = 1;\n  return size;\n}\n",
      "the local renamed, the other function's left alone",
    );
    await page.keyboard.press("Control+z");
    await until(async () => /return size \+ size;/.test(await textOf("local.js")), "one Undo takes it back", STEP_MS);
  });

  it("renames the file when Rename is asked on the word that names it and no server serves it", async () => {
    // The file manager's Rename does it, with the project tree shown as it usually is.
    if ((await page.locator(".pt-tree").count()) === 0) await page.keyboard.press("Alt+1");
    await page.locator(".pt-tree").waitFor({ timeout: STEP_MS });
    await open("widget.js");
    await clickWord("widget.js", 1, "widget");
    await page.keyboard.press("Shift+F6");
    const rename = page.getByRole("dialog", { name: "Rename" });
    const field = rename.getByLabel("Rename file 'widget.js' and its usages to:");
    await field.waitFor({ timeout: STEP_MS });
    await field.fill("gadget.js");
    await rename.getByRole("button", { name: "Refactor" }).click();
    await until(
      async () => (await onDisk("gadget.js").catch(() => null)) === FILES["widget.js"],
      "the file renamed on disk",
      STEP_MS,
      async () => page.locator("body").innerText(),
    );
    assert.equal(await onDisk("widget.js").catch(() => null), null);
  });
});
