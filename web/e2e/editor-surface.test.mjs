// The editor area as a person uses it from the first key: Go to File typed into at once, Recent
// Files on Ctrl+E.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 30_000;

describe("the editor area", () => {
  let browser;
  let page;
  let work;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const lines = (name) => editorOf(name).locator(".cm-line").allTextContents();
  const statusBar = () => page.getByRole("contentinfo");

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: "e2e-surface",
      files: {
        "src/lib.rs": "pub fn area(w: u32, h: u32) -> u32 {\n    let s = w * h;\n    s\n}\n",
        "web/shape.ts": "export const side = 2;\n",
        "docs/guide.md": "# Guide\n",
        "src/shapes.rs":
          "// region helpers\nfn one() -> u32 {\n    1\n}\n// endregion\nfn main() {\n    let v = vec![1, 2];\n    let s = one() + v[0];\n}\n",
        "cmd/main.go": "package main\n\nfunc main() {\n\tx := 1\n\t_ = x\n}\n",
        "web/two.ts": "export function f(a: number) {\n  if (a) {\n    return 1;\n  }\n  return 0;\n}\n",
      },
      timeoutMs: STEP_MS,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("keeps every key typed into Go to File at once", async () => {
    await page.keyboard.press("Control+Shift+N");
    await page.keyboard.type("shape.t");
    const dialog = page.getByRole("dialog", { name: "Go to File" });
    const field = dialog.getByLabel("File name or path");
    assert.equal(await field.inputValue(), "shape.t");
    await dialog.getByRole("option").first().filter({ hasText: "web/shape.ts" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("lists the files opened last on Ctrl+E, filters, forgets and opens them", async () => {
    await goToFile(page, "guide.md", { timeoutMs: STEP_MS });
    await editorOf("guide.md").waitFor({ timeout: STEP_MS });
    await goToFile(page, "lib.rs", { timeoutMs: STEP_MS });
    await editorOf("lib.rs").waitFor({ timeout: STEP_MS });

    await page.keyboard.press("Control+E");
    const dialog = page.getByRole("dialog", { name: "Recent Files" });
    const list = dialog.getByRole("listbox", { name: "Recent Files" });
    const paths = () => list.getByRole("option").allTextContents();
    await until(async () => (await paths().catch(() => []))[0] === "src/lib.rs", "lib.rs listed first", STEP_MS);
    assert.ok((await paths()).includes("docs/guide.md"));

    // Delete takes the selected file off the list, here and in the index.
    await page.keyboard.press("Delete");
    await until(async () => !(await paths()).includes("src/lib.rs"), "lib.rs forgotten", STEP_MS);
    await page.keyboard.type("gde");
    assert.deepEqual(await paths(), ["docs/guide.md"]);
    await page.keyboard.type("zz");
    await dialog.getByText("No recent file matches. Press Enter to search the project.").waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await page.keyboard.press("Control+E");
    await until(async () => (await paths().catch(() => []))[0] === "docs/guide.md", "the list without lib.rs", STEP_MS);
    assert.ok(!(await paths()).includes("src/lib.rs"));
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await until(
      async () =>
        (await page.getByRole("tab", { selected: true }).allTextContents()).some((t) => t.includes("guide.md")),
      "guide.md to be the active tab",
      STEP_MS,
    );
  });

  it("indents as the file does: a tab-indented Go file gets a tab on Enter", async () => {
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    const editor = editorOf("main.go");
    await editor.waitFor({ timeout: STEP_MS });
    await statusBar().getByText("Tab size 4", { exact: true }).waitFor({ timeout: STEP_MS });
    await editor.locator(".cm-line").nth(3).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("y := 2");
    await until(
      async () => (await lines("main.go"))[4] === "\ty := 2",
      "a tab before the new line's text",
      STEP_MS,
      () => lines("main.go").then((l) => JSON.stringify(l)),
    );

    await goToFile(page, "two.ts", { timeoutMs: STEP_MS });
    await editorOf("two.ts").waitFor({ timeout: STEP_MS });
    await statusBar().getByText("2 spaces", { exact: true }).waitFor({ timeout: STEP_MS });
  });

  it("folds and grows the selection along the syntax tree of a Rust file", async () => {
    await goToFile(page, "shapes.rs", { timeoutMs: STEP_MS });
    const editor = editorOf("shapes.rs");
    await editor.waitFor({ timeout: STEP_MS });
    // The region the back end reads from the markers folds from its first line; the mode alone has
    // no fold there.
    const gutterOf = (n) => page.locator(".cm-foldGutter .cm-gutterElement").nth(n);
    await until(
      async () => (await gutterOf(1).locator('[title="Fold"]').count()) === 1,
      "a fold marker on the region's line",
      STEP_MS,
      () => page.locator(".cm-foldGutter").first().innerHTML(),
    );
    await gutterOf(1).locator('[title="Fold"]').click();
    await until(
      async () => !(await lines("shapes.rs")).some((l) => l.startsWith("fn one")),
      "the region folded",
      STEP_MS,
      () => lines("shapes.rs").then((l) => JSON.stringify(l)),
    );
    await gutterOf(1).locator('[title="Unfold"]').click();
    await until(async () => (await lines("shapes.rs")).includes("fn one() -> u32 {"), "the region unfolded", STEP_MS);

    // Expand from the caret before `v` in `v[0]`: the name, the index expression, the sum; shrink
    // goes back one step.
    const last = editor.locator(".cm-line", { hasText: "let s" });
    await last.click();
    await page.keyboard.press("End");
    for (let i = 0; i < "v[0];".length; i++) await page.keyboard.press("ArrowLeft");
    const selected = () => page.evaluate(() => window.getSelection()?.toString() ?? "");
    const expectSelected = (want) =>
      until(
        async () => (await selected()) === want,
        `"${want}" selected`,
        STEP_MS,
        () => selected(),
      );
    await page.keyboard.press("Alt+Shift+ArrowRight");
    await expectSelected("v");
    await page.keyboard.press("Alt+Shift+ArrowRight");
    await expectSelected("v[0]");
    await page.keyboard.press("Alt+Shift+ArrowRight");
    await expectSelected("one() + v[0]");
    await page.keyboard.press("Alt+Shift+ArrowLeft");
    await expectSelected("v[0]");
    await page.keyboard.type("X");
    await until(
      async () => (await lines("shapes.rs")).includes("    let s = one() + X;"),
      "the index expression replaced",
      STEP_MS,
    );
    await page.keyboard.press("Control+Z");
  });
});
