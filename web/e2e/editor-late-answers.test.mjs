// Answers that come after the user moved on, and what clangd's formatting leaves of a file's
// indentation, with Debian's clangd on a small C project: Go to Declaration held back by page routing
// until the user pressed Escape, typed or moved the caret, then let through, changes neither file and
// saves nothing, nor when the letters typed are still held by the editor for Optimize Imports as it
// comes; Reformat Code of a tab-indented file without a .clang-format keeps its tabs.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { answersCommand, serverForFile } from "./harness.mjs";
import { clangdReady, clickWordIn, editorText, editorWindow, goToFile, until } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 60_000;

const UTIL_H = "int count_items(int n);\n";
const UTIL_C = '#include "util.h"\n\nint count_items(int n) {\n  return n * 2;\n}\n';
const MAIN_C = '#include "util.h"\n\nint main(void) {\n  return count_items(3);\n}\n';
// style(9): tabs, the return type on a line of its own, a continuation and a switch.
const CLOCK_C = [
  "#include <stdio.h>",
  "",
  "static int",
  "clock_draw(int width, int height)",
  "{",
  "\tint\ti, total = 0;",
  "",
  "\tfor (i = 0; i < width; i++) {",
  "\t\tif (i % 2 == 0)",
  "\t\t\ttotal += height;",
  "\t\telse",
  "\t\t\ttotal -= 1;",
  "\t}",
  "\tswitch (total) {",
  "\tcase 0:",
  "\t\treturn (1);",
  "\tdefault:",
  "\t\tbreak;",
  "\t}",
  '\tprintf("%d %d\\n", width,',
  "\t    height);",
  "\treturn (total);",
  "}",
  "",
].join("\n");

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

describe("late answers and clangd's formatting", () => {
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

  async function open(name) {
    await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-late-answers",
      files: { "util.h": UTIL_H, "util.c": UTIL_C, "main.c": MAIN_C, "clock.c": CLOCK_C },
      timeoutMs: STEP_MS,
    }));
    const entry = (file) => ({ directory: tree, file: join(tree, file), arguments: ["cc", "-c", join(tree, file)] });
    await writeFile(join(tree, "compile_commands.json"), JSON.stringify(["util.c", "main.c", "clock.c"].map(entry)));
    await open("main.c");
    await clangdReady(page);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  const clickCall = () => clickWordIn(editorOf("main.c").locator(".cm-line").nth(3), "count_items", STEP_MS);

  it("Go to Declaration answered in time opens the declaration (the server answers it)", async () => {
    await open("main.c");
    const opened = () => editorOf("util.c").or(editorOf("util.h")).count();
    await until(
      async () => {
        // An answer that came after the last wait has opened it already, over main.c.
        if ((await opened()) > 0) return true;
        await clickCall();
        await page.keyboard.press("Control+b");
        return editorOf("util.c")
          .or(editorOf("util.h"))
          .first()
          .waitFor({ timeout: 5_000 })
          .then(
            () => true,
            () => false,
          );
      },
      "the declaration opened",
      STEP_MS,
      focusedFile,
    );
  });

  // "ab" in main.c at the call, which keeps the focus; neither other file opened, no file saved.
  // The letters are then taken out again.
  async function lettersOnlyInMain() {
    await until(async () => (await textOf("main.c")).includes("ab"), "the letters in main.c", STEP_MS);
    assert.equal(await focusedFile(), "main.c");
    const line = (await textOf("main.c")).split("\n")[3];
    assert.ok(line.includes("ab") && line.replace("ab", "") === "  return count_items(3);", line);
    assert.equal(await editorOf("util.c").count(), 0, "the declaration's file was opened");
    assert.equal(await editorOf("util.h").count(), 0, "the header was opened");
    assert.equal(await readFile(join(tree, "main.c"), "utf8"), MAIN_C, "main.c was saved");
    assert.equal(await readFile(join(tree, "util.c"), "utf8"), UTIL_C);
    assert.equal(await readFile(join(tree, "util.h"), "utf8"), UTIL_H);
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await until(async () => (await textOf("main.c")) === MAIN_C, "main.c as it was", STEP_MS);
  }

  // What the user does while the answer is held, and what the main file then shows at the line.
  const MOVED_ON = [
    ["Escape, then typing", async () => page.keyboard.press("Escape"), true],
    ["typing", async () => page.keyboard.type("ab"), false],
    ["a caret move, then typing", async () => page.keyboard.press("ArrowRight"), true],
  ];
  for (const [what, act, typeAfter] of MOVED_ON)
    it(`a declaration answered after ${what} moves nothing and saves nothing`, async () => {
      await open("main.c");
      await clickCall();
      const held = [];
      let asked;
      const isAsked = new Promise((resolve) => (asked = resolve));
      const hold = async (route) => {
        if (route.request().postDataJSON()?.cmd !== "lsp_goto") return route.fallback();
        held.push(route);
        asked();
      };
      await page.route("**/__ipc/invoke", hold);
      try {
        await page.keyboard.press("Control+b");
        await isAsked;
        await act();
        const answered = page.waitForResponse((r) => answersCommand(r, "lsp_goto"), { timeout: STEP_MS });
        await page.unroute("**/__ipc/invoke", hold);
        for (const route of held.splice(0)) await route.fallback();
        await answered;
      } finally {
        await page.unroute("**/__ipc/invoke", hold).catch(() => {});
      }
      if (typeAfter) await page.keyboard.type("ab");
      // The answer has come: whatever it did, it did on its arrival, before the typing's check.
      await lettersOnlyInMain();
    });

  // Go to Declaration held, then Optimize Imports (held as well) holds the editor's keys and "ab" is
  // typed: when the declaration comes the text does not show the letters yet, but the user has moved
  // on. Nothing opens, and the letters go in where they were typed once Optimize Imports is answered.
  it("a declaration answered while the letters typed after it are held moves nothing and saves nothing", async () => {
    await open("main.c");
    await clickCall();
    const held = { lsp_goto: [], lsp_code_action_query: [] };
    const asked = {};
    const seen = Object.fromEntries(Object.keys(held).map((cmd) => [cmd, new Promise((r) => (asked[cmd] = r))]));
    const hold = async (route) => {
      const body = route.request().postDataJSON();
      const cmd = body?.cmd;
      if (
        cmd === "lsp_goto" ||
        (cmd === "lsp_code_action_query" && body.args?.only?.includes("source.organizeImports"))
      ) {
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
    await lettersOnlyInMain();
  });

  it("Reformat Code of a tab-indented C file without a .clang-format keeps its tabs", async () => {
    await open("clock.c");
    await editorOf("clock.c").locator(".cm-line").first().click();
    await page.keyboard.press("Control+Alt+l");
    await until(async () => (await textOf("clock.c")) !== CLOCK_C, "clang's formatting applied", STEP_MS);
    const lines = (await textOf("clock.c")).split("\n");
    const spaced = lines.filter((l) => /^ +\S/.test(l));
    assert.deepEqual(spaced, [], "lines that clangd's two spaces indent");
    assert.ok(lines.includes("\t\t\ttotal += height;"), lines.join("\n"));
    assert.ok(lines.includes("\tcase 0:"), lines.join("\n"));
    assert.ok(lines.includes("\treturn (total);"), lines.join("\n"));
  });
});
