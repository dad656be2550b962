// Go to File and Go to Symbol as a person uses them on a thread's real files: a few letters typed,
// the best match opened with Enter, the file opened last listed first, a method found by part of
// its name and opened at its line.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import { editorWindow, openByKey } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("Go to File and Go to Symbol", () => {
  let browser;
  let page;
  let work;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });

  before(async () => {
    ({ browser, page, work } = await editorWindow(server, {
      id: "e2e-goto",
      files: {
        "src/main.rs": "struct Point { x: i32 }\nimpl Point {\n    fn distance_to(&self) -> i32 { 0 }\n}\n",
        "web/shape.ts": "export class Shape {\n  computeArea(): number {\n    return 0;\n  }\n}\n",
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

  it("opens the best file for a few letters and lists it first the next time", async () => {
    const dialog = page.getByRole("dialog", { name: "Go to File" });
    await openByKey(page, "Control+Shift+N", dialog, STEP_MS);
    await dialog.getByLabel("File name or path").fill("shp");
    const first = dialog.getByRole("option").first();
    await first.filter({ hasText: "web/shape.ts" }).waitFor({ timeout: STEP_MS });
    // The matched letters are marked.
    assert.deepEqual(await first.locator("b").allTextContents(), ["sh", "p"]);
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await editorOf("shape.ts").waitFor({ timeout: STEP_MS });

    await openByKey(page, "Control+Shift+N", dialog, STEP_MS);
    await dialog.getByRole("option").first().filter({ hasText: "web/shape.ts" }).waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("finds a method by part of its name and opens its file", async () => {
    const dialog = page.getByRole("dialog", { name: "Go to Symbol" });
    await openByKey(page, "Control+Alt+Shift+N", dialog, STEP_MS);
    await dialog.getByLabel("Symbol", { exact: true }).fill("dista");
    const option = dialog.getByRole("option").first();
    await option.filter({ hasText: "distance_to" }).waitFor({ timeout: STEP_MS });
    assert.match(await option.textContent(), /src\/main\.rs:3/);
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await editorOf("main.rs").waitFor({ timeout: STEP_MS });
  });
});
