// Keys go where the user sees the caret, by keys as a person types them: Vim's normal mode runs
// "jj" typed right after Go to File's Enter while the file is still read (its open held by page
// routing); Ctrl+Shift+A, which no shipped keymap binds, selects nothing under any of them; and a
// hard resync forced while typing (the back end refusing an edit) keeps every typed character.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorText, editorWindow, goToFile, openByKey, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

const TARGET = "first line\nsecond line\nthird line\nfourth line\n";
const KEYMAPS = [
  "intellij-windows",
  "intellij-macos",
  "vscode-windows",
  "vscode-macos",
  "eclipse-windows",
  "eclipse-macos",
];

describe("keys kept where the caret is", () => {
  let browser;
  let page;
  let call;
  let tree;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const textOf = (name) => editorText(editorOf(name));
  const caretOf = (name) =>
    editorOf(name).evaluate((el) => {
      const view = el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
      const head = view.state.selection.main;
      return { line: view.state.doc.lineAt(head.head).number, empty: head.empty };
    });
  const widget = () => page.locator("[data-vim-state]");

  async function open(name) {
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
    await editorOf(name).click();
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-keys-kept",
      files: { "start.txt": "start\n", "target.txt": TARGET, "keys.txt": "alpha beta\n", "typed.txt": "\n" },
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("Vim's normal mode moves two lines by jj typed right after Go to File's Enter", async () => {
    await open("start.txt");
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await page.getByRole("menuitemcheckbox", { name: "Vim Emulation" }).click();
    await until(async () => (await widget().getAttribute("data-vim-state")) === "on", "Vim on", STEP_MS);
    const dialog = page.getByRole("dialog", { name: "Go to File" });
    await openByKey(page, "Control+Shift+N", dialog, STEP_MS);
    await dialog.getByLabel("File name or path").fill("target.txt");
    await dialog.getByRole("option", { name: "target.txt", exact: true }).waitFor({ timeout: STEP_MS });
    // The file's text is held back until the keys are typed.
    const held = [];
    const hold = async (route) => {
      if (route.request().postDataJSON()?.cmd === "doc_open") held.push(route);
      else await route.fallback();
    };
    await page.route("**/__ipc/invoke", hold);
    try {
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached", timeout: STEP_MS });
      await until(async () => held.length > 0, "the file's open asked", STEP_MS);
      await page.keyboard.type("jj");
    } finally {
      await page.unroute("**/__ipc/invoke", hold);
      for (const route of held.splice(0)) await route.fallback();
    }
    await editorOf("target.txt").waitFor({ timeout: STEP_MS });
    await until(
      async () => (await caretOf("target.txt")).line === 3,
      "the caret two lines down",
      STEP_MS,
      () => caretOf("target.txt"),
    );
    assert.equal(await textOf("target.txt"), TARGET);
    // Vim off again for the keys that follow.
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await page.getByRole("menuitemcheckbox", { name: "Vim Emulation" }).click();
    await until(async () => (await widget().getAttribute("data-vim-state")) !== "on", "Vim off", STEP_MS);
  });

  for (const keymap of KEYMAPS)
    it(`Ctrl+Shift+A selects nothing in ${keymap}: the next letter replaces nothing`, async () => {
      // Opened while the default keymap's Go to File chord holds.
      if (!(await editorOf("keys.txt").isVisible())) await open("keys.txt");
      await call("editor_settings_set", { threadId: null, scope: "global", key: "keymap", value: keymap });
      await until(
        async () => (await page.evaluate(() => window.__tarnwickKeys?.keymap?.()?.id ?? null)) === keymap,
        `${keymap} in force`,
        STEP_MS,
        () => page.evaluate(() => JSON.stringify(window.__tarnwickKeys?.keymap?.() ?? null)),
      );
      await editorOf("keys.txt").locator(".cm-line").first().getByText("alpha beta").click();
      await page.keyboard.press("End");
      await page.keyboard.press("Control+Shift+A");
      assert.deepEqual(await caretOf("keys.txt"), { line: 1, empty: true });
      await page.keyboard.type("Q");
      await until(
        async () => (await textOf("keys.txt")) === "alpha betaQ\n",
        "the letter typed",
        STEP_MS,
        () => textOf("keys.txt"),
      );
      await page.keyboard.press("Backspace");
      await until(async () => (await textOf("keys.txt")) === "alpha beta\n", "the letter taken back", STEP_MS);
    });

  it("a hard resync forced while typing keeps every typed character", async () => {
    await call("editor_settings_set", { threadId: null, scope: "global", key: "keymap", value: "" });
    await open("typed.txt");
    // The back end refuses the first edit it is sent (not as out of sync): the page reads its text
    // again, and the keys typed meanwhile go on.
    let refused = 0;
    const refuse = async (route) => {
      if (route.request().postDataJSON()?.cmd !== "doc_edit" || refused > 0) return route.fallback();
      refused++;
      await route.fulfill({
        status: 400,
        contentType: "application/json",
        body: JSON.stringify({ error: { kind: "editorIo", message: "refused by the test" } }),
      });
    };
    const snapshots = [];
    page.on("request", (r) => {
      if (r.url().includes("/__ipc/invoke") && r.postDataJSON()?.cmd === "doc_snapshot") snapshots.push(r);
    });
    await page.route("**/__ipc/invoke", refuse);
    const typed = "the quick brown fox jumps over the lazy dog";
    await page.keyboard.press("Control+Home");
    try {
      await page.keyboard.type(typed.slice(0, 10), { delay: 15 });
      await until(async () => refused > 0, "an edit refused", STEP_MS);
      await page.keyboard.type(typed.slice(10), { delay: 15 });
    } finally {
      await page.unroute("**/__ipc/invoke", refuse);
    }
    assert.ok(snapshots.length > 0, "the page read the back end's text again");
    await until(
      async () => (await textOf("typed.txt")) === `${typed}\n`,
      "every character shown",
      STEP_MS,
      () => textOf("typed.txt"),
    );
    // Saved, the file holds them all: the back end has every one, none typed twice.
    await page.keyboard.press("Control+s");
    await until(
      async () => (await readFile(join(tree, "typed.txt"), "utf8")) === `${typed}\n`,
      "the file saved",
      STEP_MS,
      () => readFile(join(tree, "typed.txt"), "utf8"),
    );
    assert.equal(await page.getByText("Editor resynchronized").count(), 0);
  });
});
