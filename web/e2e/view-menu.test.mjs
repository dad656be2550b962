// The View menu's editor entries as a person uses them, with Debian's clangd on a small C file: each
// of the six runs its action from the menu, Go to Declaration only while an editor is open, and the
// keys go on to the editor once the menu has closed.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { clangdReady, clickWordIn, editorWindow, goToFile, until, writeCompileCommands } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 60_000;
const WAIT = { timeout: STEP_MS };

const MAIN_C = "int   answer(void){return 42;}\n\nint main(void) { return answer(); }\n";

const SIX = [
  "Go to File…",
  "Go to Declaration",
  "Reformat Code",
  "Reset Font Size",
  "Distraction Free Mode",
  "Structure",
];

describe("the View menu's editor entries", () => {
  let browser;
  let page;
  let tree;

  const editor = () => page.getByRole("textbox", { name: /^Editor for (.*\/)?main\.c$/ });
  const textOf = async () => (await editor().locator(".cm-line").allTextContents()).join("\n");
  const caretLine = () =>
    page.evaluate(
      () => document.activeElement?.closest?.(".cm-editor")?.querySelector(".cm-activeLine")?.textContent ?? null,
    );
  const editorFocused = () => page.evaluate(() => !!document.activeElement?.closest?.(".cm-editor"));
  const invoked = () => page.evaluate(() => window.__tarnwickKeys.invoked());
  const openView = async () => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    return page.getByRole("menu", { name: "View" });
  };
  const viewEntry = async (name) => {
    const menu = await openView();
    await menu.getByRole("menuitem", { name, exact: true }).or(menu.getByRole("menuitemcheckbox", { name })).click();
    await menu.waitFor({ state: "detached", ...WAIT });
  };

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-view-menu",
      files: { "main.c": MAIN_C },
      timeoutMs: STEP_MS,
    }));
    await writeCompileCommands(tree, ["main.c"]);
    await goToFile(page, "main.c", { timeoutMs: STEP_MS });
    await editor().waitFor(WAIT);
    await clangdReady(page);
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("lists the six entries, each with the keymap's chord where it has one", async () => {
    const menu = await openView();
    const names = (await menu.locator(".tk-menu-item-label").allTextContents()).map((t) => t.trim());
    for (const name of SIX) assert.ok(names.includes(name), `${name} in ${JSON.stringify(names)}`);
    const item = (name) => menu.getByRole("menuitem", { name, exact: true });
    assert.equal(await item("Go to File…").getAttribute("aria-keyshortcuts"), "Ctrl+Shift+N");
    assert.equal(await item("Go to Declaration").getAttribute("aria-keyshortcuts"), "Ctrl+B");
    assert.equal(await item("Reformat Code").getAttribute("aria-keyshortcuts"), "Ctrl+Alt+L");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached", ...WAIT });
  });

  it("Go to File… opens its dialog", async () => {
    await invoked();
    await viewEntry("Go to File…");
    const dialog = page.getByRole("dialog", { name: "Go to File" });
    await dialog.waitFor(WAIT);
    assert.deepEqual(await invoked(), ["GotoFile"]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", ...WAIT });
  });

  it("Go to Declaration moves the caret to the declaration, and the keys go on to the editor", async () => {
    await clickWordIn(editor().locator(".cm-line").nth(2), "answer", STEP_MS);
    assert.match((await caretLine()) ?? "", /return answer\(\)/);
    await invoked();
    await until(
      async () => {
        await viewEntry("Go to Declaration");
        return /answer\(void\)\{/.test((await caretLine()) ?? "");
      },
      "the caret on the declaration",
      STEP_MS,
      caretLine,
    );
    assert.ok((await invoked()).includes("GotoDeclaration"));
    assert.equal(await editorFocused(), true);
  });

  it("Reformat Code formats the file through clangd, and Undo takes it back", async () => {
    await editor().click();
    await invoked();
    await viewEntry("Reformat Code");
    await until(
      async () => (await textOf()).startsWith("int answer(void) { return 42; }"),
      "the file formatted",
      STEP_MS,
      textOf,
    );
    assert.deepEqual(await invoked(), ["ReformatCode"]);
    assert.equal(await editorFocused(), true);
    await page.keyboard.press("Control+z");
    await until(async () => (await textOf()).startsWith("int   answer(void){"), "the format undone", STEP_MS, textOf);
    assert.equal(await readFile(join(tree, "main.c"), "utf8"), MAIN_C);
  });

  it("Reset Font Size undoes a zoom of the editor", async () => {
    const size = () => editor().evaluate((el) => getComputedStyle(el.closest(".cm-editor")).fontSize);
    await editor().click();
    const before = await size();
    await page.keyboard.press("Alt+Shift+.");
    await until(async () => (await size()) !== before, "the editor zoomed", STEP_MS, size);
    await invoked();
    await viewEntry("Reset Font Size");
    await until(async () => (await size()) === before, "the font size reset", STEP_MS, size);
    assert.deepEqual(await invoked(), ["EditorResetFontSize"]);
  });

  it("Distraction Free Mode hides the tabs and the status bar, and the entry brings them back", async () => {
    const on = () => page.evaluate(() => document.documentElement.hasAttribute("data-distraction-free"));
    await invoked();
    await viewEntry("Distraction Free Mode");
    await until(on, "distraction free", STEP_MS);
    await page.locator(".tk-statusbar").waitFor({ state: "hidden", ...WAIT });
    await viewEntry("Distraction Free Mode");
    await until(async () => !(await on()), "back from distraction free", STEP_MS);
    assert.deepEqual(await invoked(), ["ToggleDistractionFreeMode", "ToggleDistractionFreeMode"]);
  });

  it("Structure shows the Structure tool window with the file's functions", async () => {
    await invoked();
    await viewEntry("Structure");
    const structure = page.getByRole("region", { name: "Structure", exact: true }).first();
    await structure.waitFor(WAIT);
    await structure.getByText("answer", { exact: false }).first().waitFor(WAIT);
    assert.deepEqual(await invoked(), ["ActivateStructureToolWindow"]);
  });

  it("without an editor, Go to Declaration is offered disabled and runs nothing", async () => {
    await invoked();
    // Close the file's tab: no editor is left.
    const tab = page.getByRole("region", { name: "Editor", exact: true }).getByRole("tab", { name: /^main\.c/ });
    await tab.getByRole("button", { name: /^Close/ }).click();
    await editor().waitFor({ state: "detached", ...WAIT });
    const menu = await openView();
    const item = menu.getByRole("menuitem", { name: "Go to Declaration", exact: true });
    await until(async () => (await item.getAttribute("aria-disabled")) === "true", "disabled", STEP_MS);
    await item.click({ force: true });
    assert.deepEqual(await invoked(), []);
    await page.keyboard.press("Escape");
  });
});
