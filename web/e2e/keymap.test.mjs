// The keymap as a person meets it: chords of two strokes, the doubled Ctrl, the window's own keys
// beside a terminal, and the editor keeping the keys that belong to the project view.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("keymaps", () => {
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
  }

  async function textIs(name, want, what) {
    await until(
      async () => (await textOf(name)) === want,
      what,
      STEP_MS,
      async () => JSON.stringify(await textOf(name)),
    );
  }

  // The File menu shows Save All's chord from the keymap in force.
  async function saveAllShows(chord) {
    const menubar = page.getByRole("menubar");
    await until(
      async () => {
        await menubar.getByRole("menuitem", { name: "File" }).click();
        const item = page.getByRole("menuitem", { name: /^Save All/ });
        await item.waitFor({ timeout: STEP_MS });
        const shown = (await item.textContent()) ?? "";
        await page.keyboard.press("Escape");
        return shown.includes(chord);
      },
      `Save All shown with ${chord}`,
      STEP_MS,
    );
  }

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-keymap",
      files: { "lines.txt": "one\ntwo\nthree\n", "chord.txt": "abc\n" },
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

  it("Delete edits the text in the editor; a doubled Ctrl clones the caret only when quick", async () => {
    await saveAllShows("Ctrl+Shift+S");
    await open("lines.txt");
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Delete");
    await textIs("lines.txt", "ne\ntwo\nthree\n", "Delete took one character");

    await page.keyboard.press("ArrowDown");
    await page.keyboard.down("Control");
    await page.keyboard.up("Control");
    await page.keyboard.down("Control");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.up("Control");
    await page.keyboard.type("Q");
    await textIs("lines.txt", "Qne\nQtwo\nthree\n", "a caret cloned above");

    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.down("Control");
    await page.keyboard.up("Control");
    // Longer than the gesture's window between the two presses.
    await new Promise((r) => setTimeout(r, 700));
    await page.keyboard.down("Control");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.up("Control");
    const carets = await page.evaluate(
      () => document.querySelectorAll(".cm-focused .cm-cursorLayer .cm-cursor").length,
    );
    assert.equal(carets, 1);
  });

  it("with the focus in a terminal Ctrl+B stays with it and Ctrl+N opens the new-thread dialog", async () => {
    const terminal = page.locator(".session-terminal:not([hidden]) .xterm");
    await terminal.waitFor({ timeout: STEP_MS });
    await terminal.click();
    await page.keyboard.press("Control+b");
    await page.keyboard.press("Control+n");
    const dialog = page.getByRole("dialog", { name: "New Thread" });
    await dialog.waitFor({ timeout: STEP_MS });
    // The keys were handled in order: the rail was not toggled by the first.
    assert.equal(await page.locator("aside.rail--collapsed").count(), 0);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    // Outside the terminal the same Ctrl+B hides the threads.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+b");
    await page.locator("aside.rail--collapsed").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Control+b");
    await page.locator("aside.rail--collapsed").waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("in vscode-windows Ctrl+K then S saves all; Ctrl+K then X reaches the editor", async () => {
    await setSetting("keymap", "vscode-windows");
    await saveAllShows("Ctrl+K S");
    await open("chord.txt");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("d");
    await page.keyboard.press("Control+k");
    await page.keyboard.press("s");
    await until(
      // Saving may add the final line break.
      async () => /^abc\nd\n?$/.test(await readFile(join(tree, "chord.txt"), "utf8")),
      "the file saved by Ctrl+K S",
      STEP_MS,
      async () => JSON.stringify(await readFile(join(tree, "chord.txt"), "utf8")),
    );
    await page.keyboard.press("Control+k");
    await page.keyboard.press("x");
    await until(
      async () => (await textOf("chord.txt")).startsWith("abc\ndx"),
      "X typed after a chord prefix",
      STEP_MS,
      async () => JSON.stringify(await textOf("chord.txt")),
    );
    await setSetting("keymap", "");
  });
});
