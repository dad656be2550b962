// What the page makes of the real servers' own answers, with pyright and gopls on a small tree: a
// method that the server lists and the file also holds as a word is listed once; Parameter Info with
// the caret just before a call's "(" shows that call's parameters (pyright answers only inside the
// parentheses, gopls not at the start of a string there); Optimize Imports over unused imports that
// pyright marks but gives no action for says pyright does not organize imports, while gopls, which
// gives no action where there is nothing to organize, is not said to lack it.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { askUntilShown, pageCall, serverForFile } from "./harness.mjs";
import {
  completeUntil,
  documentServerReady,
  editorNamed,
  editorText,
  editorWindow,
  goToFile,
  pyrightFromTests,
  until,
} from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000, fileTimeoutMs: 12 * 60_000 });
const STEP_MS = 90_000;

// A requests-like module: the methods are called in the file that declares them, so they are words
// of the document as well as the server's members.
const MODELS_PY = [
  "class PreparedRequest:",
  "    def prepare(self, auth, cookies):",
  "        self.prepare_auth(auth)",
  "        self.prepare_cookies(cookies)",
  "",
  "    def prepare_auth(self, auth):",
  "        self.auth = auth",
  "",
  "    def prepare_cookies(self, cookies):",
  "        self.cookies = cookies",
  "",
].join("\n");

const APP_PY = [
  "import os",
  "import sys",
  "",
  "",
  "def greet(name: str, times: int) -> str:",
  "    return name * times",
  "",
  "",
  'count = greet("a", 1)',
  "",
].join("\n");

const MAIN_GO = [
  "package main",
  "",
  "func greet(name string, times int) string {",
  "\treturn name",
  "}",
  "",
  "func main() {",
  '\tcount := greet("a", 1)',
  "\t_ = count",
  "}",
  "",
].join("\n");

describe("the real servers' answers as the page shows them", () => {
  let browser;
  let page;
  let threadId;

  const open = async (file, name) => {
    await goToFile(page, file, { exact: true, timeoutMs: STEP_MS });
    await editorNamed(page, file).waitFor({ timeout: STEP_MS });
    const listed = async () =>
      (await pageCall(page)("lsp_servers", { threadId })).filter((s) => s.name === name).map((s) => s.status);
    await until(async () => (await listed()).includes("ready"), `${name} ready`, STEP_MS, listed);
    await documentServerReady(page, name, STEP_MS);
  };
  // The line that holds `text` (the imports at the top are folded into one line).
  const line = (file, text) => editorNamed(page, file).locator(".cm-line", { hasText: text }).first();

  before(async () => {
    ({ browser, page, threadId } = await editorWindow(server, {
      id: "e2e-editor-server-answers",
      files: {
        "go.mod": "module shop\n\ngo 1.19\n",
        "main.go": MAIN_GO,
        "app.py": APP_PY,
        "reqs/__init__.py": "",
        "reqs/models.py": MODELS_PY,
      },
      timeoutMs: STEP_MS,
      onWindow: pyrightFromTests,
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  // After the members of `self`, the file's words name them too; at the start of a line, the Python
  // mode's own completion finds the module's function as well.
  for (const c of [
    {
      file: "reqs/models.py",
      line: "self.prepare_cookies(cookies)",
      typed: "self.prep",
      icon: "method",
      names: ["prepare_auth", "prepare_cookies"],
    },
    { file: "app.py", line: "count = greet", typed: "gre", icon: "function", names: ["greet"] },
  ])
    it(`lists each of pyright's ${c.names.join(", ")} once after ${c.typed}`, async () => {
      await open(c.file, "pyright");
      await line(c.file, c.line).click();
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      const list = page.locator(".cm-tooltip-autocomplete");
      const items = list.locator("li").filter({ has: page.locator(`.cm-completionIcon-${c.icon}`) });
      const labels = () => list.locator("li .cm-completionLabel").allTextContents();
      await completeUntil(page, editorNamed(page, c.file), {
        typed: c.typed,
        shown: async () => {
          const server = await items.locator(".cm-completionLabel").allTextContents();
          return c.names.every((n) => server.includes(n));
        },
        what: `pyright's ${c.names.join(", ")} in the list`,
        timeoutMs: STEP_MS,
        detail: async () => JSON.stringify(await labels()),
      });
      const shown = await labels();
      for (const name of c.names)
        assert.equal(shown.filter((l) => l === name).length, 1, `${name} in ${JSON.stringify(shown)}`);
      await page.keyboard.press("Escape");
      await page.keyboard.press("Control+z");
    });

  for (const c of [
    { server: "pyright", file: "app.py", before: "count = greet" },
    { server: "gopls", file: "main.go", before: "\tcount := greet" },
  ])
    it(`shows ${c.server}'s parameters of the call whose "(" follows the caret on Ctrl+P`, async () => {
      await open(c.file, c.server);
      const signature = page.locator(".cm-lsp-signature");
      await askUntilShown(page, {
        cmd: "lsp_signature_help",
        ask: async () => {
          await line(c.file, c.before.trim()).click();
          await page.keyboard.press("Home");
          await page.keyboard.press("Home");
          for (let i = 0; i < c.before.length; i++) await page.keyboard.press("ArrowRight");
          await page.keyboard.press("Control+p");
        },
        again: () => page.keyboard.press("Escape"),
        shown: async () => (await signature.count()) > 0,
        what: `${c.server}'s parameter info before "("`,
        timeoutMs: STEP_MS,
      });
      assert.match((await signature.textContent()) ?? "", /name:? (str|string), times:? int/);
      assert.match((await signature.locator(".cm-lsp-signature-active").textContent()) ?? "", /^name/);
      await page.keyboard.press("Escape");
      await signature.waitFor({ state: "detached", timeout: STEP_MS });
    });

  // pyright lists the kind and answers it with nothing while it marks `os` and `sys` unused; gopls
  // gives its action only where there is something to organize, and main.go imports nothing.
  for (const c of [
    // First: no text of this kind is on screen yet that an earlier case could have left.
    {
      server: "gopls",
      file: "main.go",
      line: "count := greet",
      said: "The language server has no imports to optimize in this file.",
    },
    { server: "pyright", file: "app.py", line: "count = greet", said: "pyright does not organize imports." },
  ])
    it(`says what Optimize Imports found with ${c.server}: ${c.said}`, async () => {
      await open(c.file, c.server);
      const before = await editorText(editorNamed(page, c.file));
      await line(c.file, c.line).click();
      // Until the server has reported the imports it does not use: before, nothing marks one.
      const said = page.getByText(c.said).first();
      await askUntilShown(page, {
        cmd: "lsp_code_action_query",
        ask: () => page.keyboard.press("Control+Alt+o"),
        shown: () => said.isVisible(),
        what: c.said,
        timeoutMs: STEP_MS,
      });
      assert.equal(await editorText(editorNamed(page, c.file)), before);
    });
});
