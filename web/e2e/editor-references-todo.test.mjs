// Go to Declaration by the syntax tree while no language server serves the file, an HTML page's
// unresolved file reference marked as a warning until the file is created or the
// Inspections page turns the inspection off, and the TODO settings page turning a pattern off in the
// editor's marks.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { activeThreadStored, applySettings, clickWordIn, editorWindow, goToFile, until } from "./editor-fixture.mjs";
import { expandSettingsNode, openSettingsWindow, serverForFile } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

const INDEX_HTML = '<link href="site.css?v=2">\n<img src="logo%20big.png?size=2#top">\n';
const LOCAL_TS = "export function area(side: number) {\n  const twice = side * 2;\n  return twice + side;\n}\n";
const NOTES_TS = "// TODO: ship it\nexport const x = 1; // FIXME: name it\n";

describe("file references and TODO settings", () => {
  let browser;
  let page;
  let tree;
  let threadId;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });

  before(async () => {
    ({ browser, page, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor-references-todo",
      files: {
        "index.html": INDEX_HTML,
        "site.css": "p { color: red; }\n",
        "notes.ts": NOTES_TS,
        "about.html": '<a href="gone.html">gone</a>\n',
        "local.ts": LOCAL_TS,
      },
      timeoutMs: STEP_MS,
    }));
    await activeThreadStored(server, "e2e-editor-references-todo", threadId);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("marks a reference to a missing file, without its query and fragment, until the file is there", async () => {
    await goToFile(page, "index.html", { timeoutMs: STEP_MS });
    await editorOf("index.html").waitFor({ timeout: STEP_MS });
    const missing = page.locator(".cm-tk-ruler-mark[title=\"Warnings: Cannot resolve the file 'logo big.png'.\"]");
    await missing.waitFor({ timeout: STEP_MS });
    await until(async () => (await page.locator(".cm-tk-ruler-mark").count()) === 1, "site.css resolved", STEP_MS);
    await writeFile(join(tree, "logo big.png"), "");
    await missing.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("turns a TODO pattern off from its settings page", async () => {
    await goToFile(page, "notes.ts", { timeoutMs: STEP_MS });
    const editor = editorOf("notes.ts");
    await editor.locator(".cm-tk-todo-fixme").filter({ hasText: "FIXME: name it" }).waitFor({ timeout: STEP_MS });
    const settings = await openSettingsWindow(browser.context, page, server);
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    await expandSettingsNode(nav, "Editor");
    await nav.locator('[data-page-id="editor.todo"]').click();
    const pane = settings.locator('.tk-set-page[data-page="editor.todo"]');
    await pane.getByRole("checkbox", { name: "FIXME" }).uncheck();
    await editor.locator(".cm-tk-todo-fixme").waitFor({ state: "detached", timeout: STEP_MS });
    await editor.locator(".cm-tk-todo-todo").filter({ hasText: "TODO: ship it" }).waitFor({ timeout: STEP_MS });
    await pane.getByRole("button", { name: "Restore Defaults" }).click();
    await editor.locator(".cm-tk-todo-fixme").waitFor({ timeout: STEP_MS });
  });

  it("hides the unresolved references once the Inspections page turns them off", async () => {
    await goToFile(page, "about.html", { timeoutMs: STEP_MS });
    await editorOf("about.html").waitFor({ timeout: STEP_MS });
    const mark = page.locator(".cm-tk-ruler-mark[title=\"Warnings: Cannot resolve the file 'gone.html'.\"]");
    await mark.waitFor({ timeout: STEP_MS });
    const settings = await openSettingsWindow(browser.context, page, server);
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    await expandSettingsNode(nav, "Editor");
    await nav.locator('[data-page-id="editor.inspections"]').click();
    const pane = settings.locator('.tk-set-page[data-page="editor.inspections"]');
    await pane.getByRole("checkbox", { name: "Unresolved file references" }).uncheck();
    await applySettings(settings);
    await mark.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("goes to a local's definition by syntax without a server, and from the definition to its usages", async () => {
    await goToFile(page, "local.ts", { timeoutMs: STEP_MS });
    const editor = editorOf("local.ts");
    const active = () => editor.locator(".cm-activeLine").textContent();
    // Asked again from the usage while the caret has not moved: a key that came before the editor
    // took the click's caret is lost on a loaded machine.
    await until(
      async () => {
        if (/const twice/.test((await active()) ?? "")) return true;
        await clickWordIn(editor.locator(".cm-line").nth(2), "twice", STEP_MS);
        await page.keyboard.press("Control+b");
        return until(async () => /const twice/.test((await active()) ?? ""), "the jump", 10_000).then(
          () => true,
          () => false,
        );
      },
      "the caret on the definition",
      STEP_MS,
      active,
    );
    await page.keyboard.press("Control+b");
    const usages = page.getByRole("region", { name: "Find Usages" });
    await usages.getByRole("tab", { name: "Usages of 'twice'" }).waitFor({ timeout: STEP_MS });
    await usages.getByText("Based on syntax (language server not ready)").waitFor({ timeout: STEP_MS });
    await usages.getByRole("treeitem").filter({ hasText: "return twice + side;" }).waitFor({ timeout: STEP_MS });
  });
});
