// The hierarchies and Find Usages with the real servers, by keys and clicks: typescript-language-server
// (vtsls switched off) on a TypeScript project of three files lists a method's callers and callees,
// and says what it has no type hierarchy for in the windows' own words; clangd's callees, which it
// cannot give, read as none found with its reason, never as a failure to load; and Find Usages
// previews a usage in a file that is not open.
import assert from "node:assert/strict";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { clangdReady, clickWordIn, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 60_000;

const NODE_SERVERS = fileURLToPath(new URL("../../tests/editor/lsp/node-servers/node_modules/.bin/", import.meta.url));

const SHAPES_TS =
  "export interface Shape {\n  area(): number;\n}\n\nexport class Square implements Shape {\n  constructor(private side: number) {}\n  area(): number {\n    return square(this.side);\n  }\n}\n\nexport function square(n: number): number {\n  return n * n;\n}\n";
const MAIN_TS =
  'import { Square, square } from "./shapes";\n\nexport function total(): number {\n  return new Square(2).area() + square(3);\n}\n';
const REPORT_TS =
  'import { total } from "./main";\n\nexport function report(): string {\n  return `total ${total()}`;\n}\n';
const CALLS_C = "int leaf(void) { return 1; }\n\nint top(void) { return leaf() + 1; }\n";

describe("hierarchies and usages with typescript-language-server and clangd", () => {
  let browser;
  let page;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const status = () => page.locator(".lsp-status").textContent();

  async function open(name) {
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  // The caret in `word` of line `line` (0-based) of the file, clicked at the word's own place until
  // it stands there: the usages' lenses drawn meanwhile move the lines under a click.
  const caretOn = (name, line, word) => clickWordIn(editorOf(name).locator(".cm-line").nth(line), word, STEP_MS);

  before(async () => {
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-hierarchy-servers",
      files: {
        "tsconfig.json": '{ "compilerOptions": { "strict": true }, "include": ["*.ts"] }\n',
        "shapes.ts": SHAPES_TS,
        "main.ts": MAIN_TS,
        "report.ts": REPORT_TS,
        "calls.c": CALLS_C,
      },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: {
            vtsls: { enabled: false },
            "typescript-language-server": { command: join(NODE_SERVERS, "typescript-language-server") },
          },
        });
      },
    }));
    await open("shapes.ts");
    await until(
      async () => /typescript-language-server: Ready/.test((await status()) ?? ""),
      "ts-ls ready",
      STEP_MS,
      status,
    );
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("lists the callers and the callees of a method", async () => {
    await caretOn("shapes.ts", 6, "area");
    await page.keyboard.press("Control+Alt+h");
    const window = page.getByRole("region", { name: "Call Hierarchy" });
    const callers = window.getByRole("tree", { name: "Callers of area" });
    // The server finds callers in files not open once its project has read them: asked again until so.
    await until(
      async () => {
        if (await callers.getByRole("treeitem", { name: /total \(1 calls\)/ }).isVisible()) return true;
        await window.getByRole("button", { name: "Refresh" }).click();
        return callers
          .getByRole("treeitem", { name: /total \(1 calls\)/ })
          .waitFor({ timeout: 5_000 })
          .then(
            () => true,
            () => false,
          );
      },
      "total among the callers",
      STEP_MS,
      async () => window.textContent(),
    );
    await window.getByRole("radio", { name: "Callees" }).click();
    const callees = window.getByRole("tree", { name: "Callees of area" });
    await callees.getByRole("treeitem", { name: /square/ }).waitFor({ timeout: STEP_MS });
    await callees.focus();
    await page.keyboard.press("Enter");
    await until(
      async () =>
        /export function square/.test((await editorOf("shapes.ts").locator(".cm-activeLine").textContent()) ?? ""),
      "the caret on square",
      STEP_MS,
    );
    assert.equal(await window.getByText("Failed to load.").count(), 0);
  });

  it("answers Type Hierarchy and Super Method in their own words for a server without a type hierarchy", async () => {
    await caretOn("shapes.ts", 4, "Square");
    await page.keyboard.press("Control+h");
    const window = page.getByRole("region", { name: "Type Hierarchy" });
    await window.getByText("Subtypes of Square").waitFor({ timeout: STEP_MS });
    // It was never asked: the panel says the server lacks the hierarchy, not that none exist.
    await window.getByText("typescript-language-server does not offer a type hierarchy.").waitFor({ timeout: STEP_MS });
    assert.equal(await window.getByText("No subtypes found.").count(), 0);
    await window.getByRole("radio", { name: "Supertypes" }).click();
    await window.getByText("typescript-language-server does not offer a type hierarchy.").waitFor({ timeout: STEP_MS });
    assert.equal(await window.getByText("Failed to load.").count(), 0);
    await caretOn("shapes.ts", 6, "area");
    await page.keyboard.press("Control+u");
    await page
      .locator("[data-status-message]")
      .filter({ hasText: "typescript-language-server does not offer a type hierarchy." })
      .waitFor({ timeout: STEP_MS });
  });

  it("previews a usage in a file that is not open", async () => {
    await caretOn("shapes.ts", 11, "square");
    await page.keyboard.press("Alt+F7");
    const usages = page.getByRole("region", { name: "Find Usages" });
    await usages.getByRole("tab", { name: "Usages of 'square'" }).waitFor({ timeout: STEP_MS });
    const row = usages.getByRole("treeitem").filter({ hasText: "return new Square(2).area() + square(3);" });
    await row.waitFor({ timeout: STEP_MS });
    await row.click();
    const preview = usages.getByRole("region", { name: "Preview" });
    await preview
      .locator(".is-usage")
      .filter({ hasText: "return new Square(2).area() + square(3);" })
      .waitFor({ timeout: STEP_MS });
    assert.equal(await preview.getByText("No preview for this usage.").count(), 0);
    // Read from the file: no editor was opened for it.
    assert.equal(await editorOf("main.ts").count(), 0);
  });

  it("says why clangd gives no callees, as none found", async () => {
    await open("calls.c");
    await clangdReady(page);
    await caretOn("calls.c", 2, "top");
    await page.keyboard.press("Control+Alt+h");
    const window = page.getByRole("region", { name: "Call Hierarchy" });
    // The window keeps the direction it was last turned to: the callees of the method above.
    await window.getByText("Callees of top").waitFor({ timeout: STEP_MS });
    await window.getByText("No callees found.").waitFor({ timeout: STEP_MS });
    const reason = window.getByRole("note");
    await reason.waitFor({ timeout: STEP_MS });
    // clangd 14 has no outgoing calls: its own words for a request it does not know.
    assert.match((await reason.textContent()) ?? "", /method not found/);
    await window.getByRole("radio", { name: "Callers" }).click();
    await window.getByText("Callers of top").waitFor({ timeout: STEP_MS });
    await window.getByText("No callers found.").waitFor({ timeout: STEP_MS });
    assert.equal(await window.getByText("Failed to load.").count(), 0);
  });
});
