// Moving through code by keys and clicks with Debian's clangd on a small C++ project: Go to
// Implementation of a virtual through the chooser and its filter, the gutter marks of overridden
// members, the File Structure popup, member moves, the Structure window, the navigation link under
// a held Ctrl, a system header opened read-only, the Find Usages window's filters, preview and
// rerun, and TODO notes marked in the editor and listed in their window.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { clangdReady, clickWordIn, editorWindow, goToFile, until, writeCompileCommands } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 60_000;

const SHAPES_H =
  "#pragma once\nstruct Shape {\n  virtual int area() const { return 0; }\n  virtual ~Shape() = default;\n};\nint total(const Shape& s);\n";
const SQUARE_CPP =
  '#include "shapes.hpp"\nstruct Square : Shape {\n  int area() const override { return 4; }\n};\nint square_area() { return Square().area(); }\n';
const CIRCLE_CPP =
  '#include "shapes.hpp"\nstruct Circle : Shape {\n  int area() const override { return 3; }\n};\nint circle_area() { return Circle().area(); }\n';
const MAIN_CPP =
  '#include "shapes.hpp"\n\nint total(const Shape& s) { return s.area(); }\n\nint main() {\n  int count = 0;\n  count = 2;\n  return count + 1;\n}\n';

const HELLO_CPP = '#include <stdio.h>\n\nint hello() { return puts("hi"); }\n';

const NOTES_CPP =
  '// TODO: tidy the shapes\nconst char* label = "TODO later";\nint spare() { return 0; } // FIXME: drop it\n';

const caretLine = (page) =>
  page.evaluate(
    () => document.activeElement?.closest?.(".cm-editor")?.querySelector(".cm-activeLine")?.textContent ?? null,
  );

describe("navigation with clangd", () => {
  let browser;
  let page;
  let tree;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-navigation",
      files: {
        "shapes.hpp": SHAPES_H,
        "square.cpp": SQUARE_CPP,
        "circle.cpp": CIRCLE_CPP,
        "main.cpp": MAIN_CPP,
        "notes.cpp": NOTES_CPP,
        "hello.cpp": HELLO_CPP,
      },
      timeoutMs: STEP_MS,
    }));
    await writeCompileCommands(tree, ["square.cpp", "circle.cpp", "main.cpp", "hello.cpp"]);
    await open("main.cpp");
    await clangdReady(page);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("lists the implementations of a virtual, filters them and opens the one chosen", async () => {
    await open("shapes.hpp");
    const chooser = page.getByRole("dialog", { name: "Choose Implementation of area (2 found)" });
    // The implementations in files not open come from clangd's background index: ask until it has both.
    await until(
      async () => {
        await clickWordIn(editorOf("shapes.hpp").locator(".cm-line").nth(2), "area", STEP_MS);
        await page.keyboard.press("Control+Alt+b");
        try {
          await chooser.waitFor({ timeout: 5_000 });
          return true;
        } catch {
          await page.keyboard.press("Escape");
          return false;
        }
      },
      "both implementations listed",
      180_000,
    );
    await chooser.getByRole("option").filter({ hasText: "return 4" }).waitFor({ timeout: STEP_MS });
    await chooser.getByRole("option").filter({ hasText: "return 3" }).waitFor({ timeout: STEP_MS });
    await chooser.getByRole("textbox", { name: "Filter" }).fill("circle");
    await until(async () => (await chooser.getByRole("option").count()) === 1, "one row left", STEP_MS);
    await page.keyboard.press("Enter");
    await editorOf("circle.cpp").waitFor({ timeout: STEP_MS });
    await until(
      async () => /return 3/.test((await caretLine(page)) ?? ""),
      "the caret on Circle's area",
      STEP_MS,
      () => caretLine(page),
    );
  });

  it("marks the implemented members in the gutter and opens their implementations from the mark", async () => {
    await open("shapes.hpp");
    const marks = editorOf("shapes.hpp").locator("..").locator("..").locator(".cm-nav-marker");
    const method = page.locator('.cm-nav-marker[title="Is overridden in Circle, Square"]');
    await until(
      async () => (await method.count()) === 1,
      "the mark of area",
      STEP_MS,
      async () => (await marks.evaluateAll((l) => l.map((m) => m.title))).join(" | "),
    );
    await page.locator('.cm-nav-marker[title="Is implemented by Circle, Square"]').waitFor({ timeout: STEP_MS });
    await method.click();
    const chooser = page.getByRole("dialog", { name: "Choose Overriding Method of area (2 found)" });
    await chooser.getByRole("option").filter({ hasText: "return 4" }).click();
    await editorOf("square.cpp").waitFor({ timeout: STEP_MS });
  });

  it("lists the file's members in the File Structure popup and jumps to the one chosen", async () => {
    await open("main.cpp");
    await editorOf("main.cpp").locator(".cm-line").first().click();
    await page.keyboard.press("Control+F12");
    const popup = page.getByRole("dialog", { name: "Structure of main.cpp" });
    await popup.getByRole("option").filter({ hasText: "total" }).waitFor({ timeout: STEP_MS });
    await popup.getByRole("option").filter({ hasText: "main" }).waitFor({ timeout: STEP_MS });
    await popup.getByRole("textbox", { name: "Filter" }).fill("main");
    await until(async () => (await popup.getByRole("option").count()) === 1, "main alone", STEP_MS);
    await page.keyboard.press("Enter");
    await popup.waitFor({ state: "detached", timeout: STEP_MS });
    await until(
      async () => /int main\(\)/.test((await caretLine(page)) ?? ""),
      "the caret on main",
      STEP_MS,
      async () =>
        `${await caretLine(page)} / ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 200))}`,
    );
    // Member moves: up to total, down to main again.
    await page.keyboard.press("Alt+ArrowUp");
    await until(async () => /int total/.test((await caretLine(page)) ?? ""), "the caret on total", STEP_MS);
    await page.keyboard.press("Alt+ArrowDown");
    await until(async () => /int main\(\)/.test((await caretLine(page)) ?? ""), "back on main", STEP_MS);
    // The Structure window lists the same and moves the caret.
    await page.keyboard.press("Alt+7");
    const structure = page.getByRole("tree", { name: "Structure" });
    await structure.getByRole("treeitem").filter({ hasText: "total" }).click();
    await until(async () => /int total/.test((await caretLine(page)) ?? ""), "the caret on total again", STEP_MS);
    await editorOf("main.cpp").waitFor({ state: "visible", timeout: STEP_MS });
  });

  it("underlines a word with a declaration while Ctrl is held, and goes there on a click", async () => {
    await open("main.cpp");
    const word = editorOf("main.cpp").locator(".cm-line").nth(2).getByText("area");
    const link = editorOf("main.cpp").locator(".cm-lsp-navlink");
    await page.keyboard.down("Control");
    try {
      await until(
        async () => {
          const box = await word.boundingBox();
          await page.mouse.move(box.x + 2, box.y + box.height / 2);
          return (await link.count()) === 1;
        },
        "the link under the mouse",
        STEP_MS,
      );
      assert.equal(await link.textContent(), "area");
      await link.click();
    } finally {
      await page.keyboard.up("Control");
    }
    await until(
      async () => /virtual int area\(\)/.test((await caretLine(page)) ?? ""),
      "the caret on the declaration",
      STEP_MS,
      () => caretLine(page),
    );
  });

  it("opens a declaration in a system header as a read-only tab named by its path's segments", async () => {
    await open("hello.cpp");
    // clangd classes puts as a function once it has read the header for this file: before that, on a
    // loaded machine, it can answer that there is no declaration.
    const line = editorOf("hello.cpp").locator(".cm-line").nth(2);
    await line.locator(".cm-lsp-token-function").filter({ hasText: "puts" }).first().waitFor({ timeout: STEP_MS });
    await line.getByText("puts").click();
    await page.keyboard.press("Control+b");
    const header = page.getByRole("textbox", { name: "Editor for file:///usr/include/stdio.h", exact: true });
    await header.waitFor({ timeout: STEP_MS });
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /^usr › include › stdio\.h/ })
      .waitFor({ timeout: STEP_MS });
    await until(
      async () => /extern int puts \(/.test((await caretLine(page)) ?? ""),
      "the caret on puts's declaration",
      STEP_MS,
      () => caretLine(page),
    );
    await page.keyboard.type("zz");
    assert.equal(/zz/.test((await caretLine(page)) ?? ""), false);
  });

  it("finds usages into a tab with a preview, a rerun and access filters", async () => {
    await open("main.cpp");
    // Alt+F7 in a file whose server the page does not know ready yet only says there is none.
    await clangdReady(page);
    await clickWordIn(editorOf("main.cpp").locator(".cm-line").nth(5), "count", STEP_MS);
    await page.keyboard.press("Alt+F7");
    const usages = page.getByRole("region", { name: "Find Usages" });
    await usages.getByRole("tab", { name: "Usages of 'count'" }).waitFor({ timeout: STEP_MS });
    const write = usages.getByRole("treeitem").filter({ hasText: "count = 2;" });
    await write.waitFor({ timeout: STEP_MS });
    await write.click();
    const preview = usages.getByRole("region", { name: "Preview" });
    await preview.locator(".is-usage").filter({ hasText: "count = 2;" }).waitFor({ timeout: STEP_MS });
    await usages.getByRole("button", { name: "Next Occurrence" }).click();
    await preview.locator(".is-usage").filter({ hasText: "return count + 1;" }).waitFor({ timeout: STEP_MS });
    await until(async () => /return count \+ 1/.test((await caretLine(page)) ?? ""), "the usage opened", STEP_MS);
    // clangd classifies no access: its usages count as reads.
    await usages.getByRole("checkbox", { name: "Show read accesses" }).uncheck();
    await usages.getByText("No usages match the access filters.").waitFor({ timeout: STEP_MS });
    await usages.getByRole("checkbox", { name: "Show read accesses" }).check();
    await usages.getByRole("button", { name: "Rerun Find Usages" }).click();
    await write.waitFor({ timeout: STEP_MS });
    await usages.getByRole("tab", { name: "Usages of 'count'" }).waitFor({ timeout: STEP_MS });
  });

  it("marks a TODO comment in the editor and lists the project's notes", async () => {
    await open("notes.cpp");
    const editor = editorOf("notes.cpp");
    await editor.locator(".cm-tk-todo-todo").filter({ hasText: "TODO: tidy the shapes" }).waitFor({ timeout: STEP_MS });
    await editor.locator(".cm-tk-todo-fixme").filter({ hasText: "FIXME: drop it" }).waitFor({ timeout: STEP_MS });
    // A word in a string is no note.
    await until(async () => (await editor.locator(".cm-tk-todo").count()) === 2, "two marks only", STEP_MS);
    await page.getByRole("menubar").getByRole("menuitem", { name: "View" }).click();
    await page.getByRole("menuitem", { name: "TODO", exact: true }).click();
    const todo = page.getByRole("region", { name: "TODO" });
    const note = todo.getByRole("treeitem").filter({ hasText: "TODO: tidy the shapes" });
    await note.waitFor({ timeout: STEP_MS });
    await todo.getByRole("treeitem").filter({ hasText: "FIXME: drop it" }).waitFor({ timeout: STEP_MS });
    await todo.getByRole("searchbox", { name: "Filter" }).fill("fixme");
    await note.waitFor({ state: "detached", timeout: STEP_MS });
    await todo.getByRole("searchbox", { name: "Filter" }).fill("");
    await note.click();
    await todo
      .getByRole("region", { name: "Preview" })
      .locator(".is-usage")
      .filter({ hasText: "tidy the shapes" })
      .waitFor({ timeout: STEP_MS });
    await note.dblclick();
    await until(async () => /TODO: tidy the shapes/.test((await caretLine(page)) ?? ""), "the note opened", STEP_MS);
  });
});
