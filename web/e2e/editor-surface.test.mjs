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

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: "e2e-surface",
      files: {
        "src/lib.rs": "pub fn area(w: u32, h: u32) -> u32 {\n    let s = w * h;\n    s\n}\n",
        "web/shape.ts": "export const side = 2;\n",
        "docs/guide.md": "# Guide\n",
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
});
