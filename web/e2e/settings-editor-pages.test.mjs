// The Editor group of the settings window as a person uses it: dependent check boxes, visual guides,
// font weights, colour schemes imported from .icls files, file-type patterns, per-language code
// style, and a change from another window while changes are staged. Each change is read back from
// the global settings.toml, and what the open editor applies is seen there without a reload.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { activeThreadStored, applySettings, editorWindow, goToFile, until } from "./editor-fixture.mjs";
import { openSettingsWindow, pageCall, serverForFile } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const WAIT = { timeout: 20_000 };

const icls = (name, keyword = "0000FF") => `<?xml version="1.0" encoding="UTF-8"?>
<scheme name="${name}" version="142" parent_scheme="Darcula">
  <colors>
    <option name="CARET_COLOR" value="FF0000" />
    <option name="NOT_A_COLOUR_WE_KNOW" value="123456" />
  </colors>
  <attributes>
    <option name="DEFAULT_KEYWORD">
      <value>
        <option name="FOREGROUND" value="${keyword}" />
        <option name="FONT_TYPE" value="1" />
      </value>
    </option>
    <option name="TEXT">
      <value>
        <option name="FOREGROUND" value="A9B7C6" />
        <option name="BACKGROUND" value="2B2B2B" />
      </value>
    </option>
  </attributes>
</scheme>
`;

describe("the editor settings pages", () => {
  let browser;
  let main;
  let settings;
  let tree;
  let work;
  let threadId;
  let picked = "";

  before(async () => {
    ({
      browser,
      page: main,
      work,
      tree,
      threadId,
    } = await editorWindow(server, {
      id: "e2e-editor-pages",
      files: { "README.md": "# shop\n\nsome words\n", "x.tmpl": "<b>bold</b>\n", "A.java": "class A {}\n" },
      timeoutMs: WAIT.timeout,
    }));
    await activeThreadStored(server, "e2e-editor-pages", threadId);
    await goToFile(main, "README.md", { exact: true, timeoutMs: WAIT.timeout });
    await editorOf("README.md").waitFor(WAIT);
    settings = await openSettingsWindow(browser.context, main, server);
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
    // The file dialog of a headless page answers with the text the test picks.
    await settings.route("**/__ipc/invoke", async (route) => {
      const cmd = route.request().postDataJSON()?.cmd;
      const answer =
        cmd === "pick_file"
          ? { path: "/picked/scheme.icls", content: picked }
          : cmd === "pick_save_path"
            ? { path: join(work, "exported", route.request().postDataJSON().args.defaultName) }
            : null;
      if (answer) await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) });
      else await route.fallback();
    });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const editorOf = (name) =>
    main.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const nav = () => settings.getByRole("navigation", { name: "Settings pages" });
  const openPage = async (id, parents = []) => {
    const search = settings.getByLabel("Search settings");
    if ((await search.inputValue()) !== "") await search.fill("");
    for (const parent of ["Editor", ...parents]) {
      const opener = nav().getByRole("button", { name: `Expand ${parent}`, exact: true });
      if (await opener.count()) await opener.click();
    }
    await nav().locator(`[data-page-id="${id}"]`).click();
    await settings.locator(`.tk-set-page[data-page="${id}"]`).waitFor(WAIT);
  };
  const pane = () => settings.locator(".tk-set-page");
  const applyButton = () => settings.getByRole("button", { name: "Apply", exact: true });
  const applied = () => applySettings(settings);
  const call = (cmd, args) => pageCall(main)(cmd, args);
  const globalFile = async () => readFile((await call("editor_settings_get", { threadId: null })).global.path, "utf8");
  const globalValue = async (path) =>
    path.split(".").reduce((v, k) => v?.[k], (await call("editor_settings_get", { threadId: null })).global.values);

  it("unchecking Show whitespaces disables its parts and keeps their values", async () => {
    await openPage("editor.general.appearance", ["General"]);
    const show = pane().getByRole("checkbox", { name: "Show whitespaces" });
    const part = (name) => pane().getByRole("checkbox", { name, exact: true });
    await show.check();
    await part("Leading").uncheck();
    await show.uncheck();
    for (const name of ["Leading", "Inner", "Trailing"]) assert.equal(await part(name).isDisabled(), true, name);
    assert.equal(await part("Leading").isChecked(), false);
    assert.equal(await part("Inner").isChecked(), true);
    assert.equal(await part("Trailing").isChecked(), true);
    await applied();
    const file = await globalFile();
    assert.match(file, /whitespaceLeading = false/);
    assert.doesNotMatch(file, /showWhitespace = true/);
  });

  it("line numbers turned off reach the open editor without a reload", async () => {
    const gutter = main.locator(".cm-editor .cm-lineNumbers");
    await gutter.first().waitFor(WAIT);
    await pane().getByRole("checkbox", { name: "Show line numbers" }).uncheck();
    await applied();
    assert.match(await globalFile(), /lineNumbers = false/);
    await gutter.first().waitFor({ state: "detached", ...WAIT });
  });

  it("the exclude patterns are a list edited row by row", async () => {
    await openPage("editor.files");
    const list = pane().getByRole("listbox", { name: "Exclude patterns" });
    const tools = pane().getByRole("toolbar", { name: "Exclude patterns" });
    await list.getByRole("option", { name: "**/.git" }).waitFor(WAIT);
    assert.deepEqual(await list.getByRole("option").allTextContents(), ["**/.git", "**/node_modules", "**/target"]);
    // Delete on the selected row, three times: the next row takes the selection each time.
    await list.getByRole("option", { name: "**/.git" }).click();
    for (let i = 0; i < 3; i++) await list.press("Delete");
    await list.getByText("No patterns").waitFor(WAIT);
    await tools.getByRole("button", { name: "Add" }).click();
    const field = list.getByRole("textbox", { name: "Exclude patterns" });
    assert.equal(await field.getAttribute("placeholder"), "**/pattern");
    await field.fill("  **/dist  ");
    await field.press("Enter");
    await tools.getByRole("button", { name: "Add" }).click();
    await list.getByRole("textbox", { name: "Exclude patterns" }).fill("**/out");
    await list.getByRole("textbox", { name: "Exclude patterns" }).press("Enter");
    // A second **/dist is one too many: the first is kept.
    await tools.getByRole("button", { name: "Add" }).click();
    await list.getByRole("textbox", { name: "Exclude patterns" }).fill("**/dist");
    await list.getByRole("textbox", { name: "Exclude patterns" }).press("Enter");
    assert.deepEqual(await list.getByRole("option").allTextContents(), ["**/dist", "**/out"]);
    // F2 edits the selected row, Escape leaves it as it was; Delete takes it away.
    await list.getByRole("option", { name: "**/out" }).click();
    await list.press("F2");
    await list.getByRole("textbox", { name: "Exclude patterns" }).fill("gone");
    await list.getByRole("textbox", { name: "Exclude patterns" }).press("Escape");
    assert.deepEqual(await list.getByRole("option").allTextContents(), ["**/dist", "**/out"]);
    await list.press("Delete");
    assert.deepEqual(await list.getByRole("option").allTextContents(), ["**/dist"]);
    await applied();
    assert.deepEqual(await globalValue("files.exclude"), ["**/dist"]);
  });

  it("visual guides are stored only when every column is valid", async () => {
    await openPage("editor.codeStyle");
    const guides = pane().getByLabel("Visual guides");
    await guides.fill("80, 100, 1000");
    assert.equal(await guides.getAttribute("aria-invalid"), "true");
    assert.equal(await applyButton().isDisabled(), true);
    await guides.fill("80 100");
    assert.equal(await guides.getAttribute("aria-invalid"), null);
    await applied();
    assert.deepEqual(await globalValue("editor.codeStyle.visualGuides"), [80, 100]);
    assert.match(await globalFile(), /visualGuides = \[\s*80,\s*100\s*\]/);
  });

  it("a stored weight of 430 shows as 450 with the custom field, and a font size reaches the editor", async () => {
    await call("editor_settings_set", { threadId: null, scope: "global", key: "editor.fontWeight", value: 430 });
    await openPage("editor.font");
    const main_ = pane().getByLabel("Main font weight");
    await until(async () => (await main_.inputValue()) === "custom", "the weight to show as custom");
    assert.equal(await pane().getByLabel("Custom weight").inputValue(), "450");
    // A listed weight hides the custom field again.
    await main_.selectOption("500");
    assert.equal(await pane().getByLabel("Custom weight").count(), 0);

    await pane().getByRole("textbox", { name: "Size", exact: true }).fill("17");
    await applied();
    const file = await globalFile();
    assert.match(file, /fontWeight = 500/);
    assert.match(file, /fontSize = 17/);
    await until(
      async () => /--cm-font-size: 17px/.test((await main.locator(".cm-editor").first().getAttribute("style")) ?? ""),
      "the editor to take the font size",
    );
  });

  it("the same .icls imported twice with Keep Both makes two schemes, the second numbered", async () => {
    await openPage("editor.colorScheme");
    const importButton = pane().getByRole("button", { name: "Import Scheme…" });
    picked = icls("Dusk");
    await importButton.click();
    await pane().getByText("Applied 5 values; skipped 1 unsupported or invalid values.").waitFor(WAIT);
    picked = icls("Dusk", "00FF00");
    await importButton.click();
    const question = pane().getByRole("alertdialog", { name: "Import Scheme" });
    await question.getByText("A scheme named 'Dusk' already exists.").waitFor(WAIT);
    await question.getByRole("button", { name: "Keep Both" }).click();
    assert.equal(await pane().getByLabel("Scheme", { exact: true }).inputValue(), "custom-dusk-2");
    await applied();
    const schemes = await globalValue("editor.customSchemes");
    assert.deepEqual(
      Object.entries(schemes).map(([id, s]) => [id, s.name, s.parent]),
      [
        ["custom-dusk", "Dusk", "dark"],
        ["custom-dusk-2", "Dusk (2)", "dark"],
      ],
    );
    assert.equal(schemes["custom-dusk-2"].attributes.keyword.foreground, "#00ff00");
    assert.equal(await globalValue("editor.colorScheme"), "custom-dusk-2");
    assert.match(await globalFile(), /custom-dusk-2/);
    // The workbench window paints its editor with the chosen scheme.
    await until(
      async () =>
        (
          await main.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--tk-syn-keyword"))
        ).trim() === "#00ff00",
      "the window to take the scheme",
    );
  });

  it("an .icls with a document type or of 10 MB is refused and nothing changes", async () => {
    const before_ = await globalValue("editor.customSchemes");
    const importButton = pane().getByRole("button", { name: "Import Scheme…" });
    picked = `<?xml version="1.0"?>\n<!DOCTYPE scheme [<!ENTITY x SYSTEM "file:///etc/passwd">]>\n<scheme name="&x;"/>`;
    await importButton.click();
    await pane()
      .getByText("That file is not a valid IntelliJ .icls color scheme. The scheme in use is unchanged.")
      .waitFor(WAIT);
    picked = `<scheme name="Big">${"<!-- padding -->".repeat(700_000)}</scheme>`;
    await importButton.click();
    await pane()
      .getByText(/too large for a color scheme/)
      .waitFor(WAIT);
    assert.equal(await applyButton().isDisabled(), true);
    assert.deepEqual(await globalValue("editor.customSchemes"), before_);
  });

  it("a role override is staged for the shown scheme and Restore Defaults removes it", async () => {
    await pane()
      .getByRole("listbox", { name: "Attributes" })
      .getByRole("option", { name: "String", exact: true })
      .click();
    await pane().getByRole("checkbox", { name: "Italic" }).check();
    await pane().getByRole("checkbox", { name: "Foreground" }).check();
    await pane().getByLabel("Hex value of Foreground").fill("#ABC");
    await pane()
      .getByRole("option", { name: /^String \(modified\)$/ })
      .waitFor(WAIT);
    await applied();
    assert.deepEqual(await globalValue("editor.colorOverrides"), {
      "custom-dusk-2": { string: { italic: true, foreground: "#abc" } },
    });
    await pane().getByRole("button", { name: "Restore Defaults" }).click();
    await applied();
    assert.equal(await globalValue("editor.colorOverrides"), undefined);
  });

  it("Export Scheme writes the shown scheme as an .icls file that imports again over it", async () => {
    await pane().getByRole("button", { name: "Export Scheme" }).click();
    await pane().getByText("Scheme exported.").waitFor(WAIT);
    const exported = await readFile(join(work, "exported", "Dusk (2).icls"), "utf8");
    assert.match(exported, /<scheme name="Dusk \(2\)" version="142" parent_scheme="Darcula">/);
    assert.match(exported, /<option name="DEFAULT_KEYWORD">\s*<value>\s*<option name="FOREGROUND" value="00FF00" \/>/);
    assert.match(exported, /<option name="CARET_COLOR" value="FF0000" \/>/);

    picked = exported;
    await pane().getByRole("button", { name: "Import Scheme…" }).click();
    const question = pane().getByRole("alertdialog", { name: "Import Scheme" });
    await question.getByText("A scheme named 'Dusk (2)' already exists.").waitFor(WAIT);
    await question.getByRole("button", { name: "Overwrite" }).click();
    await pane()
      .getByText(/^Applied \d+ values; skipped 0 unsupported or invalid values\.$/)
      .waitFor(WAIT);
    await applied();
    const schemes = await globalValue("editor.customSchemes");
    assert.deepEqual(Object.keys(schemes), ["custom-dusk", "custom-dusk-2"]);
    assert.equal(schemes["custom-dusk-2"].attributes.keyword.foreground, "#00ff00");

    await assert.rejects(
      call("editor_scheme_export", { path: join(work, "exported", "scheme.txt"), text: "<scheme/>" }),
      /not an \.icls file/,
    );
  });

  it("a *.tmpl pattern given to HTML switches an open x.tmpl to HTML, and taking it away switches back", async () => {
    await goToFile(main, "x.tmpl", { exact: true, timeoutMs: WAIT.timeout });
    await editorOf("x.tmpl").waitFor(WAIT);
    const language = async () => (await call("doc_language", { threadId, root: tree, path: "x.tmpl" })).language;
    const before_ = await language();
    assert.notEqual(before_, "html");

    await openPage("editor.files");
    await pane().getByLabel("Filter file types").fill("HTML");
    await pane().getByRole("option", { name: /^HTML/ }).click();
    await pane().getByLabel("Add pattern", { exact: true }).fill("*.tmpl");
    await pane().getByRole("button", { name: "Add pattern" }).click();
    await pane()
      .getByRole("option", { name: /^HTML\s*modified$/ })
      .waitFor(WAIT);
    await applied();
    assert.deepEqual(await globalValue("files.fileTypes"), {
      html: { patterns: ["*.tmpl"], removedPatterns: [], hashbangs: [] },
    });
    await until(async () => (await language()) === "html", "x.tmpl to be HTML");
    // The editor colours the tags once it hears of the language.
    await until(
      async () => (await editorOf("x.tmpl").locator(".cm-line span").count()) > 0,
      "the HTML colouring of x.tmpl",
    );

    await pane().getByRole("button", { name: "Remove *.tmpl" }).click();
    await applied();
    assert.equal(await globalValue("files.fileTypes"), undefined);
    await until(async () => (await language()) === before_, "x.tmpl to be itself again");
  });

  it("a language's tab size is its own, and the other languages keep the default", async () => {
    await openPage("editor.codeStyle.java", ["Code Style"]);
    await pane().getByText("Defaults from the Java language definition: 4 spaces.").waitFor(WAIT);
    await pane().getByRole("textbox", { name: "Tab size", exact: true }).fill("2");
    await applied();
    assert.deepEqual(await globalValue("editor.codeStyle.languages"), { java: { tabSize: 2 } });
    assert.equal(await globalValue("editor.tabSize"), undefined);
    // An open Java file indents by its language's two.
    await goToFile(main, "A.java", { exact: true, timeoutMs: WAIT.timeout });
    await editorOf("A.java").click();
    await main.keyboard.press("Control+Home");
    await main.keyboard.press("Tab");
    await until(
      async () => (await editorOf("A.java").locator(".cm-line").first().textContent()) === "  class A {}",
      "a Tab in A.java to indent by two",
    );
    await openPage("editor.codeStyle.python", ["Code Style"]);
    assert.equal(await pane().getByRole("textbox", { name: "Tab size", exact: true }).inputValue(), "4");
    await openPage("editor.codeStyle.java", ["Code Style"]);
    await pane().getByRole("button", { name: "Reset to Language Defaults" }).click();
    await applied();
    assert.equal(await globalValue("editor.codeStyle.languages"), undefined);
  });

  it("a change made in another window shows on the open page and keeps what is staged", async () => {
    await openPage("editor.general.appearance", ["General"]);
    const guides = pane().getByRole("checkbox", { name: "Show indent guides" });
    const block = pane().getByRole("checkbox", { name: "Use block caret" });
    await guides.uncheck();
    assert.equal(await block.isChecked(), false);
    await call("editor_settings_set", {
      threadId: null,
      scope: "global",
      key: "editor.appearance.blockCaret",
      value: true,
    });
    await until(() => block.isChecked(), "the other window's change to show");
    assert.equal(await guides.isChecked(), false);
    assert.equal(await applyButton().isDisabled(), false);
    await applied();
    const file = await globalFile();
    assert.match(file, /indentGuides = false/);
    assert.match(file, /blockCaret = true/);
  });
  it("the pages tell what their switches do, and the font field what it takes", async () => {
    await openPage("editor.general.gutterIcons", ["General"]);
    const kinds = (id) => pane().locator(`[data-gutter-kind="${id}"] .tk-set-hint`);
    assert.equal((await kinds("run").textContent()).trim(), "Run configurations · Test");
    assert.equal((await kinds("supers").textContent()).trim(), "Super method · Overrides · Implements");
    await pane().getByRole("checkbox", { name: "Show gutter icons" }).uncheck();
    assert.equal(await pane().getByRole("checkbox", { name: "Implemented and overridden" }).isDisabled(), true);
    await pane().getByRole("checkbox", { name: "Show gutter icons" }).check();

    await openPage("editor.general.codeCompletion", ["General"]);
    await pane()
      .getByText("When basic completion (Ctrl+Space) finds a single suggestion, it is inserted without a popup.")
      .waitFor(WAIT);
    await pane().getByRole("group", { name: "Parameter Info" }).getByRole("checkbox").first().waitFor(WAIT);

    await openPage("editor.general.breadcrumbs", ["General"]);
    const languages = pane().getByRole("group", { name: "Languages with breadcrumbs" });
    await languages.getByRole("checkbox", { name: "Java", exact: true }).waitFor(WAIT);
    await pane().getByRole("checkbox", { name: "Show breadcrumbs:" }).uncheck();
    assert.equal(await languages.getByRole("checkbox", { name: "Java", exact: true }).isDisabled(), true);
    await pane().getByRole("checkbox", { name: "Show breadcrumbs:" }).check();

    await openPage("editor.general.editorTabs", ["General"]);
    await pane()
      .getByRole("radiogroup", { name: "Show tabs in:" })
      .getByRole("radio", { name: "Multiple rows" })
      .waitFor(WAIT);

    await openPage("editor.font");
    const family = pane().getByRole("combobox", { name: "Font", exact: true });
    await pane().getByText("Type a font name or pick one of the fonts delivered with the workbench.").waitFor(WAIT);
    await family.fill("Plex");
    await pane().getByRole("option", { name: "IBM Plex Mono monospaced" }).waitFor(WAIT);
    await family.fill("Comic");
    await pane().getByText("No listed font matches “Comic”.").waitFor(WAIT);
    await family.fill("");
    await pane().getByText("An empty name is not saved: the font in use is kept.").waitFor(WAIT);
    await family.press("Escape");
    assert.equal(await pane().getByLabel("Fallback font").getAttribute("placeholder"), "optional");

    await openPage("editor.files");
    await pane().getByLabel("Filter file types").fill("HTML");
    await pane().getByRole("option", { name: /^HTML/ }).click();
    assert.equal(await pane().getByLabel("Add pattern", { exact: true }).getAttribute("placeholder"), "*.ext");
    assert.equal(
      await pane().getByLabel("Add interpreter", { exact: true }).getAttribute("placeholder"),
      "interpreter",
    );
    await pane()
      .getByRole("list", { name: "File name patterns of HTML" })
      .getByText("*.html", { exact: true })
      .waitFor(WAIT);

    await openPage("editor.colorScheme");
    assert.equal(
      (await pane().locator(".tk-set-scheme-preview .tk-set-preview-gutter").allTextContents()).join(" "),
      "1 2 3 4 5 6 7 8 9",
    );
    await pane().getByText("Colour (), [] and {} by nesting depth.").waitFor(WAIT);
  });
  it("a language's line-comment options lead Ctrl+/, and its hard wrap places the guide", async () => {
    await openPage("editor.codeStyle.java", ["Code Style"]);
    await pane().getByRole("checkbox", { name: "Line comment at first column" }).uncheck();
    await pane().getByRole("checkbox", { name: "Add a space at line comment start" }).check();
    await pane().getByRole("textbox", { name: "Hard wrap at", exact: true }).fill("90");
    await applied();
    assert.deepEqual(await globalValue("editor.codeStyle.languages"), {
      java: { lineCommentAtFirstColumn: false, lineCommentAddSpace: true, hardWrapAt: 90 },
    });

    await goToFile(main, "A.java", { exact: true, timeoutMs: WAIT.timeout });
    const editor = main.locator(".cm-editor", { has: editorOf("A.java") });
    await editor.locator('.cm-tk-guide[data-column="90"]').waitFor({ state: "attached", ...WAIT });
    await editorOf("A.java").click();
    await main.keyboard.press("Control+Home");
    await main.keyboard.type("  ");
    await main.keyboard.press("Control+/");
    const first = () => editorOf("A.java").locator(".cm-line").first().textContent();
    await until(async () => /^ {2,}\/\/ class A/.test(await first()), "the line commented at its text with a space");
    await main.keyboard.press("ArrowUp");
    await main.keyboard.press("Control+/");
    await until(async () => !(await first()).includes("//"), "the comment taken off again");

    await openPage("editor.codeStyle.java", ["Code Style"]);
    await pane().getByRole("button", { name: "Reset to Language Defaults" }).click();
    await applied();
    assert.equal(await globalValue("editor.codeStyle.languages"), undefined);
    await editor.locator('.cm-tk-guide[data-column="90"]').waitFor({ state: "detached", ...WAIT });
  });
});
