// The editor's find bar, editing actions, pop-up menus, templates and the Markdown preview, as a
// person uses them on a thread's real files: by keys and by clicks.
import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, exists, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

// A PNG of one pixel.
const PIXEL = [
  137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 31, 21, 196, 137,
  0, 0, 0, 13, 73, 68, 65, 84, 120, 156, 99, 248, 15, 0, 1, 1, 1, 0, 24, 221, 141, 219, 0, 0, 0, 0, 73, 69, 78, 68, 174,
  66, 96, 130,
];

describe("editing in the editor", () => {
  let browser;
  let page;
  let work;
  let tree;
  let call;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const lines = (name) => editorOf(name).locator(".cm-line").allTextContents();
  const textOf = async (name) => (await lines(name)).join("\n");
  const bar = () => page.getByRole("region", { name: "Find and replace" });
  const counter = () => bar().getByRole("status");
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

  before(async () => {
    ({ browser, page, work, tree } = await editorWindow(server, {
      id: "e2e-editor-actions",
      files: {
        "words.txt": "foo bar foo\nfood FOO\nbar foo baz\n",
        "many.txt": "x ".repeat(12_000) + "\n",
        "lines.txt": "one\ntwo\nthree\n",
        "code.ts": "\n",
        "page.html": "\n",
        "README.md": "# Title\n\nfirst paragraph\n",
        "docs/guide.md": "# Guide\n",
        "docs/diagram.md": [
          "# Diagram",
          "",
          '<img src=x onerror="window.__mdFlag=1">',
          '<iframe srcdoc="<script>parent.__mdFlag=3</script>"></iframe><object data="x"></object><embed src="x">',
          "<form><button>b</button><select></select><textarea></textarea></form><style>p{}</style>",
          "",
          "[bad](javascript:window.__mdFlag=2) [guide](guide.md) [far](ftp://example.invalid/x)",
          "",
          "| a | b |",
          "|---|---|",
          "| 1 | 2 |",
          "",
          "- [x] done",
          "",
          "```mermaid",
          "graph TD; A-->B",
          "```",
          "",
        ].join("\n"),
      },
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

  it("finds with whole words and regex, counts, and replaces all in one undo step", async () => {
    await open("words.txt");
    await page.keyboard.press("Control+f");
    await bar().getByRole("textbox", { name: "Find" }).waitFor();
    await page.keyboard.type("foo");
    // foo, foo, foo(d), FOO: case does not count by default.
    await until(
      async () => /^\d+\/5$/.test((await counter().textContent()) ?? ""),
      "five matches",
      STEP_MS,
      () => counter().textContent(),
    );
    await bar().getByRole("button", { name: "Words" }).click();
    await until(async () => /\/4$/.test((await counter().textContent()) ?? ""), "four whole words");
    await bar().getByRole("button", { name: "Match Case" }).click();
    await until(async () => /\/3$/.test((await counter().textContent()) ?? ""), "three with case");
    await bar().getByRole("button", { name: "Words" }).click();
    await bar().getByRole("button", { name: "Match Case" }).click();
    await bar().getByRole("button", { name: "Regex" }).click();
    const find = bar().getByRole("textbox", { name: "Find" });
    await find.fill("ba[rz]");
    await until(async () => /\/3$/.test((await counter().textContent()) ?? ""), "three by the expression");
    await find.fill("ba[");
    await until(async () => (await counter().textContent()) === "Invalid regular expression", "the invalid text");
    await bar().getByRole("button", { name: "Regex" }).click();
    await find.fill("zzz");
    await until(async () => (await counter().textContent()) === "No results", "no results");

    // Replace All: every match at once, and one Undo takes all of it back.
    await find.fill("foo");
    await editorOf("words.txt").click();
    await page.keyboard.press("Control+r");
    const replace = bar().getByRole("textbox", { name: "Replace with" });
    await replace.waitFor();
    await replace.fill("qux");
    await bar().getByRole("button", { name: "Replace All" }).click();
    await textIs("words.txt", "qux bar qux\nquxd qux\nbar qux baz\n", "everything replaced");
    await editorOf("words.txt").click();
    await page.keyboard.press("Control+z");
    await textIs("words.txt", "foo bar foo\nfood FOO\nbar foo baz\n", "one undo takes it all back");
    await page.keyboard.press("Escape");
  });

  it("keeps Find in a selection inside it and caps the count at 9999", async () => {
    const editor = editorOf("words.txt");
    await editor.click();
    // Lines two and three selected, opened with Replace: the selection is the scope.
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+End");
    await page.keyboard.press("Control+r");
    await bar().getByRole("button", { name: "In Selection", pressed: true }).waitFor();
    const find = bar().getByRole("textbox", { name: "Find" });
    await find.fill("foo");
    await until(async () => /\/3$/.test((await counter().textContent()) ?? ""), "three inside the selection");
    await bar().getByRole("textbox", { name: "Replace with" }).fill("X");
    await bar().getByRole("button", { name: "Replace All" }).click();
    await textIs("words.txt", "foo bar foo\nXd X\nbar X baz\n", "only the selection replaced");
    await page.keyboard.press("Escape");

    await open("many.txt");
    await page.keyboard.press("Control+f");
    await bar().getByRole("textbox", { name: "Find" }).fill("x");
    await until(
      async () => /^\d+\/9999\+$/.test((await counter().textContent()) ?? ""),
      "the capped counter",
      STEP_MS,
      () => counter().textContent(),
    );
    const drawn = await editorOf("many.txt").locator(".cm-tk-findMatch").count();
    assert.ok(drawn > 0 && drawn <= 2000, `${drawn} marks drawn`);
    await bar().getByRole("button", { name: "Open in Window" }).click();
    const results = page.getByRole("region", { name: "Find", exact: true });
    await results.getByText("9999 occurrences of 'x'").waitFor({ timeout: STEP_MS });
    assert.equal(await results.getByRole("option").count(), 1);
    await page.keyboard.press("Escape");
    // The results live in the Editor Panels window: closed, the editor gets its height back.
    await page.getByRole("button", { name: "Close Find", exact: true }).click();
    await results.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("duplicates, moves and joins lines, and pastes the third entry of the clipboard history", async () => {
    await open("lines.txt");
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Control+d");
    await textIs("lines.txt", "one\none\ntwo\nthree\n", "the duplicated line");
    await page.keyboard.press("Alt+Shift+ArrowDown");
    await page.keyboard.press("Alt+Shift+ArrowDown");
    await textIs("lines.txt", "one\ntwo\nthree\none\n", "the line moved down twice");
    // Three copies: the history lists them newest first.
    for (const word of ["one", "two", "three"]) {
      await page.keyboard.press("Control+Home");
      await page.keyboard.press("Control+End");
      await page.keyboard.press("Control+Home");
      const all = await textOf("lines.txt");
      const at = all.indexOf(word);
      for (let i = 0; i < at; i++) await page.keyboard.press("ArrowRight");
      for (let i = 0; i < word.length; i++) await page.keyboard.press("Shift+ArrowRight");
      await page.keyboard.press("Control+c");
    }
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Control+Shift+v");
    const list = page.getByRole("listbox", { name: "Choose Content to Paste" });
    await list.getByRole("option", { name: "three" }).waitFor();
    const names = await list.getByRole("option").allTextContents();
    assert.deepEqual(names.slice(0, 3), ["three", "two", "one"]);
    await list.getByRole("option").nth(2).click();
    await textIs("lines.txt", "one\ntwo\nthree\none\none", "the third entry pasted");
  });

  it("opens the context menu with its Git submenu and the gutter menu, by keyboard and by mouse; Edit > Undo undoes one step", async () => {
    const editor = editorOf("lines.txt");
    await editor.click();
    await page.keyboard.press("Control+Home");
    const first = editor.locator(".cm-line").first();
    await first.click({ button: "right" });
    const menu = page.getByRole("menu").first();
    await menu.getByRole("menuitem", { name: /^Git/ }).waitFor();
    await menu.getByRole("menuitem", { name: /^Copy \/ Paste Special/ }).waitFor();
    // By keyboard: the arrow keys walk the menu down to Duplicate, Enter runs it.
    await menu.getByRole("menuitem").first().focus();
    for (let i = 0; i < 40; i++) {
      const focused = await page.evaluate(() => document.activeElement?.textContent ?? "");
      if (focused.startsWith("Duplicate Line or Selection")) break;
      await page.keyboard.press("ArrowDown");
    }
    await page.keyboard.press("Enter");
    await textIs("lines.txt", "one\none\ntwo\nthree\none\none", "duplicated from the menu");
    // By mouse: Join Lines.
    await editor.locator(".cm-line").first().click({ button: "right" });
    await page
      .getByRole("menu")
      .first()
      .getByRole("menuitem", { name: /^Join Lines/ })
      .click();
    await textIs("lines.txt", "one one\ntwo\nthree\none\none", "joined from the menu");
    // Edit > Undo undoes exactly that one step.
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Edit$/ }).click();
    await page.getByRole("menuitem", { name: /^Undo/ }).click();
    await textIs("lines.txt", "one\none\ntwo\nthree\none\none", "one step undone");
    // The gutter's menu: Soft-Wrap toggles the document's wrapping.
    const wrapped = () => editor.evaluate((el) => el.classList.contains("cm-lineWrapping"));
    const before = await wrapped();
    await page.locator(".cm-editor", { has: editor }).locator(".cm-gutters").click({ button: "right" });
    const gutter = page.getByRole("menu").first();
    await gutter
      .getByRole("menuitemcheckbox", { name: /^Show Line Numbers/ })
      .or(gutter.getByRole("menuitem", { name: /^Show Line Numbers/ }))
      .waitFor();
    await gutter.getByText("Soft-Wrap", { exact: true }).click();
    await until(async () => (await wrapped()) !== before, "the wrapping toggled");
  });

  it("expands fori with Tab and walks its variables, and Emmet's ul>li*3", async () => {
    await open("code.ts");
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("fori");
    await page.keyboard.press("Tab");
    await textIs("code.ts", "for (let i = 0; i < .length; i++) {\n    \n}\n", "the expanded loop");
    // The first field (i) is selected; typing renames every use.
    await page.keyboard.type("k");
    await textIs("code.ts", "for (let k = 0; k < .length; k++) {\n    \n}\n", "linked uses");
    await page.keyboard.press("Tab");
    await page.keyboard.type("items");
    await page.keyboard.press("Tab");
    await page.keyboard.type("go();");
    await textIs("code.ts", "for (let k = 0; k < items.length; k++) {\n    go();\n}\n", "the body at $END$");

    // The page keeps 250 resource timings, most of them its calls, more on busy cores: room is made
    // first for the entry of Emmet's fetch.
    await page.evaluate(() => performance.setResourceTimingBufferSize(100_000));
    await open("page.html");
    // Emmet's script is fetched as the file opens; a Tab before it is in expands nothing, by design.
    await until(
      () => page.evaluate(() => performance.getEntriesByType("resource").some((e) => e.name.includes("/assets/emmet"))),
      "Emmet's script fetched",
      STEP_MS,
    );
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("ul>li*3");
    await page.keyboard.press("Tab");
    await until(
      async () => (await textOf("page.html")).match(/<li><\/li>/g)?.length === 3,
      "three items",
      STEP_MS,
      () => textOf("page.html"),
    );
    assert.match(await textOf("page.html"), /^<ul>\n\s+<li><\/li>\n\s+<li><\/li>\n\s+<li><\/li>\n<\/ul>/);
  });

  it("previews Markdown as it is typed, safely, with diagrams and pasted images", async () => {
    await open("README.md");
    let preview = page.getByRole("document", { name: "Markdown preview" });
    await preview.getByRole("heading", { name: "Title" }).waitFor({ timeout: STEP_MS });
    await page.evaluate(() => {
      window.__mdFlag = 0;
    });
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\n## Typed here\n");
    await preview.getByRole("heading", { name: "Typed here" }).waitFor({ timeout: STEP_MS });

    await open("diagram.md");
    preview = page
      .getByRole("document", { name: "Markdown preview" })
      .filter({ has: page.getByRole("heading", { name: "Diagram" }) });
    await preview.getByRole("table").waitFor();
    await preview.getByRole("checkbox", { checked: true }).waitFor();
    // The raw image has no source and no handler; the script link is text.
    const img = preview.locator("img[data-tk-src='x']");
    await img.waitFor({ state: "attached" });
    assert.equal(await img.getAttribute("onerror"), null);
    assert.equal(await preview.locator("[onerror], [onclick], [onload], script").count(), 0);
    // Of the raw HTML's frames, plug-ins, forms and styles nothing is left (a diagram's drawing has a
    // style of its own).
    assert.deepEqual(
      await preview
        .locator("iframe, object, embed, form, button, select, textarea, style")
        .evaluateAll((els) => els.filter((e) => !e.closest(".mermaid")).map((e) => e.outerHTML)),
      [],
    );
    // The script link stays text; the other scheme is a span that opens nothing.
    await preview.getByText(/\[bad\]\(javascript:/).waitFor();
    assert.equal(await preview.getByRole("link", { name: "bad" }).count(), 0);
    const far = preview.locator("span.md-link-refused");
    await until(
      async () => (await far.count()) === 1,
      "the refused link",
      STEP_MS,
      () => preview.innerHTML(),
    );
    await far.click();
    assert.equal(await preview.getByRole("link", { name: "far" }).count(), 0);
    await until(
      async () => (await preview.locator(".mermaid svg").count()) > 0,
      "the diagram",
      60_000,
      () => preview.locator(".mermaid").evaluateAll((els) => els.map((e) => e.outerHTML.slice(0, 400)).join(" | ")),
    );
    assert.equal(await page.evaluate(() => window.__mdFlag), 0);

    // A pasted image is saved under the image folder and linked.
    const paste = (name) =>
      page.evaluate(
        ([bytes, name]) => {
          const dt = new DataTransfer();
          dt.items.add(new File([new Uint8Array(bytes)], name, { type: "image/png" }));
          const target = document.activeElement;
          target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
        },
        [PIXEL, name],
      );
    await editorOf("diagram.md").click();
    await page.keyboard.press("Control+End");
    await paste("dot.png");
    await until(
      () => exists(join(tree, "docs/assets/dot.png")),
      "the saved image",
      STEP_MS,
      () => page.evaluate(() => document.body.innerText.slice(-600)),
    );
    assert.deepEqual([...(await readFile(join(tree, "docs/assets/dot.png")))], PIXEL);
    await until(async () => (await textOf("diagram.md")).includes("![](assets/dot.png)"), "the image link");
    await preview.locator("img[data-tk-src='assets/dot.png'][src^='data:image/png']").waitFor({ timeout: STEP_MS });

    // An image folder that leaves the thread's folder is refused and nothing is written.
    await setSetting("editor.general.markdownImageFolder", "../../x");
    await paste("far.png");
    await page.getByText("The image folder leaves the thread's folder.").waitFor({ timeout: STEP_MS });
    assert.equal(await exists(join(tree, "..", "x", "far.png")), false);
    assert.equal(await exists(join(tree, "x", "far.png")), false);
    await setSetting("editor.general.markdownImageFolder", "assets");

    // A link to another file of the thread opens it.
    await preview.getByRole("link", { name: "guide" }).click();
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /^guide\.md/ })
      .waitFor({ timeout: STEP_MS });
  });
});
