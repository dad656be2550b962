// Where the next key lands after Escape, a menu or a status-bar button, by keys and clicks as a
// person uses them: the Project tree ends its speed search first and then gives the focus back to the
// editor, Structure at once; the Terminal keeps Escape for its program unless its setting sends it to
// the editor; Escape from a main menu gives the focus back to the editor that had it; the Vim button's
// menu gives it to the editor; the settings open with their search field taking the first keys.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { attachIpc, pageCall, serverForFile } from "./harness.mjs";
import { editorText, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("the focus after Escape, a menu or a button", () => {
  let browser;
  let page;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const textOf = (name) => editorText(editorOf(name));
  // Where the focus is: an editor's file, a tool window, a terminal, or the element's text.
  const focusAt = () =>
    page.evaluate(() => {
      const at = document.activeElement;
      if (!at || at === document.body) return "body";
      if (at.closest(".xterm")) return "terminal";
      const editor = at.closest(".cm-editor")?.querySelector(".cm-content")?.getAttribute("aria-label");
      if (editor) return `editor ${editor.split("/").pop()}`;
      const tool = at.closest("[data-tool-window-id]")?.getAttribute("data-tool-window-id");
      if (tool) return `tool ${tool}`;
      return `${at.tagName.toLowerCase()} ${at.getAttribute("aria-label") ?? at.textContent?.slice(0, 30) ?? ""}`;
    });
  const focusedOn = (where, what) => until(async () => (await focusAt()) === where, what, STEP_MS, focusAt);

  // The next letter goes into notes.txt, and is taken back.
  async function letterLandsInEditor() {
    await page.keyboard.type("X");
    await until(
      async () => (await textOf("notes.txt")).startsWith("X"),
      "the letter in the editor",
      STEP_MS,
      () => textOf("notes.txt"),
    );
    await page.keyboard.press("Backspace");
    await until(async () => (await textOf("notes.txt")) === "notes\n", "the letter taken back", STEP_MS);
  }

  async function inEditor() {
    await editorOf("notes.txt").locator(".cm-line").first().click();
    await page.keyboard.press("Control+Home");
    await focusedOn("editor notes.txt", "the editor focused");
  }

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-focus-escape",
      files: { "notes.txt": "notes\n", "beta.txt": "beta\n", "src/gamma.txt": "gamma\n" },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "notes.txt", { exact: true, timeoutMs: STEP_MS });
    await editorOf("notes.txt").waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("Escape in the Project tree ends the speed search first, then gives the focus back to the editor", async () => {
    await inEditor();
    await page.keyboard.press("Alt+1");
    await until(async () => (await focusAt()).startsWith("tool "), "the Project tree focused", STEP_MS, focusAt);
    const tree = await focusAt();
    await page.keyboard.type("bet");
    await page.keyboard.press("Escape");
    assert.equal(await focusAt(), tree, "the first Escape ends the speed search only");
    await page.keyboard.press("Escape");
    await focusedOn("editor notes.txt", "the editor focused again");
    await letterLandsInEditor();
  });

  it("Escape in Structure gives the focus back to the editor at once", async () => {
    await inEditor();
    await page.keyboard.press("Alt+7");
    await until(async () => (await focusAt()).startsWith("tool "), "Structure focused", STEP_MS, focusAt);
    await page.keyboard.press("Escape");
    await focusedOn("editor notes.txt", "the editor focused again");
    await letterLandsInEditor();
  });

  for (const escapeToEditor of [false, true])
    it(`Escape in the Terminal ${escapeToEditor ? "goes to the editor" : "stays with the program"} with escapeToEditor ${escapeToEditor ? "on" : "off"}`, async () => {
      await pageCall(page)("editor_settings_set", {
        threadId: null,
        scope: "global",
        key: "terminal.escapeToEditor",
        value: escapeToEditor,
      });
      await inEditor();
      await page.keyboard.press("Alt+F12");
      await focusedOn("terminal", "the terminal focused");
      await page.keyboard.press("Escape");
      if (escapeToEditor) {
        await focusedOn("editor notes.txt", "the editor focused again");
        await letterLandsInEditor();
      } else {
        assert.equal(await focusAt(), "terminal");
      }
    });

  it("Escape from the Git menu gives the focus back to the editor that had it", async () => {
    await inEditor();
    const git = page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ });
    await git.click();
    await page.locator(".tk-menubar-panel").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await page.locator(".tk-menubar-panel").waitFor({ state: "detached", timeout: STEP_MS });
    await focusedOn("editor notes.txt", "the editor focused again");
    await letterLandsInEditor();
  });

  it("the Vim button's menu gives the focus to the editor it changed", async () => {
    await inEditor();
    const widget = page.locator("[data-vim-state]");
    for (const state of ["on", "off"]) {
      await widget.click();
      await page.getByRole("menuitemcheckbox", { name: "Enabled" }).click();
      await until(async () => (await widget.getAttribute("data-vim-state")) === state, `Vim ${state}`, STEP_MS);
      await focusedOn("editor notes.txt", "the editor focused");
    }
    await letterLandsInEditor();
  });

  it("the settings open with their search field taking the first keys", async () => {
    const context = page.context();
    const before = new Set(context.pages());
    await inEditor();
    await page.keyboard.press("Control+Alt+s");
    await until(async () => context.pages().some((p) => !before.has(p)), "the settings window", STEP_MS);
    const settings = context.pages().find((p) => !before.has(p));
    await attachIpc(settings);
    const search = settings.getByRole("searchbox", { name: "Search settings" });
    await search.waitFor({ timeout: STEP_MS });
    await until(
      async () => search.evaluate((el) => el === document.activeElement),
      "the search field focused",
      STEP_MS,
    );
    await settings.keyboard.type("keymap");
    assert.equal(await search.inputValue(), "keymap");
    await settings.close();
  });
});
