// The keymap as a person meets it: chords of two strokes, the doubled Ctrl, the window's own keys
// beside a terminal, the editor keeping the keys that belong to the project view, the Keymap page of
// the settings window listing the main window's actions, and the VS Code keymap chosen there with its
// own keys in an editor, one of them then unbound.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";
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

  // Ctrl pressed and let go, pressed again `gapMs` later and held for ArrowUp.
  async function doubleCtrlArrowUp(gapMs) {
    await page.keyboard.down("Control");
    await page.keyboard.up("Control");
    if (gapMs > 0) await new Promise((r) => setTimeout(r, gapMs));
    await page.keyboard.down("Control");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.up("Control");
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
      files: { "lines.txt": "one\ntwo\nthree\n", "chord.txt": "abc\n", "code.js": "let a = 1;\nlet b = 2;\n" },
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
    await doubleCtrlArrowUp(0);
    await page.keyboard.type("Q");
    await textIs("lines.txt", "Qne\nQtwo\nthree\n", "a caret cloned above");

    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowDown");
    // Longer than the gesture's window between the two presses.
    await doubleCtrlArrowUp(700);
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
    // The Thread menu names the window's own combination.
    await page.getByRole("menubar").getByRole("menuitem", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "Thread" }).hover();
    const item = page.getByRole("menuitem", { name: /^New Thread…/ });
    await item.waitFor({ timeout: STEP_MS });
    assert.match((await item.textContent()) ?? "", /Ctrl\+N/);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    // Outside the terminal the same Ctrl+B hides the threads.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+b");
    await page.locator("aside.rail--collapsed").waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Control+b");
    await page.locator("aside.rail--collapsed").waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("in vscode-windows Ctrl+K then S saves all; Ctrl+K then X reaches the editor", async () => {
    // Opened by the default keymap's Go to File; the keymap in force decides every key after.
    await open("chord.txt");
    await setSetting("keymap", "vscode-windows");
    await saveAllShows("Ctrl+K S");
    await editorOf("chord.txt").click();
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

  it("the Keymap page adds a shortcut with its conflicts, copies keymaps, and all of it is stored", async () => {
    const settings = await openSettingsWindow(browser.context, page, server);
    const globalValue = async (key) =>
      (await settings.evaluate(() => window.__ipc.invoke("editor_settings_get", { threadId: null }))).global.values?.[
        key
      ];
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    await nav.getByRole("button", { name: "Keymap", exact: true }).click();
    const actions = settings.getByRole("list", { name: "Actions" });
    await settings.getByLabel("Search actions").fill("Go to File");
    await actions.locator('[data-action="GotoFile"]').click();
    await settings.getByRole("button", { name: "Add Keyboard Shortcut" }).click();
    const recorder = settings.getByRole("dialog", { name: "Keyboard Shortcut: Go to File…" });
    await recorder.getByLabel("First stroke", { exact: true }).press("Control+g");
    await recorder.getByText("Go to Line…").waitFor({ timeout: STEP_MS });
    await recorder.getByRole("button", { name: "OK" }).click();
    const warning = settings.getByRole("dialog", { name: "Warning" });
    await warning.getByRole("button", { name: "Remove" }).click();
    await until(
      async () =>
        JSON.stringify(await globalValue("keymapOverrides")) ===
        JSON.stringify({ GotoFile: ["Ctrl+Shift+N", "Ctrl+G"], GotoLine: [] }),
      "Ctrl+G moved to Go to File",
      STEP_MS,
      async () => JSON.stringify(await globalValue("keymapOverrides")),
    );

    // Leave keeps both: Ctrl+Shift+J stays with Join Lines too.
    await settings.getByRole("button", { name: "Add Keyboard Shortcut" }).click();
    await recorder.getByLabel("First stroke", { exact: true }).press("Control+Shift+j");
    await recorder.getByText("Join Lines").waitFor({ timeout: STEP_MS });
    await recorder.getByRole("button", { name: "OK" }).click();
    await warning.getByRole("button", { name: "Leave" }).click();
    await until(
      async () => (await globalValue("keymapOverrides"))?.GotoFile?.includes("Ctrl+Shift+J"),
      "Ctrl+Shift+J added beside Join Lines'",
      STEP_MS,
    );
    assert.equal((await globalValue("keymapOverrides")).EditorJoinLines, undefined);

    // A mouse shortcut: Alt and a click on the pad.
    await settings.getByRole("button", { name: "Add Mouse Shortcut" }).click();
    const mouse = settings.getByRole("dialog", { name: "Mouse Shortcut: Go to File…" });
    await mouse.getByRole("button", { name: /Click here/ }).click({ modifiers: ["Alt"] });
    await mouse.getByText("No conflicts").waitFor({ timeout: STEP_MS });
    await mouse.getByRole("button", { name: "OK" }).click();
    await until(
      async () => (await globalValue("keymapOverrides"))?.GotoFile?.includes("Alt+Click"),
      "Alt+Click added to Go to File",
      STEP_MS,
    );

    // Found by its keystroke: Ctrl+Shift+N keeps Go to File and leaves Save All out.
    await settings.getByRole("button", { name: "Find Actions by Shortcut" }).click();
    await settings.getByLabel("Shortcut to find").press("Control+Shift+N");
    await actions.locator('[data-action="GotoFile"]').waitFor({ timeout: STEP_MS });
    await actions.locator('[data-action="SaveAll"]').waitFor({ state: "detached", timeout: STEP_MS });
    await settings.getByRole("button", { name: "Find Actions by Shortcut" }).click();

    // ArrowDown moves the selection to the next action shown.
    await settings.getByLabel("Search actions").fill("Save");
    await actions.locator('[data-action="SaveDocument"]').click();
    await settings.keyboard.press("ArrowDown");
    await until(
      async () => (await actions.locator('[data-action="SaveAll"]').getAttribute("aria-pressed")) === "true",
      "Save All selected by ArrowDown",
      STEP_MS,
    );

    // Collapse All shuts every group, Expand All opens them again.
    await settings.getByLabel("Search actions").fill("");
    await settings.getByRole("button", { name: "Collapse All", exact: true }).click();
    await actions.locator('[data-action="GotoFile"]').waitFor({ state: "detached", timeout: STEP_MS });
    await settings.getByRole("button", { name: "Expand All", exact: true }).click();
    await actions.locator('[data-action="GotoFile"]').waitFor({ timeout: STEP_MS });

    // Two copies of the default keymap; the second is taken from the built-in keymap chosen over the
    // first copy.
    for (const want of ["IntelliJ IDEA (Windows) copy", "IntelliJ IDEA (Windows) copy 2"]) {
      // The gear's menu on its first open, before the page has read the settings back: the built-in
      // keymap chosen and no Rename… or Delete for it.
      const releaseReads = await holdSettingsReads(settings);
      await settings.getByLabel("Keymap:").selectOption("intellij-windows");
      assert.equal(await settings.getByLabel("Keymap:").inputValue(), "intellij-windows");
      const gear = settings.getByRole("button", { name: "Show Scheme Actions", exact: true });
      await gear.click();
      const schemes = settings.getByRole("menu", { name: "Show Scheme Actions" });
      assert.deepEqual(
        (await schemes.getByRole("menuitem").allTextContents()).filter((t) => /Rename|Delete/.test(t)),
        [],
      );
      await releaseReads();
      await until(async () => (await globalValue("keymap")) === "intellij-windows", "the built-in keymap chosen");
      await schemes.getByRole("menuitem", { name: "Duplicate…" }).click();
      const named = settings.getByRole("dialog", { name: "Duplicate Keymap" });
      assert.equal(await named.getByRole("textbox").inputValue(), want);
      await named.getByRole("button", { name: "OK" }).click();
      await named.waitFor({ state: "detached", timeout: STEP_MS });
      await until(
        () => gear.evaluate((el) => el === document.activeElement),
        "the focus back on the gear",
        STEP_MS,
        () => settings.evaluate(() => document.activeElement?.outerHTML.slice(0, 120)),
      );
      await until(
        async () =>
          (await globalValue("customKeymaps"))?.[
            `custom.${want
              .toLowerCase()
              .replace(/[^a-z0-9]+/g, "-")
              .replace(/-$/, "")}`
          ],
        `the copy ${want}`,
        STEP_MS,
      );
    }
    const customs = await globalValue("customKeymaps");
    assert.deepEqual(Object.keys(customs).sort(), [
      "custom.intellij-idea-windows-copy",
      "custom.intellij-idea-windows-copy-2",
    ]);
    assert.equal(customs["custom.intellij-idea-windows-copy"].name, "IntelliJ IDEA (Windows) copy");
    assert.equal(customs["custom.intellij-idea-windows-copy-2"].parent, "intellij-windows");
    assert.equal(await globalValue("keymap"), "custom.intellij-idea-windows-copy-2");

    // Every shortcut of Save removed on the copy: an empty list, kept after a reload.
    await settings.getByLabel("Search actions").fill("Save");
    await actions.locator('[data-action="SaveDocument"]').click({ button: "right" });
    await settings.getByRole("menuitem", { name: "Remove Ctrl+S" }).click();
    await until(
      async () =>
        JSON.stringify(
          (await globalValue("customKeymaps"))["custom.intellij-idea-windows-copy-2"].overrides?.SaveDocument,
        ) === "[]",
      "Save unbound on the copy",
      STEP_MS,
    );
    // On a custom keymap with a change, the gear offers all four.
    await settings.getByRole("button", { name: "Show Scheme Actions", exact: true }).click();
    const schemes = settings.getByRole("menu", { name: "Show Scheme Actions" });
    assert.deepEqual(
      (await schemes.getByRole("menuitem").allTextContents()).map((t) => t.trim()),
      ["Duplicate…", "Rename…", "Restore Defaults", "Delete"],
    );
    await settings.keyboard.press("Escape");
    await schemes.waitFor({ state: "detached", timeout: STEP_MS });
    await settings.reload();
    await settings
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("button", { name: "Keymap", exact: true })
      .click();
    assert.equal(await settings.getByLabel("Keymap:").inputValue(), "custom.intellij-idea-windows-copy-2");
    await settings.close();
    await call("editor_settings_set", { threadId: null, scope: "global", key: "keymap", value: "" });
  });
  // Holds the answers to `window`'s reads of the settings until the returned function is called:
  // meanwhile the page shows only what it wrote itself.
  async function holdSettingsReads(window) {
    let release;
    const released = new Promise((resolve) => (release = resolve));
    const hold = async (route) => {
      if (route.request().postDataJSON()?.cmd === "editor_settings_get") await released;
      await route.fallback();
    };
    await window.route("**/__ipc/invoke", hold);
    return async () => {
      release();
      await window.unroute("**/__ipc/invoke", hold);
    };
  }

  // The ids of the actions the main window sends its settings window, asked for from `settings`.
  async function ownerActionIds(settings) {
    const owner = await page.evaluate(() => document.querySelector("[data-label]")?.dataset.label ?? "main");
    return settings.evaluate(
      (owner) =>
        new Promise((resolve) => {
          const ipc = window.__ipc;
          const off = ipc.listenHere(
            ipc.WindowMessage.actions,
            (r) => {
              off();
              resolve(r.payload.map((a) => a.id));
            },
            () => ipc.send(owner, ipc.WindowMessage.requestActions),
          );
        }),
      owner,
    );
  }

  async function openKeymapPage() {
    const settings = await openSettingsWindow(browser.context, page, server);
    await settings
      .getByRole("navigation", { name: "Settings pages" })
      .getByRole("button", { name: "Keymap", exact: true })
      .click();
    const actions = settings.getByRole("list", { name: "Actions" });
    await actions.locator('[data-action="GotoFile"]').waitFor({ timeout: STEP_MS });
    return { settings, actions };
  }

  it("the Keymap page of the settings window lists the main window's actions and follows the settings search", async () => {
    await setSetting("keymapOverrides", null);
    const { settings, actions } = await openKeymapPage();
    // Every row is an action the main window holds: none of the catalogue's that no area registers.
    let strays = [];
    await until(
      async () => {
        const held = new Set(await ownerActionIds(settings));
        const shown = await actions.locator("[data-action]").evaluateAll((rows) => rows.map((r) => r.dataset.action));
        strays = shown.filter((id) => !held.has(id));
        return shown.includes("GotoFile") && shown.includes("SaveDocument") && strays.length === 0;
      },
      "only the main window's actions listed",
      STEP_MS,
      async () => JSON.stringify(strays),
    );

    // The settings search names an action: the page searches for it too, and again for all once it
    // is cleared.
    const search = settings.getByLabel("Search settings");
    await search.fill("Go to File");
    await until(
      async () => (await settings.getByLabel("Search actions").inputValue()) === "Go to File",
      "the page's search to follow the settings search",
      STEP_MS,
    );
    await actions.locator('[data-action="SaveAll"]').waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await actions.locator('[data-action="GotoFile"]').count(), 1);
    await search.fill("");
    await until(
      async () => (await settings.getByLabel("Search actions").inputValue()) === "",
      "the page's search cleared with the settings search",
      STEP_MS,
    );
    await actions.locator('[data-action="SaveAll"]').waitFor({ timeout: STEP_MS });
    await settings.close();
  });

  it("VS Code's keys work once its keymap is chosen on the Keymap page, and an unbound Ctrl+S saves nothing", async () => {
    await setSetting("keymapOverrides", null);
    await open("lines.txt");
    const { settings, actions } = await openKeymapPage();
    const globalValue = async (key) =>
      (await settings.evaluate(() => window.__ipc.invoke("editor_settings_get", { threadId: null }))).global.values?.[
        key
      ];
    await settings.getByLabel("Keymap:").selectOption("vscode-windows");
    await until(async () => (await globalValue("keymap")) === "vscode-windows", "VS Code's keymap chosen", STEP_MS);
    await saveAllShows("Ctrl+K S");

    // Ctrl+P: Go to File.
    await editorOf("lines.txt").click();
    await page.keyboard.press("Control+p");
    const goTo = page.getByRole("dialog", { name: "Go to File" });
    await goTo.getByLabel("File name or path").fill("code.js");
    await goTo.getByRole("option", { name: "code.js", exact: true }).click();
    await goTo.waitFor({ state: "detached", timeout: STEP_MS });
    await editorOf("code.js").waitFor({ timeout: STEP_MS });
    await editorOf("code.js").locator(".cm-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.type("x");

    // Ctrl+S saves the file.
    await page.keyboard.press("Control+s");
    const onDisk = () => readFile(join(tree, "code.js"), "utf8");
    await until(async () => (await onDisk()).startsWith("xlet a = 1;"), "code.js saved by Ctrl+S", STEP_MS, onDisk);

    // Ctrl+F: the find bar; Ctrl+/: a line comment.
    await page.keyboard.press("Control+f");
    const bar = page.getByRole("region", { name: "Find and replace" });
    await bar.getByRole("textbox", { name: "Find" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await bar.waitFor({ state: "detached", timeout: STEP_MS });
    await editorOf("code.js").locator(".cm-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Control+/");
    await textIs("code.js", "//xlet a = 1;\nlet b = 2;\n", "the first line commented by Ctrl+/");

    // Save's shortcut removed on the page: Ctrl+S is nobody's, and the document stays unsaved.
    await settings.getByLabel("Search actions").fill("Save");
    await actions.locator('[data-action="SaveDocument"]').click({ button: "right" });
    await settings.getByRole("menuitem", { name: "Remove Ctrl+S" }).click();
    await until(
      async () => JSON.stringify(await globalValue("keymapOverrides")) === JSON.stringify({ SaveDocument: [] }),
      "Save unbound",
      STEP_MS,
      async () => JSON.stringify(await globalValue("keymapOverrides")),
    );
    const tabOf = (name) => page.getByRole("tab", { name: new RegExp(name.replace(".", "\\.")) });
    await editorOf("code.js").locator(".cm-line").first().click();
    await page.keyboard.press("End");
    await page.keyboard.type("y");
    await tabOf("code.js").getByLabel("Unsaved changes").waitFor({ timeout: STEP_MS });
    // The actions run from here on, in the order they ran (the page's record for the tests).
    const invoked = () => page.evaluate(() => window.__tarnwickKeys.invoked());
    await invoked();
    await page.keyboard.press("Control+s");
    assert.equal(await tabOf("code.js").getByLabel("Unsaved changes").count(), 1);
    assert.ok(!(await onDisk()).includes("y"), await onDisk());
    // Ctrl+K S after it, which still saves: whatever Ctrl+S had run would have run first.
    await page.keyboard.press("Control+k");
    await page.keyboard.press("s");
    await until(
      async () => (await onDisk()).startsWith("//xlet a = 1;y"),
      "code.js saved by Ctrl+K S",
      STEP_MS,
      onDisk,
    );
    const ran = await invoked();
    assert.ok(ran.includes("SaveAll"), JSON.stringify(ran));
    assert.ok(!ran.includes("SaveDocument"), JSON.stringify(ran));

    await settings.close();
    await setSetting("keymapOverrides", null);
    await setSetting("keymap", "");
  });
});
