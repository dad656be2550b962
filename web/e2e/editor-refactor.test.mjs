// Refactoring in the editor with Debian's clangd, as a person does it: Rename of a symbol used in
// three files (previewed, applied whole, undone with Ctrl+Z), Rename of a local applied straight into
// the editor, a quick fix from Alt+Enter, and Reformat Code.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { clangdReady, editorWindow, goToFile, until, writeCompileCommands } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const POINT_H = "#pragma once\nstruct Point {\n  int x;\n  int y;\n};\nint length(const Point& p, int scale);\n";
const MAIN_CPP =
  '#include "point.h"\n\nint length(const Point& p, int scale) { return (p.x + p.y) * scale; }\n\nint main() {\n  Point p{1, 2};\n  return length(p, 2);\n}\n';
const UTIL_CPP = '#include "../point.h"\n\nint use(const Point& p) { return length(p, 1); }\n';
const MESSY_CPP = "int   messy( int a,int b ){return a+b;}\n";

describe("refactoring with clangd", () => {
  let browser;
  let page;
  let tree;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const onDisk = (name) => readFile(join(tree, name), "utf8");
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");

  async function open(name) {
    // Exactly the file: clangd's index under .cache holds files named after it, which may rank first.
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  // Clicks the `nth` (0-based) occurrence of `word` on 1-based `line`.
  async function clickWord(name, line, word, nth = 0) {
    await editorOf(name)
      .locator(".cm-line")
      .nth(line - 1)
      .getByText(word, { exact: true })
      .nth(nth)
      .click();
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-refactor",
      files: { "point.h": POINT_H, "main.cpp": MAIN_CPP, "lib/util.cpp": UTIL_CPP, "messy.cpp": MESSY_CPP },
      timeoutMs: STEP_MS,
    }));
    await writeCompileCommands(tree, ["main.cpp", "lib/util.cpp", "messy.cpp"]);
    // clangd finds the usages in files not open only through its background index: open them once.
    await open("lib/util.cpp");
    await open("main.cpp");
    await clangdReady(page);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("renames a function used in three files after the preview, and Ctrl+Z takes it back", async () => {
    await clickWord("main.cpp", 3, "length");
    await page.keyboard.press("Shift+F6");
    // Asked in place first; Rename again moves the question to the dialog.
    await editorOf("main.cpp").locator(".cm-tk-rename-primary").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Shift+F6");
    const ask = page.getByRole("dialog", { name: "Rename" });
    const field = ask.getByLabel("New name");
    await until(async () => (await field.inputValue()) === "length", "the current name offered", STEP_MS);
    await field.fill("measure");
    await page.keyboard.press("Enter");
    const preview = page.getByRole("dialog", { name: "Preview: Rename" });
    await preview.waitFor({ timeout: STEP_MS });
    for (const file of ["point.h", "main.cpp", "lib/util.cpp"])
      await preview.getByRole("region", { name: join(tree, file) }).waitFor();
    await preview.getByRole("button", { name: "Apply" }).click();
    await preview.waitFor({ state: "detached" });
    // Every file is written, the open ones too: their editors take the edit as saved text, so a kill
    // from here on finds the files and the editors alike.
    for (const [file, renamed] of [
      ["point.h", "int measure(const Point& p"],
      ["main.cpp", "return measure(p, 2)"],
      ["lib/util.cpp", "return measure(p, 1)"],
    ])
      await until(async () => (await onDisk(file)).includes(renamed), `${file} renamed on disk`, STEP_MS);
    await until(async () => /return measure\(p, 2\)/.test(await textOf("main.cpp")), "the editor renamed", STEP_MS);
    await until(
      async () =>
        (await page
          .getByRole("region", { name: "Editor", exact: true })
          .getByRole("tab", { name: /(main|util)\.cpp/ })
          .getByLabel("Unsaved changes")
          .count()) === 0,
      "the renamed editors saved",
      STEP_MS,
    );
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /util\.cpp/ })
      .click();
    await until(async () => /return measure\(p, 1\)/.test(await textOf("util.cpp")), "util.cpp renamed", STEP_MS);
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /main\.cpp/ })
      .click();

    await editorOf("main.cpp").click();
    await page.keyboard.press("Control+z");
    // The undo writes the files back, the open ones with their editors.
    await until(async () => (await onDisk("point.h")) === POINT_H, "point.h back", STEP_MS);
    await until(async () => /return length\(p, 2\)/.test(await textOf("main.cpp")), "the editor undone", STEP_MS);
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /util\.cpp/ })
      .click();
    await until(async () => /return length\(p, 1\)/.test(await textOf("util.cpp")), "util.cpp undone", STEP_MS);
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /main\.cpp/ })
      .click();
  });

  it("renames a parameter in place, mirrored as typed, without a preview; Escape puts the old name back", async () => {
    const marks = editorOf("main.cpp").locator(".cm-tk-rename");
    // The undo before this put the files back: without a ready server the rename goes by syntax alone.
    await clangdReady(page);
    await clickWord("main.cpp", 3, "scale");
    await page.keyboard.press("Shift+F6");
    // The declaration and its use, both marked; typing replaces the selected name in both.
    await until(async () => (await marks.count()) === 2, "both occurrences marked", STEP_MS);
    await page.keyboard.type("zoom");
    await until(
      async () => /int zoom\) \{ return \(p\.x \+ p\.y\) \* zoom; \}/.test(await textOf("main.cpp")),
      "the typing mirrored",
      STEP_MS,
      async () => textOf("main.cpp"),
    );
    await page.keyboard.press("Escape");
    await until(async () => (await marks.count()) === 0, "the marks gone", STEP_MS);
    assert.match(await textOf("main.cpp"), /int scale\) \{ return \(p\.x \+ p\.y\) \* scale; \}/);

    // A suggestion under the name is taken with a click, Enter renames through the server.
    await clickWord("main.cpp", 3, "scale");
    await page.keyboard.press("Shift+F6");
    const suggestions = page.getByRole("listbox", { name: "Name suggestions" });
    await suggestions.getByRole("option", { name: "SCALE", exact: true }).click();
    await page.keyboard.type("_FACTOR");
    await page.keyboard.press("Enter");
    await until(
      async () => /int SCALE_FACTOR\) \{ return \(p\.x \+ p\.y\) \* SCALE_FACTOR; \}/.test(await textOf("main.cpp")),
      "both uses renamed in the editor",
      STEP_MS,
      async () => textOf("main.cpp"),
    );
    assert.equal(await marks.count(), 0);
    assert.equal(await page.getByRole("dialog", { name: "Preview: Rename" }).count(), 0);
    // The rename is one step: one Undo gives the old name back in both places.
    await page.keyboard.press("Control+z");
    await until(
      async () => /int scale\) \{ return \(p\.x \+ p\.y\) \* scale; \}/.test(await textOf("main.cpp")),
      "one Undo",
      STEP_MS,
      async () => textOf("main.cpp"),
    );
  });

  it("offers the server's fix for a missing semicolon on Alt+Enter and applies it", async () => {
    await editorOf("main.cpp").locator(".cm-line").nth(5).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await until(
      async () => (await editorOf("main.cpp").locator(".cm-lintRange-error").count()) > 0,
      "the error marked",
      STEP_MS,
    );
    // clangd marks the word after the missing semicolon: the caret goes there, as a person's would.
    await clickWord("main.cpp", 7, "return");
    await page.keyboard.press("Alt+Enter");
    const fix = page.getByRole("menuitem", { name: /insert ';'/ });
    await fix.waitFor({ timeout: STEP_MS });
    await fix.click();
    await until(async () => /Point p\{1, 2\};/.test(await textOf("main.cpp")), "the semicolon back", STEP_MS);
  });

  it("reformats a file with Ctrl+Alt+L through the server", async () => {
    await open("messy.cpp");
    await editorOf("messy.cpp").click();
    await page.keyboard.press("Control+Alt+l");
    await until(
      async () => (await textOf("messy.cpp")).startsWith("int messy(int a, int b) { return a + b; }"),
      "the formatted text",
      STEP_MS,
      async () => textOf("messy.cpp"),
    );
  });
});
