// The editor settings act on the editor already open: the gutter menu's toggles and the switches of
// the Appearance, Font and Color Scheme pages each change what the open view draws, at once.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { clangdReady, clickWordIn, editorWindow, goToFile, until, writeCompileCommands } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// A header comment, a block of imports and a documentation comment, each folded at opening only
// where its switch is on.
const FOLDED = [
  "/*",
  " * Header",
  " */",
  "",
  'import { a } from "./a";',
  'import { b } from "./b";',
  "",
  "/**",
  " * Doc",
  " */",
  "export function f() {",
  "  return a + b;",
  "}",
  "",
].join("\n");

describe("editor preferences on an open editor", () => {
  let browser;
  let page;
  let work;
  let tree;

  const editor = () => page.getByRole("textbox", { name: /^Editor for .*\/nest\.ts$/ });
  const view = () => page.locator(".cm-editor", { has: editor() });
  const count = (selector) => view().locator(selector).count();
  const setSetting = (key, value) =>
    pageCall(page)("editor_settings_set", { threadId: null, scope: "global", key, value });
  const breadcrumbs = () => page.getByRole("navigation", { name: "Breadcrumbs" });

  async function gutterToggle(label) {
    await view().locator(".cm-gutters").click({ button: "right" });
    const menu = page.getByRole("menu").first();
    const name = new RegExp(`^${label}`);
    await menu.getByRole("menuitemcheckbox", { name }).or(menu.getByRole("menuitem", { name })).click();
    await menu.waitFor({ state: "detached" });
  }

  async function becomes(probe, want, what) {
    await until(
      async () => (await probe()) === want,
      what,
      STEP_MS,
      async () => JSON.stringify(await probe()),
    );
  }

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-prefs",
      files: {
        "tidy.txt": "one  \ntwo  \n",
        "wrap/long.txt": `    ${"word ".repeat(80)}\n`,
        "a/mod.rs": "fn a() {}\n",
        "b/mod.rs": "fn b() {}\n",
        "src/keys.ts": "function f() {\n    let x = 1;\n}\n",
        "fold/all.ts": FOLDED,
        "fold/none.ts": FOLDED,
        "fold/again.ts": FOLDED,
        "bulb.cpp": "int main() {\n  int p = 1;\n  return p;\n}\n",
        "src/nest.ts":
          "export function outer(a: number) {\n    if (a) {\n        return [a, (a + 1)];\n    }\n    return [];\n}\n",
      },
      timeoutMs: STEP_MS,
    }));
    await writeCompileCommands(tree, ["bulb.cpp"]);
    await goToFile(page, "nest.ts", { timeoutMs: STEP_MS });
    await editor().waitFor({ timeout: STEP_MS });
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows and hides the folding outline, the indent guides and the breadcrumbs from the gutter menu", async () => {
    await becomes(() => count(".cm-foldGutter"), 1, "the folding outline at first");
    await gutterToggle("Show Folding Outline");
    await becomes(() => count(".cm-foldGutter"), 0, "no folding outline");
    await gutterToggle("Show Folding Outline");
    await becomes(() => count(".cm-foldGutter"), 1, "the folding outline back");

    const guides = async () => (await count(".cm-tk-indent")) > 0;
    await becomes(guides, true, "guides in the indented lines");
    await gutterToggle("Show Indent Guides");
    await becomes(guides, false, "no indent guides");
    await gutterToggle("Show Indent Guides");
    await becomes(guides, true, "the indent guides back");

    // The breadcrumbs name the symbol the caret is in once the back end's outline is read.
    await editor().locator(".cm-line").nth(2).click();
    await breadcrumbs().getByRole("button", { name: "outer" }).waitFor({ timeout: STEP_MS });
    await gutterToggle("Show Breadcrumbs");
    await breadcrumbs().waitFor({ state: "detached", timeout: STEP_MS });
    await setSetting("editor.breadcrumbs.placement", "top");
    await gutterToggle("Show Breadcrumbs");
    await breadcrumbs().getByRole("button", { name: "outer" }).waitFor({ timeout: STEP_MS });
    // Above the editor now.
    const [bar, box] = await Promise.all([breadcrumbs().boundingBox(), view().boundingBox()]);
    assert.ok(bar.y < box.y, `the breadcrumbs above the editor (${bar.y} < ${box.y})`);
    await breadcrumbs().getByRole("button", { name: "outer" }).click();
    await until(
      async () => (await page.evaluate(() => document.activeElement?.classList.contains("cm-content"))) === true,
      "the editor focused at the symbol",
      STEP_MS,
    );
  });

  it("colours brackets by depth only with Rainbow brackets on", async () => {
    assert.equal(await count(".cm-tk-bracket-0"), 0, "no rainbow brackets by default");
    await setSetting("editor.rainbowBrackets", true);
    await becomes(async () => (await count(".cm-tk-bracket-1")) > 0, true, "nested brackets coloured");
    const colours = await view().evaluate((el) =>
      [0, 1].map((d) => getComputedStyle(el.querySelector(`.cm-tk-bracket-${d}`)).color),
    );
    assert.notEqual(colours[0], colours[1], "two depths in two colours");
    await setSetting("editor.rainbowBrackets", false);
    await becomes(() => count(".cm-tk-bracket-0"), 0, "the brackets plain again");
  });

  it("draws a block caret when asked", async () => {
    await editor().locator(".cm-line").first().click();
    const width = () => view().evaluate((el) => el.querySelector(".cm-cursor")?.getBoundingClientRect().width ?? -1);
    await becomes(async () => (await width()) >= 0 && (await width()) < 4, true, "a thin caret");
    await setSetting("editor.appearance.blockCaret", true);
    await becomes(async () => (await width()) > 5, true, "a caret as wide as a character");
    await setSetting("editor.appearance.blockCaret", false);
    await becomes(async () => (await width()) < 4, true, "the thin caret again");
  });

  it("draws the text in the main and bold weights and with the fallback font", async () => {
    const weightOf = (selector) =>
      view().evaluate((el, s) => getComputedStyle(el.querySelector(s)).fontWeight, selector);
    await becomes(() => weightOf(".cm-line"), "400", "the regular weight");
    await setSetting("editor.fontWeight", 300);
    await becomes(() => weightOf(".cm-line"), "300", "the light weight");
    // A role the scheme shows in bold takes the bold weight; one it does not, the main weight.
    await setSetting("editor.colorOverrides", { "theme-default": { keyword: { bold: true } } });
    const keyword = () =>
      view().evaluate((el) => {
        const span = [...el.querySelectorAll(".cm-line span")].find((s) => s.textContent === "export");
        return span ? getComputedStyle(span).fontWeight : "none";
      });
    await becomes(keyword, "700", "the keyword bold");
    await setSetting("editor.boldFontWeight", 900);
    await becomes(keyword, "900", "the keyword in the bold weight");
    await setSetting("editor.colorOverrides", {});
    await becomes(keyword, "300", "the keyword in the main weight");

    const family = () => view().evaluate((el) => getComputedStyle(el.querySelector(".cm-scroller")).fontFamily);
    assert.ok(!(await family()).includes("Symbols Fallback"));
    await setSetting("editor.fallbackFont", 'Symbols "Fallback"');
    await becomes(
      async () => /^"JetBrains Mono", "Symbols Fallback", /.test(await family()),
      true,
      "the fallback font after the main font",
    );
    await setSetting("editor.fallbackFont", "");
    await becomes(async () => (await family()).includes("Symbols Fallback"), false, "no fallback font");
  });

  it("follows the smart-key settings: Home, paired brackets, Enter's indent and the space past the end", async () => {
    await goToFile(page, "keys.ts", { timeoutMs: STEP_MS });
    const keys = page.getByRole("textbox", { name: /^Editor for .*\/keys\.ts$/ });
    await keys.waitFor({ timeout: STEP_MS });
    const lines = () => keys.locator(".cm-line").allTextContents();
    const lineIs = async (n, want, what) =>
      until(
        async () => (await lines())[n] === want,
        what,
        STEP_MS,
        async () => JSON.stringify(await lines()),
      );
    const atEndOf = async (n) => {
      await keys.locator(".cm-line").nth(n).click();
      await page.keyboard.press("End");
    };

    // Home stops at the first non-blank character, and goes to the column 0 once switched off.
    await atEndOf(1);
    await page.keyboard.press("Home");
    await page.keyboard.type("A");
    await lineIs(1, "    Alet x = 1;", "typed after the indent");
    await setSetting("editor.smartKeys.smartHome", false);
    await until(
      async () => {
        await atEndOf(1);
        await page.keyboard.press("Home");
        await page.keyboard.type("B");
        return (await lines())[1].startsWith("B");
      },
      "typed at the column 0",
      STEP_MS,
    );

    // Paired brackets and quotes.
    await atEndOf(0);
    await page.keyboard.press("Enter");
    await page.keyboard.type("(");
    await until(
      async () => (await lines()).includes("    ()"),
      "a pair",
      STEP_MS,
      async () => JSON.stringify(await lines()),
    );
    await setSetting("editor.smartKeys.pairBrackets", false);
    await setSetting("editor.smartKeys.pairQuotes", false);
    await until(
      async () => {
        await atEndOf(1);
        await page.keyboard.press("Enter");
        await page.keyboard.type('["');
        return (await lines())[2].trim() === '["';
      },
      "no pair",
      STEP_MS,
      async () => JSON.stringify(await lines()),
    );

    // Enter after an opening brace indents one level deeper, and keeps the line's indent without smart indent.
    await setSetting("editor.smartKeys.smartIndent", false);
    await until(
      async () => {
        await atEndOf(0);
        await page.keyboard.press("Enter");
        await page.keyboard.type("k");
        return (await lines())[1] === "k";
      },
      "the line after the brace without an indent of its own",
      STEP_MS,
      async () => JSON.stringify(await lines()),
    );

    // Space past the last line, as much as the view is high.
    const keysView = page.locator(".cm-editor", { has: keys });
    const padding = () =>
      keysView.evaluate((el) => parseFloat(getComputedStyle(el.querySelector(".cm-content")).paddingBottom));
    assert.ok((await padding()) < 50, "no space past the end by default");
    await setSetting("editor.general.scrollPastEnd", true);
    await becomes(async () => (await padding()) > 50, true, "space past the end");
  });

  it("draws the tabs as the Editor Tabs settings say and keeps to the tab limit", async () => {
    const strip = () => page.getByRole("tablist", { name: "Editor tabs" }).first();
    const tabOf = (name) => strip().getByRole("tab", { name: new RegExp(name.replace(/\./g, "\\.")) });
    await goToFile(page, "a/mod.rs", { timeoutMs: STEP_MS });
    await goToFile(page, "b/mod.rs", { timeoutMs: STEP_MS });
    // Two tabs of one name each say their folder.
    await tabOf("mod.rs — a").waitFor({ timeout: STEP_MS });
    await tabOf("mod.rs — b").waitFor({ timeout: STEP_MS });

    const icons = () => strip().locator(".editor-tab-icon").count();
    assert.ok((await icons()) > 0);
    await setSetting("editor.tabs.showFileIcon", false);
    await becomes(icons, 0, "no file icons");
    await setSetting("editor.tabs.showExtension", false);
    await strip()
      .locator(".editor-tab-name", { hasText: /^nest$/ })
      .waitFor({ timeout: STEP_MS });
    await setSetting("editor.tabs.showExtension", true);

    // The close button to the left of the name, or none.
    const closeFirst = () => tabOf("nest.ts").evaluate((el) => el.firstElementChild?.getAttribute("aria-label") ?? "");
    await setSetting("editor.tabs.closeButtonPosition", "left");
    await becomes(closeFirst, "Close nest.ts", "the close button first");
    await setSetting("editor.tabs.showCloseButton", false);
    await becomes(() => tabOf("nest.ts").getByRole("button").count(), 0, "no close button");
    await setSetting("editor.tabs.showCloseButton", true);

    // The strip under the editor.
    const group = page.getByRole("region", { name: "Editor group 1" });
    const below = async () => {
      const [bar, body] = await Promise.all([
        group.locator(".editor-tabs-bar").boundingBox(),
        group.locator(".editor-group-body").boundingBox(),
      ]);
      return bar.y > body.y;
    };
    assert.equal(await below(), false);
    await setSetting("editor.tabs.placement", "bottom");
    await becomes(below, true, "the tabs under the editor");
    await setSetting("editor.tabs.placement", "none");
    await strip().waitFor({ state: "hidden", timeout: STEP_MS });
    await setSetting("editor.tabs.placement", "top");

    // An asterisk on a tab whose file has unsaved changes.
    await setSetting("files.autoSave", false);
    await setSetting("editor.tabs.markModified", true);
    await goToFile(page, "keys.ts", { timeoutMs: STEP_MS });
    await page.getByRole("textbox", { name: /^Editor for .*\/keys\.ts$/ }).click();
    await page.keyboard.type("z");
    await tabOf("keys.ts")
      .locator(".editor-tab-name", { hasText: /^\*keys\.ts$/ })
      .waitFor({ timeout: STEP_MS });

    // Over the limit the oldest clean tab closes; the one with unsaved changes stays.
    const count = () => strip().getByRole("tab").count();
    await setSetting("editor.tabs.tabLimit", 2);
    await goToFile(page, "nest.ts", { timeoutMs: STEP_MS });
    await becomes(count, 2, "two tabs left");
    assert.equal(await tabOf("keys.ts").count(), 1, "the modified file kept");
  });

  it("trims on save as the General settings say: modified lines, the caret's line kept, blank lines at the end", async () => {
    await setSetting("files.autoSave", false);
    await goToFile(page, "tidy.txt", { timeoutMs: STEP_MS });
    const tidy = page.getByRole("textbox", { name: /^Editor for .*\/tidy\.txt$/ });
    await tidy.waitFor({ timeout: STEP_MS });
    const saved = () => readFile(join(tree, "tidy.txt"), "utf8");
    const savedIs = (want, what) => until(async () => (await saved()) === want, what, STEP_MS, saved);
    // The first line edited, the caret then on the second: only the first loses its blanks.
    await tidy.locator(".cm-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.type("x");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Control+s");
    await savedIs("xone\ntwo  \n", "the modified line trimmed");
    // The caret's own line keeps its blanks.
    await page.keyboard.press("End");
    await page.keyboard.type("y  ");
    await page.keyboard.press("Control+s");
    await savedIs("xone\ntwo  y  \n", "the caret's line as typed");
    // Every line, the caret's too, and the blank lines at the end.
    await setSetting("editor.general.stripTrailingScope", "all");
    await setSetting("editor.general.keepTrailingOnCaretLine", false);
    await setSetting("editor.general.removeTrailingBlankLines", true);
    await until(
      async () => {
        await page.keyboard.press("Control+End");
        await page.keyboard.type("\n\n");
        await page.keyboard.press("Control+s");
        return (await saved()) === "xone\ntwo  y\n";
      },
      "everything trimmed",
      STEP_MS,
      saved,
    );
  });

  it("hangs a wrapped line's parts at its indent, and keeps distraction-free text to its width", async () => {
    await setSetting("editor.softWrap", true);
    await setSetting("editor.general.softWrapFiles", "*.txt");
    await goToFile(page, "long.txt", { timeoutMs: STEP_MS });
    const long = page.getByRole("textbox", { name: /^Editor for .*\/long\.txt$/ });
    await long.waitFor({ timeout: STEP_MS });
    const indentOf = () =>
      long
        .locator(".cm-line")
        .first()
        .evaluate((el) => getComputedStyle(el).textIndent);
    await becomes(async () => (await indentOf()).startsWith("-"), true, "a hanging indent");
    await setSetting("editor.general.softWrapIndent", false);
    await becomes(indentOf, "0px", "no hanging indent");

    // View › Distraction Free Mode: the text in a column of the set width.
    await setSetting("editor.appearance.distractionFreeWidth", 40);
    const column = () => long.evaluate((el) => el.getBoundingClientRect().width);
    const wide = await column();
    const viewMenu = () => page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
    await viewMenu();
    await page.getByRole("menuitem", { name: /^Distraction Free Mode/ }).click();
    const charWidth = await long.evaluate((el) => {
      const probe = document.createElement("span");
      probe.textContent = "0".repeat(40);
      el.closest(".cm-scroller").appendChild(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    });
    await becomes(async () => Math.abs((await column()) - charWidth) < 2, true, "a column 40 characters wide");
    assert.ok((await column()) < wide);
    await viewMenu();
    await page.getByRole("menuitem", { name: /^Distraction Free Mode/ }).click();
  });

  it("folds the header comment, the imports and the doc comments of a file it opens as the Folding switches say", async () => {
    const editorOf = (name) => page.getByRole("textbox", { name: new RegExp(`^Editor for .*/fold/${name}$`) });
    const lines = (name) => editorOf(name).locator(".cm-line").allTextContents();
    const open = async (name) => {
      await goToFile(page, `fold/${name}`, { timeoutMs: STEP_MS });
      await editorOf(name).waitFor({ timeout: STEP_MS });
    };
    const shown = (name, want, what) =>
      until(
        async () => JSON.stringify(await lines(name)) === JSON.stringify(want),
        what,
        STEP_MS,
        async () => JSON.stringify(await lines(name)),
      );
    // A folded range leaves its first line, the rest behind the placeholder.
    const FOLDED_ALL = [
      "/*…",
      "",
      'import { a } from "./a";…',
      "",
      "/**…",
      "export function f() {",
      "  return a + b;",
      "}",
      "",
    ];
    const placeholders = (name) => editorOf(name).locator(".cm-foldPlaceholder").count();

    // Every file stays open in its tab.
    await setSetting("editor.tabs.tabLimit", 20);
    // The defaults: the header and the imports, not the doc comment.
    await open("again.ts");
    await until(async () => (await placeholders("again.ts")) === 2, "two folds by default", STEP_MS);
    assert.deepEqual((await lines("again.ts")).slice(0, 5), ["/*…", "", 'import { a } from "./a";…', "", "/**"]);

    await setSetting("editor.folding.docComments", true);
    await open("all.ts");
    await shown("all.ts", FOLDED_ALL, "everything folded");
    // What the user unfolds stays unfolded when the file is shown again.
    await editorOf("all.ts").locator(".cm-foldPlaceholder").first().click();
    await until(async () => (await placeholders("all.ts")) === 2, "the header unfolded", STEP_MS);

    await setSetting("editor.folding.fileHeader", false);
    await setSetting("editor.folding.imports", false);
    await setSetting("editor.folding.docComments", false);
    await open("none.ts");
    // The back end's structure is in (the outline's chevrons), and nothing folded.
    await until(
      async () =>
        (await page
          .locator(".cm-editor", { has: editorOf("none.ts") })
          .locator(".cm-foldGutter span[title]")
          .count()) > 0,
      "the fold regions read",
      STEP_MS,
    );
    assert.equal(await placeholders("none.ts"), 0);
    assert.deepEqual(await lines("none.ts"), FOLDED.split("\n"));

    await open("all.ts");
    await until(async () => (await placeholders("all.ts")) === 2, "the header still unfolded", STEP_MS);
  });

  it("shows the intention bulb only with its switch on", async () => {
    const bulbEditor = () => page.getByRole("textbox", { name: /^Editor for .*\/bulb\.cpp$/ });
    const bulbView = () => page.locator(".cm-editor", { has: bulbEditor() });
    const bulb = () => bulbView().locator('.cm-lightbulb-gutter button[aria-label="Show actions"]');
    await setSetting("files.autoSave", false);
    await goToFile(page, "bulb.cpp", { timeoutMs: STEP_MS });
    await bulbEditor().waitFor({ timeout: STEP_MS });
    await clangdReady(page);
    // A missing semicolon: clangd offers its fix on the next line.
    await bulbEditor().locator(".cm-line").nth(1).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await until(async () => (await bulbView().locator(".cm-lintRange-error").count()) > 0, "the error marked", 120_000);
    await clickWordIn(bulbEditor().locator(".cm-line").nth(2), "return", STEP_MS);
    await bulb().waitFor({ timeout: 60_000 });

    const gutterShown = () => bulbView().locator(".cm-lightbulb-gutter").isVisible();
    await setSetting("editor.appearance.intentionBulb", false);
    await bulb().waitFor({ state: "detached", timeout: STEP_MS });
    await becomes(gutterShown, false, "no bulb gutter");

    await setSetting("editor.appearance.intentionBulb", true);
    await bulb().waitFor({ timeout: 60_000 });
    assert.equal(await gutterShown(), true);
  });
});
