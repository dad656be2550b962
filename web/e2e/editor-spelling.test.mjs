// Misspelled words in the editor, as a person meets them: underlined in Markdown prose and in the
// comments and strings of a TypeScript file, a new one underlined after typing, and fixed by the
// text menu's "Change to…" and a suggestion clicked, or saved to the application's dictionary.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;

describe("spelling in the editor", () => {
  let browser;
  let page;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const typos = (name) => editorOf(name).locator(".cm-tk-typo");
  const typoWords = async (name) => typos(name).allTextContents();

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  async function typosAre(name, want, what) {
    await until(
      async () => JSON.stringify(await typoWords(name)) === JSON.stringify(want),
      what,
      STEP_MS,
      async () => JSON.stringify(await typoWords(name)),
    );
  }

  // Right-click on the word, "Change to…", then the suggestion.
  async function change(name, word, suggestion) {
    await typos(name).filter({ hasText: word }).first().click({ button: "right" });
    await page.getByRole("menu").first().getByRole("menuitem", { name: "Change to…" }).click();
    const menu = page.getByRole("menu").first();
    await menu.getByRole("menuitem", { name: `Change '${word}' to` }).waitFor({ timeout: STEP_MS });
    const offered = await menu.getByRole("menuitem").allTextContents();
    assert.ok(offered.length - 1 <= 8, `at most eight suggestions: ${offered}`);
    await menu.getByRole("menuitem", { name: suggestion, exact: true }).click();
  }

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-spelling",
      files: {
        "notes.md": "A mispeled word.\n\n```\nanotherr wrongg\n```\n",
        "greet.ts": "// Recieve the mesage.\nexport const greeting = `helo there`;\nconsole.log(greeting);\n",
      },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("underlines prose outside code fences and fixes a word from the text menu", async () => {
    await open("notes.md");
    await typosAre("notes.md", ["mispeled"], "the prose typo underlined, the fence left alone");
    await change("notes.md", "mispeled", "misspelled");
    await until(async () => (await textOf("notes.md")).startsWith("A misspelled word."), "the word replaced");
    await typosAre("notes.md", [], "nothing underlined once fixed");
    // A word typed wrong is underlined once the typing pauses.
    await editorOf("notes.md").locator(".cm-line").first().click();
    await page.keyboard.press("End");
    await page.keyboard.type(" Anothr one.");
    await typosAre("notes.md", ["Anothr"], "the typed typo underlined");
  });

  it("underlines the comments and strings of code, not its keywords or library calls", async () => {
    await open("greet.ts");
    await typosAre("greet.ts", ["Recieve", "mesage", "helo"], "the comment's and the string's typos");
    await change("greet.ts", "Recieve", "Receive");
    await until(async () => (await textOf("greet.ts")).startsWith("// Receive the mesage."), "capitalised fix");
    await typosAre("greet.ts", ["mesage", "helo"], "the fixed word no longer underlined");
  });

  it("saves a word to the application dictionary and stops underlining it", async () => {
    await open("greet.ts");
    await typos("greet.ts").filter({ hasText: "mesage" }).first().click({ button: "right" });
    await page
      .getByRole("menu")
      .first()
      .getByRole("menuitem", { name: "Save 'mesage' to the application dictionary" })
      .click();
    await typosAre("greet.ts", ["helo"], "the saved word no longer underlined");
    const words = async () =>
      (await pageCall(page)("editor_settings_get", { threadId: null })).global.values?.spelling?.ideWords;
    await until(async () => JSON.stringify(await words()) === '["mesage"]', "the word stored", STEP_MS, words);
  });
});
