// The editor's editing actions on their default keys and its context menu, as a person uses them on
// a thread's real files.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, holdCalls, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// A C file with a statement to complete and a block head below it; two tests type into a copy each.
const C_MAIN = "int add(int a, int b);\n\nint main(void) {\n    int total = add(1, 2)\n    if (total > 2)\n}\n";
const C_COMPLETED =
  "int add(int a, int b);\n\nint main(void) {\n    int total = add(1, 2);\n    total++;\n    if (total > 2) {\n        return total;\n    }\n}\n";

const FILES = {
  "lines.txt": "one\ntwo\nthree\n",
  "words.txt": "foo food foo\n",
  "many.txt": Array.from({ length: 60 }, (_, i) => `item${String(i + 1).padStart(2, "0")}`).join(" ") + "\n",
  "head.c": "int f(void) {\n    if (ready)\n}\n",
  "main.c": C_MAIN,
  "marked.c": C_MAIN,
  "moves.ts": "const a = 1;\nfunction f() {\n  return a;\n}\nconst b = 2;\n",
  "block.ts": "const a = 1;\n",
  "keys.ts": "call(first, second);\nlet x = [1, (2)];\nfunction g() { return 1; }\n",
  "expand.txt": "counter council count\ncou\n",
  "find.ts": 'const x = "x"; // x\n/* x */ x;\n',
  "src/net/mod.rs": "pub struct Addr;\n\nimpl Display for Addr {\n    fn fmt(&self) -> u8 {\n        0\n    }\n}\n",
  "cols.txt": "abcd\nab\nabcd\n",
  "unwrap.ts": "function f(a: boolean) {\n  if (a) {\n    go();\n    stop();\n  }\n}\n",
  "Calc.java": "class Calc {\n    int f() {\n        int x = g(h(1\n        return x;\n    }\n}\n",
  "Typed.java": "class Typed {\n    int f() {\n        int x = g(h(1\n        return x;\n    }\n}\n",
  "moves.rb": "a = 1\nb = 2\n",
  "humps.txt": "parseJSONResponse2_x = 1\n",
  "diffs.txt": Array.from({ length: 12 }, (_, i) => `l${i + 1}`).join("\n") + "\n",
};

describe("the editor's editing actions", () => {
  let browser;
  let page;
  let work;
  let tree;
  let call;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const setSetting = (key, value) => call("editor_settings_set", { threadId: null, scope: "global", key, value });

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
    await editorOf(name).click();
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

  // The editor's menu opened by a right click on `target`: a scroll anywhere closes a menu, and the
  // tab strip may still be scrolling the new tab into view, so it is opened until it stays.
  async function contextMenu(target) {
    const menu = page.getByRole("menu").filter({ has: page.getByRole("menuitem", { name: /^Cut/ }) });
    await until(
      async () => {
        if (await menu.isVisible()) return true;
        await target.click({ button: "right" });
        return false;
      },
      "the editor's menu open",
      STEP_MS,
    );
    return menu;
  }

  // The caret to line `line` (1-based), column `col`.
  async function caretAt(line, col) {
    await page.keyboard.press("Control+Home");
    for (let i = 1; i < line; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Home");
    for (let i = 0; i < col; i++) await page.keyboard.press("ArrowRight");
  }

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-edits",
      files: FILES,
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
    await setSetting("files.autoSave", false);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("Ctrl+Y deletes the caret's line and keeps its column", async () => {
    await open("lines.txt");
    await caretAt(2, 1);
    await page.keyboard.press("Control+y");
    await textIs("lines.txt", "one\nthree\n", "the second line deleted");
    await page.keyboard.type("X");
    await textIs("lines.txt", "one\ntXhree\n", "the caret at the same column of the next line");
  });

  // Before the C test below, which loads the page's C mode.
  it("Ctrl+Shift+Enter on a C block head opened before the page's C mode came waits for it, the keys after it", async () => {
    // The script that defines the page's C mode is answered only once released.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let asked;
    const requested = new Promise((resolve) => (asked = resolve));
    const handler = async (route) => {
      const response = await route.fetch();
      const body = await response.text();
      if (/name:[`"']cpp[`"']/.test(body) && body.includes("CompoundStatement")) {
        asked();
        await held;
      }
      await route.fulfill({ response, body });
    };
    await page.route("**/assets/*.js", handler);
    try {
      await open("head.c");
      await requested;
      await caretAt(2, 0);
      await page.keyboard.press("End");
      await page.keyboard.press("Control+Shift+Enter");
      await page.keyboard.type("go();");
      release();
      await textIs(
        "head.c",
        "int f(void) {\n    if (ready) {\n        go();\n    }\n}\n",
        "the block head given its braces by the page's rule, the keys inside",
      );
    } finally {
      release();
      await page.unroute("**/assets/*.js", handler);
    }
  });

  // In a copy of C_MAIN: the first statement completed and typed after, then Ctrl+Shift+Enter on the
  // block head below it.
  async function intoBlockHead(name) {
    await open(name);
    await caretAt(4, 10);
    await page.keyboard.press("Control+Shift+Enter");
    await page.keyboard.type("total++;");
    await textIs(
      name,
      "int add(int a, int b);\n\nint main(void) {\n    int total = add(1, 2);\n    total++;\n    if (total > 2)\n}\n",
      "the semicolon added and a new line at the statement's indentation",
    );
    await caretAt(6, 5);
    await page.keyboard.press("Control+Shift+Enter");
  }

  it("Ctrl+Shift+Enter completes a C statement with its semicolon and a block head with braces", async () => {
    await intoBlockHead("main.c");
    await page.keyboard.type("return total;");
    await textIs("main.c", C_COMPLETED, "the block head given its braces, the caret inside");
  });

  // The server's mark for the word's first letter, come before the rest of the word, is drawn
  // around that letter alone; the keys after it still go on where the caret is.
  it("keys typed after the language server marks the word's first letter go on after that word", async () => {
    await intoBlockHead("marked.c");
    await page.keyboard.type("r");
    const line = editorOf("marked.c").locator(".cm-line").nth(6);
    await until(
      async () => (await line.locator(".cm-lintRange").allTextContents()).join("") === "r",
      "clangd's problem with the lone r marked",
      STEP_MS,
    );
    await page.keyboard.type("eturn total;");
    await textIs("marked.c", C_COMPLETED, "the word whole and the keys after it");
  });

  it("Ctrl+Shift+Up and Down move a statement past its neighbour, a whole function at once", async () => {
    await open("moves.ts");
    await caretAt(5, 6);
    await page.keyboard.press("Control+Shift+ArrowUp");
    await textIs(
      "moves.ts",
      "const a = 1;\nconst b = 2;\nfunction f() {\n  return a;\n}\n",
      "the last statement above the function",
    );
    // The caret moved along with it.
    await page.keyboard.type("X");
    await textIs(
      "moves.ts",
      "const a = 1;\nconst Xb = 2;\nfunction f() {\n  return a;\n}\n",
      "the caret in the moved line",
    );
    await page.keyboard.press("Control+z");
    await textIs("moves.ts", "const a = 1;\nconst b = 2;\nfunction f() {\n  return a;\n}\n", "the typing undone");
    // The function moves up past the first statement as one piece.
    await caretAt(3, 3);
    await page.keyboard.press("Control+Shift+ArrowUp");
    await page.keyboard.press("Control+Shift+ArrowUp");
    await textIs("moves.ts", "function f() {\n  return a;\n}\nconst a = 1;\nconst b = 2;\n", "the function first");
    // A statement inside a body does not leave it past its brace.
    await caretAt(2, 3);
    await page.keyboard.press("Control+Shift+ArrowUp");
    await page.keyboard.press("Control+Shift+ArrowDown");
    await textIs(
      "moves.ts",
      "function f() {\n  return a;\n}\nconst a = 1;\nconst b = 2;\n",
      "the body's only statement stays",
    );
  });

  it("adds the next occurrence of whole words, skips a longer word, unselects and selects all", async () => {
    await open("words.txt");
    await caretAt(1, 1);
    // The word at the caret, then the third word: 'food' is not the whole word.
    await page.keyboard.press("Alt+j");
    await page.keyboard.press("Alt+j");
    await page.keyboard.type("X");
    await textIs("words.txt", "X food X\n", "both whole words replaced");
    await page.keyboard.press("Control+z");
    await textIs("words.txt", "foo food foo\n", "undone");
    // Unselect drops the one added last.
    await caretAt(1, 1);
    await page.keyboard.press("Alt+j");
    await page.keyboard.press("Alt+j");
    await page.keyboard.press("Alt+Shift+j");
    await page.keyboard.type("Y");
    await textIs("words.txt", "Y food foo\n", "only the first one typed over");
    await page.keyboard.press("Control+z");
    // Select All: every whole word at once.
    await caretAt(1, 10);
    await page.keyboard.press("Control+Alt+Shift+j");
    await page.keyboard.type("Z");
    await textIs("words.txt", "Z food Z\n", "every occurrence typed over");
  });

  it("a completion list longer than the rows it draws reaches every option with the arrows", async () => {
    await open("many.txt");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("ite");
    const list = page.locator(".cm-tooltip-autocomplete > ul");
    const rows = list.locator("li");
    await until(async () => (await rows.count()) > 0, "the list open", STEP_MS);
    // Sixty words, drawn a part at a time: the rest of the list is marked as more below.
    assert.ok((await rows.count()) < 60, `rows drawn: ${await rows.count()}`);
    assert.match((await list.getAttribute("class")) ?? "", /cm-completionListIncompleteBottom/);
    // Each option's id ends with its place in the whole list. A list just drawn leaves the arrows to
    // the editor for a moment (so a key meant for the text is not taken by a list that came under
    // it), and another source's answer draws it again: Down is pressed until the 46th is selected.
    const selected = list.locator("li[aria-selected]");
    const place = async () =>
      Number(/-(\d+)$/.exec((await selected.getAttribute("id").catch(() => "")) ?? "")?.[1] ?? -1);
    let at = -1;
    await until(
      async () => {
        if ((at = await place()) >= 45) return true;
        await page.keyboard.press("ArrowDown");
        return false;
      },
      "the 46th option drawn and selected",
      3 * STEP_MS,
      async () => `(at option ${at + 1})`,
    );
    assert.match((await list.getAttribute("class")) ?? "", /cm-completionListIncompleteTop/);
    const word = await selected.locator(".cm-completionLabel").textContent();
    assert.match(word ?? "", /^item\d\d$/);
    await page.keyboard.press("Enter");
    await textIs("many.txt", `${FILES["many.txt"].split("\n")[0]}\n${word}`, "the option reached inserted");
  });

  it("Ctrl+Shift+/ wraps the line in a block comment and takes it off again", async () => {
    await open("block.ts");
    await caretAt(1, 3);
    await page.keyboard.press("Control+Shift+/");
    await textIs("block.ts", "/*const a = 1;*/\n", "the line's text commented");
    await page.keyboard.press("Control+Shift+/");
    await textIs("block.ts", "const a = 1;\n", "the comment taken off");
  });

  it("every other editing key does what its name says", async () => {
    // [caret line, column, key, text after, what]
    const CASES = [
      [
        1,
        7,
        "Control+Alt+Shift+ArrowRight",
        "call(second, first);\nlet x = [1, (2)];\nfunction g() { return 1; }\n",
        "Move Element Right",
      ],
      [
        1,
        15,
        "Control+Alt+Shift+ArrowLeft",
        "call(second, first);\nlet x = [1, (2)];\nfunction g() { return 1; }\n",
        "Move Element Left",
      ],
      [
        1,
        3,
        "Shift+Enter",
        "call(first, second);\n\nlet x = [1, (2)];\nfunction g() { return 1; }\n",
        "Start New Line",
      ],
      [
        2,
        3,
        "Control+Alt+Enter",
        "call(first, second);\n\nlet x = [1, (2)];\nfunction g() { return 1; }\n",
        "Start New Line Before",
      ],
      [
        2,
        4,
        "Control+Enter",
        "call(first, second);\nlet\n    x = [1, (2)];\nfunction g() { return 1; }\n",
        "Split Line",
      ],
    ];
    await open("keys.ts");
    const start = FILES["keys.ts"];
    for (const [line, col, key, want, what] of CASES) {
      await textIs("keys.ts", start, `the text as it started before ${what}`);
      await caretAt(line, col);
      await page.keyboard.press(key);
      await textIs("keys.ts", want, what);
      await page.keyboard.press("Control+z");
    }
    await textIs("keys.ts", start, "the last one undone");
    // The carets' moves, shown by what typing leaves.
    const MOVES = [
      [
        2,
        9,
        "Control+Shift+m",
        "call(first, second);\nlet x = [1, (2)|];\nfunction g() { return 1; }\n",
        "Matching Brace",
      ],
      [
        2,
        8,
        "Control+Shift+m",
        "call(first, second);\nlet x = [1, (2)]|;\nfunction g() { return 1; }\n",
        "Matching Brace from before it",
      ],
      [
        3,
        20,
        "Control+[",
        "call(first, second);\nlet x = [1, (2)];\nfunction g() {| return 1; }\n",
        "Code Block Start",
      ],
      [3, 20, "Control+]", "call(first, second);\nlet x = [1, (2)];\nfunction g() { return 1; |}\n", "Code Block End"],
    ];
    for (const [line, col, key, want, what] of MOVES) {
      await caretAt(line, col);
      await page.keyboard.press(key);
      await page.keyboard.type("|");
      await textIs("keys.ts", want, what);
      await page.keyboard.press("Control+z");
      await textIs("keys.ts", start, `${what} undone`);
    }
    // Insert: typing replaces the characters after the caret.
    await caretAt(1, 0);
    await page.keyboard.press("Insert");
    await page.locator(".cm-editor.cm-tk-blockCaret").waitFor({ timeout: STEP_MS });
    await page.keyboard.type("tall");
    await textIs("keys.ts", "tall(first, second);\nlet x = [1, (2)];\nfunction g() { return 1; }\n", "overwritten");
    await page.keyboard.press("Insert");
    await page.keyboard.type("!");
    await textIs("keys.ts", "tall!(first, second);\nlet x = [1, (2)];\nfunction g() { return 1; }\n", "inserted again");

    // Alt+/ cycles through the words before the caret, nearest first, then back to the prefix.
    await open("expand.txt");
    await caretAt(2, 3);
    const expanded = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Alt+/");
      const line = (await textOf("expand.txt")).split("\n")[1];
      expanded.push(line);
    }
    assert.deepEqual(expanded, ["count", "council", "counter", "cou"]);
  });

  it("zooms the editor's font in and out by a pixel, and View › Reset Font Size takes it back", async () => {
    await open("lines.txt");
    const size = () =>
      page.evaluate(() => parseFloat(getComputedStyle(document.activeElement.closest(".cm-editor")).fontSize));
    const base = await size();
    await page.keyboard.press("Alt+Shift+.");
    await until(async () => (await size()) === base + 1, "one pixel larger", STEP_MS, size);
    await page.keyboard.press("Alt+Shift+,");
    await page.keyboard.press("Alt+Shift+,");
    await until(async () => (await size()) === base - 1, "one pixel smaller than at first", STEP_MS, size);
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await page.getByRole("menuitem", { name: /^Reset Font Size/ }).click();
    await editorOf("lines.txt").click();
    await until(async () => (await size()) === base, "the configured size again", STEP_MS, size);
  });

  it("the context menu carries Go To, Rename…, Refactor, Generate… and Show History, and what areas add", async () => {
    await open("moves.ts");
    const menu = await contextMenu(editorOf("moves.ts").locator(".cm-line").first());
    await menu.getByRole("menuitem", { name: /^Go To/ }).waitFor({ timeout: STEP_MS });
    // Git is the version-control area's entry, Show History the local history's action.
    for (const name of [/^Rename…/, /^Refactor\b/, /^Generate…/, /^Show History/, /^Git/])
      await menu.getByRole("menuitem", { name }).waitFor({ timeout: STEP_MS });
    // A disabled row says why.
    assert.equal(await menu.getByRole("menuitem", { name: /^Cut/ }).getAttribute("title"), "Nothing is selected.");
    await menu.getByRole("menuitem", { name: /^Go To/ }).hover();
    await page.getByRole("menuitem", { name: /^Declaration or Usages/ }).waitFor({ timeout: STEP_MS });
    await page.getByRole("menuitem", { name: /^Find Usages/ }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    // The gutter's menu carries what the version-control area adds.
    await page
      .locator(".cm-editor", { has: editorOf("moves.ts") })
      .locator(".cm-gutters")
      .click({ button: "right" });
    await page
      .getByRole("menu")
      .filter({ has: page.getByText("Soft-Wrap", { exact: true }) })
      .getByRole("menuitem", { name: /^Annotate with Git Blame/ })
      .waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    // Show History opens the file's local history.
    await (
      await contextMenu(editorOf("moves.ts").locator(".cm-line").first())
    )
      .getByRole("menuitem", { name: /^Show History/ })
      .click();
    await page
      .getByRole("region", { name: "Local History" })
      .getByText("Versions of moves.ts")
      .waitFor({ timeout: STEP_MS });
  });

  it("F7 and Shift+F7 step through a diff's differences, and Go to Code opens the one reached", async () => {
    await open("diffs.txt");
    await caretAt(12, 0);
    await page.keyboard.type("Z");
    await page.keyboard.press("Control+s");
    await until(
      async () => (await readFile(join(tree, "diffs.txt"), "utf8")).includes("Zl12"),
      "the first save",
      STEP_MS,
    );
    await caretAt(2, 0);
    await page.keyboard.type("X");
    await caretAt(10, 0);
    await page.keyboard.type("X");
    await page.keyboard.press("Control+s");
    await until(
      async () => (await readFile(join(tree, "diffs.txt"), "utf8")).includes("Xl10"),
      "the second save",
      STEP_MS,
      // What the file, the editor and the focus hold, and any popup or dialog over them.
      async () =>
        JSON.stringify({
          file: await readFile(join(tree, "diffs.txt"), "utf8"),
          editor: await editorOf("diffs.txt").locator(".cm-content").innerText(),
          focus: await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 300)),
          over: await page.evaluate(() =>
            [...document.querySelectorAll("[role=dialog], [role=alertdialog], .cm-tooltip")].map((d) =>
              d.outerHTML.slice(0, 400),
            ),
          ),
        }),
    );
    await (
      await contextMenu(editorOf("diffs.txt").locator(".cm-line").first())
    )
      .getByRole("menuitem", { name: /^Show History/ })
      .click();
    const history = page.getByRole("region", { name: "Local History" });
    const saved = history
      .getByRole("list", { name: "Local versions" })
      .getByRole("listitem")
      .filter({ hasText: "Saved" });
    await until(async () => (await saved.count()) >= 2, "two saved versions", STEP_MS);
    await saved.nth(1).getByRole("button", { name: "Compare" }).click();
    const toolbar = history.getByRole("toolbar", { name: "Diff actions" });
    await until(async () => /2 differences/.test(await toolbar.textContent()), "two differences", STEP_MS);
    // A click at the top puts the diff's caret before its first difference.
    await history
      .locator(".vcs-diff-body .cm-line")
      .first()
      .click({ position: { x: 1, y: 1 } });
    await page.keyboard.press("F7");
    await page.keyboard.press("F7");
    await toolbar.getByRole("button", { name: "Go to Code" }).click();
    await until(
      async () =>
        (await page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? "")).endsWith("diffs.txt"),
      "the editor focused",
      STEP_MS,
    );
    await page.keyboard.type("Q");
    await until(
      async () => (await textOf("diffs.txt")).split("\n")[9] === "QXl10",
      "the second difference",
      STEP_MS,
      () => textOf("diffs.txt"),
    );
    // Back to the first one.
    await history
      .locator(".vcs-diff-body .cm-line")
      .first()
      .click({ position: { x: 1, y: 1 } });
    await page.keyboard.press("F7");
    await page.keyboard.press("F7");
    await page.keyboard.press("Shift+F7");
    await toolbar.getByRole("button", { name: "Go to Code" }).click();
    await until(
      async () =>
        (await page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? "")).endsWith("diffs.txt"),
      "the editor focused again",
      STEP_MS,
    );
    await page.keyboard.type("P");
    await until(
      async () => (await textOf("diffs.txt")).split("\n")[1] === "PXl2",
      "the first difference",
      STEP_MS,
      () => textOf("diffs.txt"),
    );
  });

  it("the find bar's search context keeps the matches in comments, in strings, or outside them", async () => {
    await open("find.ts");
    await page.keyboard.press("Control+f");
    const bar = page.getByRole("region", { name: "Find and replace" });
    await bar.getByRole("textbox", { name: "Find" }).fill("x");
    const counter = bar.getByRole("status");
    const total = async (n) =>
      until(
        async () => new RegExp(`/${n}$`).test((await counter.textContent()) ?? ""),
        `${n} matches`,
        STEP_MS,
        () => counter.textContent(),
      );
    await total(5);
    const context = bar.getByRole("combobox", { name: "Search context" });
    for (const [label, n] of [
      ["In Comments", 2],
      ["In String Literals", 1],
      ["Except Comments", 3],
      ["Except Comments and String Literals", 2],
      ["Anywhere", 5],
    ]) {
      await context.selectOption({ label });
      await total(n);
    }
    await page.keyboard.press("Escape");
  });

  it("Copy Reference names the Rust method the caret is in, and Enter continues a line comment", async () => {
    await open("mod.rs");
    await caretAt(5, 8);
    const menu = await contextMenu(editorOf("mod.rs").locator(".cm-line").nth(4));
    await menu.getByRole("menuitem", { name: /^Copy \/ Paste Special/ }).hover();
    await page.getByRole("menuitem", { name: /^Copy Reference/ }).click();
    await page.getByText("Copied reference: crate::net::Addr::fmt").first().waitFor({ timeout: STEP_MS });

    await open("block.ts");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// explain this");
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
    // No completion list left open to take the Enter.
    await page.keyboard.press("Escape");
    await page.keyboard.press("Enter");
    await page.keyboard.type("to ");
    await textIs("block.ts", "const a = 1;\n// explain\n// to this", "the comment continued on the new line");
  });

  it("column mode grows a block with Shift and the arrows, clamped to short lines, and types into every line", async () => {
    await open("cols.txt");
    await caretAt(1, 1);
    await page.keyboard.press("Alt+Shift+Insert");
    await page.locator(".cm-editor.cm-tk-columnMode").waitFor({ timeout: STEP_MS });
    for (const key of ["Shift+ArrowDown", "Shift+ArrowDown", "Shift+ArrowRight", "Shift+ArrowRight"])
      await page.keyboard.press(key);
    await page.keyboard.type("X");
    await textIs("cols.txt", "aXd\naX\naXd\n", "the block typed over on each line");
    await page.keyboard.press("Alt+Shift+Insert");
    await page.locator(".cm-editor.cm-tk-columnMode").waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("Ctrl+Shift+Delete unwraps the if around the caret, its body re-indented in its place", async () => {
    await open("unwrap.ts");
    await caretAt(3, 6);
    await page.keyboard.press("Control+Shift+Delete");
    await textIs("unwrap.ts", "function f(a: boolean) {\n  go();\n  stop();\n}\n", "the if unwrapped");
  });

  it("Ctrl+Shift+Enter in Java mends the statement from the back end's syntax errors", async () => {
    await open("Calc.java");
    await caretAt(3, 0);
    await page.keyboard.press("End");
    await page.keyboard.press("Control+Shift+Enter");
    await textIs(
      "Calc.java",
      "class Calc {\n    int f() {\n        int x = g(h(1));\n        \n        return x;\n    }\n}\n",
      "the closers and the semicolon added, and a new line",
    );
  });

  it("Ctrl+Shift+Enter in Java puts the keys typed before the back end answers after the completion", async () => {
    await open("Typed.java");
    await caretAt(3, 0);
    await page.keyboard.press("End");
    // Typed while the page asks whether the back end has a grammar, then while it asks for the errors.
    for (const [cmd, typed, want] of [
      ["syntax_support", "int y = x", "        int x = g(h(1));\n        int y = x\n        return x;"],
      ["syntax_errors", "y++;", "        int x = g(h(1));\n        int y = x;\n        y++;\n        return x;"],
    ]) {
      const hold = await holdCalls(page, cmd);
      await page.keyboard.press("Control+Shift+Enter");
      await hold.asked;
      await page.keyboard.type(typed);
      await hold.release();
      await textIs(
        "Typed.java",
        `class Typed {\n    int f() {\n${want}\n    }\n}\n`,
        `"${typed}" after the completion`,
      );
    }
  });

  it("Ctrl+Shift+Down in Ruby moves the statement before the keys typed while the back end answers", async () => {
    await open("moves.rb");
    await page.keyboard.press("End");
    const hold = await holdCalls(page, "syntax_statement_at");
    await page.keyboard.press("Control+Shift+ArrowDown");
    await hold.asked;
    await page.keyboard.type("X");
    await hold.release();
    await textIs("moves.rb", "b = 2\na = 1X\n", "the statement moved down, the key typed at its end");
  });

  it("View › Distraction Free Mode hides the tabs, the status bar and the gutters, and shows them again", async () => {
    await open("lines.txt");
    const view = () => page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    const gutters = page.locator(".cm-editor", { has: editorOf("lines.txt") }).locator(".cm-gutters");
    await gutters.waitFor({ timeout: STEP_MS });
    await view();
    await page.getByRole("menuitem", { name: /^Distraction Free Mode/ }).click();
    await gutters.waitFor({ state: "hidden", timeout: STEP_MS });
    await page.locator(".editor-tabs-bar").waitFor({ state: "hidden", timeout: STEP_MS });
    await page.locator(".tk-statusbar").waitFor({ state: "hidden", timeout: STEP_MS });
    await view();
    await page.getByRole("menuitem", { name: /^Distraction Free Mode/ }).click();
    await gutters.waitFor({ timeout: STEP_MS });
    await page.locator(".editor-tabs-bar").waitFor({ timeout: STEP_MS });
  });

  it("with camel humps on, Ctrl+Right stops at each hump and Ctrl+Backspace deletes one", async () => {
    await open("humps.txt");
    await setSetting("editor.smartKeys.camelHumps", true);
    // The setting reaches the editor with the settings' change event.
    await until(
      async () => {
        await page.keyboard.press("Home");
        await page.keyboard.press("Shift+Control+ArrowRight");
        const word = await page.evaluate(() => window.getSelection()?.toString() ?? "");
        await page.keyboard.press("Home");
        return word === "parse";
      },
      "camel humps in force",
      STEP_MS,
    );
    const stops = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Control+ArrowRight");
      await page.keyboard.type("|");
      stops.push((await textOf("humps.txt")).split("\n")[0]);
      await page.keyboard.press("Backspace");
    }
    assert.deepEqual(stops, [
      "parse|JSONResponse2_x = 1",
      "parseJSON|Response2_x = 1",
      "parseJSONResponse2|_x = 1",
      "parseJSONResponse2_x| = 1",
    ]);
    await page.keyboard.press("Control+Backspace");
    await textIs("humps.txt", "parseJSONResponse2 = 1\n", "the last hump deleted");
    await setSetting("editor.smartKeys.camelHumps", false);
  });
});
