// A thread's files follow the .editorconfig above them as a person sees it: the indentation in the
// status bar, the trailing whitespace and final newline of a save, and an edited .editorconfig
// answering the next opening without a restart.
import assert from "node:assert/strict";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;

describe("the editor and .editorconfig", () => {
  let browser;
  let page;
  let work;
  let tree;
  let threadId;
  let call;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for .*/${name.replace(/\./g, "\\.")}$`) });
  const statusBar = () => page.getByRole("contentinfo");

  before(async () => {
    ({ browser, page, work, tree, threadId } = await editorWindow(server, {
      id: "e2e-editorconfig",
      files: {
        "styled/.editorconfig":
          "[*.txt]\nindent_style = tab\nindent_size = 3\ntrim_trailing_whitespace = true\ninsert_final_newline = false\n",
        "styled/code.txt": "a  \nb",
        "plain/other.txt": "x\n",
      },
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
    await call("editor_settings_set", { threadId: null, scope: "global", key: "files.autoSave", value: false });
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("shows its indentation and saves by its whitespace rules", async () => {
    await goToFile(page, "code.txt", { timeoutMs: STEP_MS });
    const editor = editorOf("code.txt");
    await editor.waitFor({ timeout: STEP_MS });
    await statusBar().getByText("Tab size 3").waitFor({ timeout: STEP_MS });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("c  ");
    await page.keyboard.press("Control+s");
    // Trailing spaces go; no final newline is added, as the file asks.
    await until(async () => (await readFile(join(tree, "styled", "code.txt"), "utf8")) === "a\nbc", "the saved text");
  });

  it("answers the next opening after the .editorconfig changed", async () => {
    const path = "plain/other.txt";
    const first = await call("doc_open", { threadId, root: tree, path });
    assert.equal(first.editorconfig, undefined, "no .editorconfig above it yet");
    await call("doc_close", { doc: first.id });
    await writeFile(join(tree, "plain", ".editorconfig"), "[*.txt]\nindent_style = space\nindent_size = 6\n");
    await goToFile(page, "other.txt", { timeoutMs: STEP_MS });
    await editorOf("other.txt").waitFor({ timeout: STEP_MS });
    await statusBar().getByText("6 spaces").waitFor({ timeout: STEP_MS });
  });
});
