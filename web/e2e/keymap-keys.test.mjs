// Every key of the default keymap as a person presses it in a code editor: the shipped keymaps bind
// only actions the page has, a key meant to move or to show never edits the text, and the keymap in
// force (with its overrides) decides every key, the editor's own commands included.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { chordsInForce, pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 300_000 });
const STEP_MS = 20_000;

const CODE = "function add(a: number, b: number) {\n  return a + b;\n}\n\nexport const total = add(1, 2);\n";

// The actions that edit the text; any other key that changes it ran something it is not.
const TEXT_EDITS = new Set([
  "Undo",
  "Redo",
  "MoveLineUp",
  "MoveLineDown",
  "CommentByLineComment",
  "EditorDuplicate",
  "EditorJoinLines",
  "EditorToggleCase",
  "PasteMultiple",
  "EditorPasteSimple",
  "InsertLiveTemplate",
  "SurroundWith",
  "SurroundWithLiveTemplate",
  "CodeCompletion",
  "ReformatCode",
  "ShowReformatFileDialog",
  "OptimizeImports",
  "ShowIntentionActions",
  "RenameElement",
  "Generate",
  "IntroduceVariable",
  "IntroduceConstant",
  "SafeDelete",
  "ExtractMethod",
  "ChangeSignature",
  "Refactorings.QuickListPopupAction",
  "vcs.rollback",
  "MoveStatementUp",
  "MoveStatementDown",
  "CommentByBlockComment",
  "EditorDeleteLine",
  "EditorCompleteStatement",
  "EditorStartNewLine",
  "EditorStartNewLineBefore",
  "EditorSplitLine",
  "EditorToggleInsertState",
  "MoveElementLeft",
  "MoveElementRight",
  "Unwrap",
  "HippieCompletion",
  "HippieBackwardCompletion",
]);
// The project view's keys that stay the editor's text editing in a code editor.
const EDITOR_TEXT_KEYS = new Set(["Delete", "Ctrl+X", "Shift+Delete", "Ctrl+V", "Shift+Insert"]);

const isEdit = (chord, action) =>
  TEXT_EDITS.has(action) || (action.startsWith("project.") && EDITOR_TEXT_KEYS.has(chord));

// The window's own shortcuts come before the keymap's.
// Actions the page runs on a command's answer, not on a key: a build or a run in the untrusted
// fixture answers folderNotTrusted and the page asks "Trust this folder?", whenever that answer comes.
const ANSWERS = new Set(["project.trustFolder"]);
const WINDOW_SHORTCUTS = { "Ctrl+Alt+S": "open-settings", "Ctrl+B": "toggle-rail", "Ctrl+J": "toggle-app-log" };

// "Ctrl+Alt+ArrowUp" as the browser driver spells it.
const pressed = (chord) => chord.replace(/\bCtrl\b/g, "Control");

describe("the keys of the keymaps", () => {
  let browser;
  let page;
  let work;
  let tree;
  let call;

  const editor = () => page.getByRole("textbox", { name: /^Editor for .*\/code\.ts$/ });
  const textOf = async () => (await editor().locator(".cm-line").allTextContents()).join("\n");
  const keys = (fn, arg) => page.evaluate(fn, arg);
  const invoked = () => keys(() => window.__tarnwickKeys.invoked());
  const setSetting = (key, value) => call("editor_settings_set", { threadId: null, scope: "global", key, value });
  // Dialogs, menus, completion lists and the find bar.
  const open = () =>
    page
      .locator(
        '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [aria-label="Find and replace"]',
      )
      .count();
  // A dialog that opens once its action's command answers makes the window behind it inert, maybe
  // after the check for open pop-ups.
  const inert = () =>
    page.evaluate(() => !!document.querySelector('.cm-content[aria-label$="/code.ts"]')?.closest("[inert]"));
  const focusedInEditor = () =>
    page.evaluate(() => !!document.activeElement?.getAttribute("aria-label")?.endsWith("/code.ts"));

  // The editor shown and focused, nothing open over it, the text as it started and the caret after
  // "return" on the second line.
  async function ready() {
    const closed = async () => {
      if ((await open()) === 0 && !(await inert())) return true;
      await page.keyboard.press("Escape");
      return false;
    };
    await until(closed, "every pop-up and dialog closed", STEP_MS);
    if (!(await editor().isVisible())) {
      await page.evaluate(() => document.activeElement?.blur());
      await goToFile(page, "code.ts", { timeoutMs: STEP_MS });
      await editor().waitFor({ timeout: STEP_MS });
    }
    // A chooser that a search opens with its answer, or a dialog that makes the window behind it
    // inert, may come up after the check above: it is closed too before the editor takes the focus.
    await until(
      async () => {
        if (!(await closed())) return false;
        if (await focusedInEditor()) return true;
        await editor()
          .click({ timeout: 2_000 })
          .catch(() => undefined);
        return focusedInEditor();
      },
      "the editor focused with nothing over it",
      STEP_MS,
    );
    for (let i = 0; i < 5 && (await textOf()) !== CODE; i++) await page.keyboard.press("Control+z");
    assert.equal(await textOf(), CODE, "the text is back as it started");
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowDown");
    for (let i = 0; i < 8; i++) await page.keyboard.press("ArrowRight");
    await invoked();
  }

  // Presses each [chord, action] in the editor; answers those that changed the text without being an
  // edit, and those that ran another action than their own.
  async function pressEach(list) {
    const wrong = [];
    for (const [chord, action] of list) {
      await ready();
      const before = await textOf();
      await page.keyboard.press(pressed(chord));
      // A reformat's edit comes with the server's answer, and a chooser that a search opens with its
      // result: the next key waits for the work the action started.
      await keys((ids) => window.__tarnwickKeys.settled(ids), [action]);
      const after = await textOf();
      const ran = await invoked();
      if (after !== before && !isEdit(chord, action)) wrong.push({ chord, action, changed: after });
      const others = ran.filter((id) => id !== action && id !== WINDOW_SHORTCUTS[chord] && !ANSWERS.has(id));
      if (others.length > 0) wrong.push({ chord, action, ran: others });
    }
    await ready();
    return wrong;
  }

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-keymap-keys",
      files: { "code.ts": CODE },
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
    await setSetting("files.autoSave", false);
    await goToFile(page, "code.ts", { timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
    await editor().click();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("the six shipped keymaps bind only registered actions; a planted binding is reported", async () => {
    assert.deepEqual(await keys(() => window.__tarnwickKeys.unhandled()), []);
    const planted = await keys(() =>
      window.__tarnwickKeys.unhandled([
        {
          id: "planted",
          bindings: [["Ctrl+Alt+Shift+F11", "NoSuchAction"]],
          shared: [["Ctrl+Alt+Shift+F10", "NoSuchDebugger"]],
        },
      ]),
    );
    assert.deepEqual(planted, [
      { keymap: "planted", chord: "Ctrl+Alt+Shift+F11", action: "NoSuchAction" },
      { keymap: "planted", chord: "Ctrl+Alt+Shift+F10", action: "NoSuchDebugger" },
    ]);
  });

  it("no key of the default keymap edits the text unless its action is an edit, nor runs another", async () => {
    const { id, chords, shared } = await keys(() => window.__tarnwickKeys.keymap());
    assert.equal(id, "intellij-windows");
    const single = [...chords, ...shared].filter(([c]) => !c.includes(" ") && !c.endsWith("Click"));
    const seen = new Set();
    const list = single.filter(([c]) => !seen.has(c) && seen.add(c));
    assert.ok(list.length > 90, `${list.length} chords`);
    assert.deepEqual(await pressEach(list), []);

    // The same check on a key that edits, given as if it only moved the caret.
    const planted = await pressEach([["Ctrl+D", "planted.caretOnly"]]);
    assert.deepEqual(
      planted.map((w) => w.chord),
      ["Ctrl+D", "Ctrl+D"],
    );
  });

  it("Ctrl+Shift+T opens a terminal from a terminal, and goes to the test from the editor", async () => {
    await ready();
    const panes = page.locator(".terminal-pane");
    await page.keyboard.press("Alt+F12");
    await until(async () => (await panes.count()) >= 1, "the terminal's first tab", STEP_MS);
    const first = await panes.count();
    await page.locator(".terminal-pane .xterm").last().click();
    await invoked();
    await page.keyboard.press("Control+Shift+T");
    await until(async () => (await panes.count()) === first + 1, "a terminal tab from the terminal", STEP_MS);
    assert.deepEqual(await invoked(), ["terminal.new"]);

    await ready();
    await page.keyboard.press("Control+Shift+T");
    assert.deepEqual(await invoked(), ["GotoTest"]);
    // code.ts has no test: the chooser offers to create one.
    const chooser = page.getByRole("dialog", { name: /^Choose Test for code\.ts/ });
    await chooser.getByRole("option", { name: /Create New Test…/ }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await chooser.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await panes.count(), first + 1);
    await page.locator(".terminal-pane .xterm").last().click();
    await page.keyboard.press("Control+Shift+T");
    await until(async () => (await panes.count()) >= first + 2, "the next terminal tab", STEP_MS);
    assert.equal(await panes.count(), first + 2);
  });

  it("an override decides the editor's keys: Save unbound leaves Ctrl+S to nothing, moved to another", async () => {
    await ready();
    await setSetting("keymapOverrides", { SaveDocument: ["Ctrl+Alt+Shift+S"], CommentByLineComment: [] });
    await chordsInForce(page, ["Ctrl+Alt+Shift+S"], STEP_MS);
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// kept");
    await page.keyboard.press("Control+s");
    await page.keyboard.press("Control+/");
    assert.deepEqual(await invoked(), []);
    assert.equal(await readFile(join(tree, "code.ts"), "utf8"), CODE);
    assert.ok((await textOf()).endsWith("// kept"), "Ctrl+/ left the line as it was");
    await page.keyboard.press("Control+Alt+Shift+S");
    assert.deepEqual(await invoked(), ["SaveDocument"]);
    await until(
      async () => (await readFile(join(tree, "code.ts"), "utf8")).includes("// kept"),
      "the file saved by the chord the override gives",
      STEP_MS,
    );
    await setSetting("keymapOverrides", {});
  });
});
