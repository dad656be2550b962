// Templates as a person uses them: a file made from a file template through File › New, and the
// Live Templates and File and Code Templates pages adding, editing and deleting templates that the
// editor and File › New then use, on a thread's real files.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, exists, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

const readText = (p) => readFile(p, "utf8").catch(() => null);
// `value` is bound in f() only; `item` where the file goes on.
const NAMES_TS = "function f(value: number) {\n  return value;\n}\nconst item = [1];\n";

describe("templates in the window", () => {
  let browser;
  let page;
  let work;
  let tree;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");

  // File, then each named item in turn (submenus open by a click on their item).
  async function fileMenu(...path) {
    await page.locator("#menu-trigger-0").click();
    await page.locator("#menu-panel-0").waitFor();
    for (const name of path) {
      const item = page.getByRole("menuitem", { name, exact: true }).last();
      await item.waitFor({ timeout: STEP_MS });
      await item.click();
    }
  }

  // code.ts emptied, `typed` typed (the completion list closed) and Tab pressed.
  async function tabAfter(typed) {
    await editorOf("code.ts").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Delete");
    await page.keyboard.type(typed);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Tab");
  }

  async function fileIs(path, want, what) {
    await until(
      async () => (await readText(join(tree, path))) === want,
      what,
      STEP_MS,
      async () => JSON.stringify(await readText(join(tree, path))),
    );
  }

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-templates",
      files: { "code.ts": "\n", "names.ts": NAMES_TS, "notes/readme.txt": "notes\n" },
      timeoutMs: STEP_MS,
    }));
    await pageCall(page)("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "files.autoSave",
      value: false,
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("makes a file from a file template with its variables filled, and refuses a folder outside", async () => {
    await fileMenu("New", "Java", "Java Class");
    const dialog = page.getByRole("dialog", { name: "New from Template…" });
    await dialog.getByLabel("File name").fill("hello service");
    await dialog.getByLabel("Folder").fill("src/main/java/com/acme");
    await dialog.getByRole("button", { name: "Create" }).click();
    const want = "package com.acme;\npublic class HelloService {\n    \n}\n";
    await fileIs("src/main/java/com/acme/HelloService.java", want, "the new class");
    await dialog.waitFor({ state: "detached" });
    // It opens with the caret inside the class: typing goes there.
    await editorOf("HelloService.java").waitFor({ timeout: STEP_MS });
    await until(async () => (await textOf("HelloService.java")) === want, "the opened file");
    await page.keyboard.type("int x;");
    await until(async () => (await textOf("HelloService.java")).includes("    int x;\n}"), "typing at the end mark");

    // New from Template… with a folder that leaves the thread's folder: refused, nothing written.
    await fileMenu("New", "New from Template…");
    await dialog.getByLabel("Template").selectOption({ label: "Text File" });
    await dialog.getByLabel("File name").fill("far");
    await dialog.getByLabel("Folder").fill("../..");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.getByText("The file must stay inside the thread's folder.").waitFor({ timeout: STEP_MS });
    assert.equal(await exists(join(tree, "..", "..", "far.txt")), false);
    // An existing file is not overwritten: the back end's refusal is shown.
    await dialog.getByLabel("Folder").fill("notes");
    await dialog.getByLabel("File name").fill("readme.txt");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.getByText(/^Could not create notes\/readme\.txt: /).waitFor({ timeout: STEP_MS });
    assert.equal(await readText(join(tree, "notes/readme.txt")), "notes\n");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("adds, edits, disables and deletes live templates on their page, and the editor expands them", async () => {
    await fileMenu("Live Templates…");
    const pageDialog = page.getByRole("dialog", { name: "Live Templates" });
    await pageDialog.getByRole("button", { name: "Add Template" }).click();
    const editor = page.getByRole("dialog", { name: "New live template" });
    await editor.getByLabel("Abbreviation").fill("hey");
    await editor.getByLabel("Template text").fill("hello $WHO$!$END$");
    await editor.getByRole("button", { name: "Add Variable" }).click();
    const name = editor.getByLabel("Name", { exact: true });
    await editor.getByLabel("Default value").fill('"world"');
    // A variable name may not start with a digit.
    await name.fill("1x");
    await editor.getByRole("button", { name: "OK" }).click();
    await editor
      .getByText("A variable name has letters, digits and underscores, and does not start with a digit.")
      .waitFor();
    await name.fill("WHO");
    await editor.getByRole("button", { name: "OK" }).click();
    await editor.waitFor({ state: "detached" });
    const group = pageDialog.getByRole("group", { name: "User" });
    await group.getByText("hey", { exact: true }).waitFor();
    // A built-in switched off no longer expands.
    await pageDialog.getByRole("searchbox", { name: "Filter templates" }).fill("fori");
    const fori = pageDialog.getByRole("group", { name: "JavaScript / TypeScript" }).getByRole("checkbox");
    await fori.uncheck();
    await page.keyboard.press("Escape");
    await pageDialog.waitFor({ state: "detached" });

    await goToFile(page, "code.ts", { timeoutMs: STEP_MS });
    await editorOf("code.ts").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("hey");
    await page.keyboard.press("Tab");
    await until(
      async () => (await textOf("code.ts")) === "hello world!\n",
      "the user's template",
      STEP_MS,
      () => textOf("code.ts"),
    );
    await page.keyboard.type("you");
    await until(async () => (await textOf("code.ts")) === "hello you!\n", "the variable's field");
    await page.keyboard.press("Escape");
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("fori");
    await page.keyboard.press("Tab");
    await until(
      async () => /^hello you!\n\s*fori\s*\n/.test(await textOf("code.ts")),
      "fori left alone",
      STEP_MS,
      () => textOf("code.ts"),
    );
    assert.doesNotMatch(await textOf("code.ts"), /for \(/);

    // Edit the template, then delete it.
    await fileMenu("Live Templates…");
    await pageDialog.getByRole("searchbox", { name: "Filter templates" }).fill("hey");
    await pageDialog.getByRole("button", { name: "Edit live template hey" }).click();
    const edit = page.getByRole("dialog", { name: "Edit live template" });
    await edit.getByLabel("Template text").fill("bye $WHO$$END$");
    await edit.getByRole("button", { name: "OK" }).click();
    await edit.waitFor({ state: "detached" });
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("tarnwick.editor.templates")));
    assert.equal((await stored()).userTemplates[0].body, "bye $WHO$$END$");
    await pageDialog.getByRole("button", { name: "Delete live template hey" }).click();
    const confirm = page.getByRole("alertdialog").or(page.getByRole("dialog", { name: "Delete Live Template" }));
    await confirm.getByText("The live template hey will be deleted.").waitFor();
    await confirm.getByRole("button", { name: "Delete" }).click();
    await until(async () => (await pageDialog.getByText("hey", { exact: true }).count()) === 0, "the row gone");
    assert.deepEqual((await stored()).userTemplates, []);
    await page.keyboard.press("Escape");
    await pageDialog.waitFor({ state: "detached" });
  });

  it("offers templates in completion, asks which of two with one abbreviation, and surrounds with a live template", async () => {
    // Two of the user's templates share an abbreviation; a third wraps the selection.
    const mine = (abbrev, body, description) => ({
      id: `user.${abbrev}.${description}`,
      abbrev,
      body,
      group: "user",
      contexts: ["any"],
      description,
    });
    await page.evaluate(
      (list) => localStorage.setItem("tarnwick.editor.templates", JSON.stringify({ userTemplates: list })),
      [mine("dup", "first$END$", "one"), mine("dup", "second$END$", "two"), mine("wrap", "[$SELECTION$]", "brackets")],
    );
    await goToFile(page, "code.ts", { timeoutMs: STEP_MS });
    await tabAfter("dup");
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: "Choose Template" }).waitFor({ timeout: STEP_MS });
    await menu.getByRole("menuitem", { name: "dup (two)" }).click();
    await until(
      async () => (await textOf("code.ts")) === "second",
      "the chosen template",
      STEP_MS,
      () => textOf("code.ts"),
    );

    // Completion lists the live templates by the word typed, and the postfix ones after a dot.
    const popup = page.locator(".cm-tooltip-autocomplete");
    const pick = async (label) => {
      const row = popup.locator("li").filter({ has: page.locator(".cm-completionLabel", { hasText: label }) });
      await until(
        async () => (await row.count()) > 0,
        `the completion ${label}`,
        STEP_MS,
        async () =>
          `${await popup.count()} popups: ${await page.locator(".cm-tooltip").allInnerTexts()} | ${await textOf("code.ts")}`,
      );
      await row.first().click();
    };
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("lo");
    await pick(/^log$/);
    await until(
      async () => (await textOf("code.ts")) === "second\nconsole.log();",
      "the live template",
      STEP_MS,
      () => textOf("code.ts"),
    );
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("items.no");
    await pick(/^not$/);
    await until(
      async () => (await textOf("code.ts")) === "second\nconsole.log();\n!items",
      "the postfix template",
      STEP_MS,
      () => textOf("code.ts"),
    );

    // Surround with Live Template lists only the live ones that use the selection.
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Shift+End");
    await page.keyboard.press("Control+Alt+j");
    await menu.getByRole("menuitem", { name: "wrap (brackets)" }).waitFor({ timeout: STEP_MS });
    assert.equal(await menu.getByRole("menuitem", { name: "if" }).count(), 0);
    await page.keyboard.press("Enter");
    await until(
      async () => (await textOf("code.ts")).startsWith("[second]\n"),
      "the wrapped line",
      STEP_MS,
      () => textOf("code.ts"),
    );
    await page.evaluate(() => localStorage.removeItem("tarnwick.editor.templates"));
  });

  it("switches a postfix template off on the Postfix Completion page, and Tab then leaves it", async () => {
    await goToFile(page, "code.ts", { timeoutMs: STEP_MS });
    await tabAfter("ready.not");
    await until(
      async () => (await textOf("code.ts")) === "!ready",
      "the postfix expansion",
      STEP_MS,
      () => textOf("code.ts"),
    );

    // Around a comparison both operands fit: the chooser offers each, the comparison is wrapped.
    await tabAfter("ok == ready.not");
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: "Expressions" }).waitFor({ timeout: STEP_MS });
    await menu.getByRole("menuitem", { name: "ok == ready", exact: true }).click();
    await until(
      async () => (await textOf("code.ts")) === "!(ok == ready)",
      "the negated comparison",
      STEP_MS,
      () => textOf("code.ts"),
    );

    await fileMenu("Postfix Completion…");
    const pageDialog = page.getByRole("dialog", { name: "Postfix Completion" });
    await pageDialog.getByRole("searchbox", { name: "Filter templates" }).fill("not");
    const ts = pageDialog.getByRole("group", { name: "JavaScript / TypeScript" });
    await ts.getByRole("checkbox", { name: ".not", exact: true }).uncheck();
    await page.keyboard.press("Escape");
    await pageDialog.waitFor({ state: "detached" });

    await tabAfter("ready.not");
    await until(async () => (await textOf("code.ts")).includes("ready.not"), "ready.not left as typed");
    assert.doesNotMatch(await textOf("code.ts"), /!ready/);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tarnwick.editor.templates")));
    assert.deepEqual(stored.disabledPostfix, ["ts.not"]);
    await page.evaluate(() => localStorage.removeItem("tarnwick.editor.templates"));
  });

  it("names the variable of a postfix template so that it shadows nothing where it goes", async () => {
    await goToFile(page, "names.ts", { timeoutMs: STEP_MS });
    const lines = () => editorOf("names.ts").locator(".cm-line").allTextContents();
    // Typed on the last line, Tab, and the snippet left.
    const expand = async (typed, want, what) => {
      await editorOf("names.ts").locator(".cm-line").last().click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type(typed);
      await page.keyboard.press("Escape");
      await page.keyboard.press("Tab");
      await until(
        async () => (await lines()).some((l) => want.test(l)),
        what,
        STEP_MS,
        async () => JSON.stringify(await lines()),
      );
      await page.keyboard.press("Escape");
      await page.keyboard.press("Control+End");
      await page.keyboard.press("Enter");
    };
    // f()'s parameter does not hold this place: the guess stays.
    await expand("total.var", /^const value = total;$/, "value, bound only in f()");
    // Now `value` is bound here, and `item` is.
    await expand("value.var", /^const value1 = value;$/, "value1 beside value");
    await expand("item.for", /^for \(const item1 of item\) \{$/, "item1 over item");
  });

  it("adds a file template and an include on their page, File › New uses them, and deletes the template", async () => {
    await fileMenu("File and Code Templates…");
    const pageDialog = page.getByRole("dialog", { name: "File and Code Templates" });
    await pageDialog.getByRole("button", { name: "Add File Template" }).click();
    const form = pageDialog.getByRole("group", { name: "Edit file template" });
    await form.getByLabel("Name", { exact: true }).fill("Widget");
    await form.getByLabel("Extension").fill("cfg");
    await form.getByLabel("File name style").selectOption({ label: "kebab-case" });
    await form.getByLabel("Template body").fill('#parse("File Header")\nwidget $NAME$ in $FILE_NAME$ $YEAR$\n');
    // The File Header include gets a body.
    await pageDialog.getByRole("button", { name: "Includes" }).click();
    await pageDialog.getByRole("option", { name: "File Header" }).click();
    await pageDialog.getByLabel("Include body").fill("# made here");
    await page.keyboard.press("Escape");
    await pageDialog.waitFor({ state: "detached" });

    await fileMenu("New", "User", "Widget");
    const dialog = page.getByRole("dialog", { name: "New from Template…" });
    await dialog.getByLabel("File name").fill("MainPanel");
    await dialog.getByLabel("Folder").fill("");
    await dialog.getByRole("button", { name: "Create" }).click();
    const year = new Date().getFullYear();
    await fileIs("main-panel.cfg", `# made here\nwidget main-panel in main-panel.cfg ${year}\n`, "the user's file");
    await dialog.waitFor({ state: "detached" });

    await fileMenu("File and Code Templates…");
    await pageDialog.getByRole("option", { name: "Widget" }).click();
    await pageDialog.getByRole("button", { name: "Delete file template Widget" }).click();
    const confirm = page.getByRole("alertdialog").or(page.getByRole("dialog", { name: "Delete File Template" }));
    await confirm.getByText("The file template Widget will be deleted.").waitFor();
    await confirm.getByRole("button", { name: "Delete" }).click();
    await until(async () => (await pageDialog.getByRole("option", { name: "Widget" }).count()) === 0, "the row gone");
    await page.keyboard.press("Escape");
    await pageDialog.waitFor({ state: "detached" });
    await page.locator("#menu-trigger-0").click();
    await page.getByRole("menuitem", { name: "New", exact: true }).click();
    await page.getByRole("menuitem", { name: "Java", exact: true }).waitFor();
    assert.equal(await page.getByRole("menuitem", { name: "User", exact: true }).count(), 0);
    await page.keyboard.press("Escape");
  });
  it("keeps a file template of the Project scheme to this project, and the Default scheme without it", async () => {
    // The case before may leave the File menu open.
    await until(
      async () => {
        if (!(await page.locator("#menu-panel-0").isVisible())) return true;
        await page.keyboard.press("Escape");
        return false;
      },
      "the menus closed",
      STEP_MS,
    );
    await fileMenu("File and Code Templates…");
    const pageDialog = page.getByRole("dialog", { name: "File and Code Templates" });
    const scheme = pageDialog.getByLabel("Scheme");
    assert.equal(await scheme.inputValue(), "default");
    await scheme.selectOption({ label: "Project" });
    await pageDialog.getByText("Templates of this project only").waitFor();
    await pageDialog.getByRole("button", { name: "Add File Template" }).click();
    const form = pageDialog.getByRole("group", { name: "Edit file template" });
    await form.getByLabel("Name", { exact: true }).fill("Local Note");
    await pageDialog.getByRole("option", { name: "Local Note" }).waitFor();
    // The Default scheme does not have it; the project's scheme keeps it after a switch back.
    await scheme.selectOption({ label: "Default" });
    await until(
      async () => (await pageDialog.getByRole("option", { name: "Local Note" }).count()) === 0,
      "not in Default",
    );
    await scheme.selectOption({ label: "Project" });
    await pageDialog.getByRole("option", { name: "Local Note" }).waitFor();
    await page.keyboard.press("Escape");
    await pageDialog.waitFor({ state: "detached" });
    // The project's New menu offers it.
    await fileMenu("New", "User");
    await page.getByRole("menuitem", { name: "Local Note", exact: true }).waitFor();
    await page.keyboard.press("Escape");
  });
});
