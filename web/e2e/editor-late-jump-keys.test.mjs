// A jump answered while the keys typed after it are still held, with Debian's clangd on a small C
// project: Go to Declaration is held back by page routing, then Optimize Imports (held as well) holds
// the editor's keys, and "ab" is typed. When the declaration comes, the text does not show the
// letters yet, but the user has moved on: nothing opens, and the letters go in where they were typed
// once Optimize Imports is answered; nothing is saved.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answersCommand, serverForFile } from "./harness.mjs";
import { clangdReady, clickIntoWord, editorText, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 60_000;

const UTIL_H = "int count_items(int n);\n";
const UTIL_C = '#include "util.h"\n\nint count_items(int n) {\n  return n * 2;\n}\n';
const MAIN_C = '#include "util.h"\n\nint main(void) {\n  return count_items(3);\n}\n';

// The page's answer to `cmd` in hand: the reply itself, or, when the back end kept it apart
// (202 {"parked": id}), the kept answer once the page has taken it.
async function answerInHand(page, cmd) {
  const reply = await page.waitForResponse((r) => answersCommand(r, cmd), { timeout: STEP_MS });
  if (reply.status() !== 202) return;
  const { parked } = await reply.json();
  await page.waitForResponse((r) => r.url().includes(`/__ipc/answer?id=${parked}`) && r.status() !== 204, {
    timeout: STEP_MS,
  });
}

describe("a jump answered while the keys typed after it are held", () => {
  let browser;
  let page;
  let tree;

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const textOf = (name) => editorText(editorOf(name));
  const focusedFile = () =>
    page.evaluate(
      () =>
        document.activeElement
          ?.closest?.(".cm-editor")
          ?.querySelector(".cm-content")
          ?.getAttribute("aria-label")
          ?.split("/")
          .pop() ?? null,
    );

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-late-jump-keys",
      files: { "util.h": UTIL_H, "util.c": UTIL_C, "main.c": MAIN_C },
      timeoutMs: STEP_MS,
    }));
    await goToFile(page, "main.c", { exact: true, timeoutMs: STEP_MS });
    await editorOf("main.c").waitFor({ timeout: STEP_MS });
    await clangdReady(page);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("opens nothing, and the letters go in where they were typed", async () => {
    await clickIntoWord(editorOf("main.c").locator(".cm-line").nth(3).getByText("count_items"), STEP_MS);
    const held = { lsp_goto: [], lsp_code_action_query: [] };
    const asked = {};
    const seen = Object.fromEntries(Object.keys(held).map((cmd) => [cmd, new Promise((r) => (asked[cmd] = r))]));
    const hold = async (route) => {
      const cmd = route.request().postDataJSON()?.cmd;
      const only = route.request().postDataJSON()?.args?.only ?? [];
      if (cmd === "lsp_goto" || (cmd === "lsp_code_action_query" && only.includes("source.organizeImports"))) {
        held[cmd].push(route);
        return asked[cmd]();
      }
      return route.fallback();
    };
    await page.route("**/__ipc/invoke", hold);
    try {
      await page.keyboard.press("Control+b");
      await seen.lsp_goto;
      await page.keyboard.press("Control+Alt+o");
      await seen.lsp_code_action_query;
      await page.keyboard.type("ab");
      assert.equal(await textOf("main.c"), MAIN_C, "the letters were typed before Optimize Imports answered");
      const jumped = answerInHand(page, "lsp_goto");
      for (const route of held.lsp_goto.splice(0)) await route.fallback();
      await jumped;
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await editorOf("util.c").count(), 0, "the declaration's file was opened");
      assert.equal(await editorOf("util.h").count(), 0, "the header was opened");
      assert.equal(await focusedFile(), "main.c");
      await page.unroute("**/__ipc/invoke", hold);
      for (const route of held.lsp_code_action_query.splice(0)) await route.fallback();
    } finally {
      await page.unroute("**/__ipc/invoke", hold).catch(() => {});
    }
    await until(async () => (await textOf("main.c")).includes("ab"), "the letters in main.c", STEP_MS);
    const line = (await textOf("main.c")).split("\n")[3];
    assert.ok(line.includes("ab") && line.replace("ab", "") === "  return count_items(3);", line);
    assert.equal(await focusedFile(), "main.c");
    assert.equal(await editorOf("util.c").count(), 0, "the declaration's file was opened");
    assert.equal(await readFile(join(tree, "main.c"), "utf8"), MAIN_C, "main.c was saved");
    assert.equal(await readFile(join(tree, "util.c"), "utf8"), UTIL_C);
    assert.equal(await readFile(join(tree, "util.h"), "utf8"), UTIL_H);
  });
});
