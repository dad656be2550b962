// The code actions at the caret are asked under a request ticket: asking again while a server is
// still at the first question makes the back end cancel it, against the tests' own language server
// in gopls's place, slow to answer code actions.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

describe("code actions asked again", () => {
  let browser;
  let page;
  const script = join(server.home, "standin-gopls.json");
  const log = join(server.home, "standin-gopls.log");

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const received = async (method) =>
    (await readFile(log, "utf8").catch(() => ""))
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l).message)
      .filter((m) => m?.method === method);

  before(async () => {
    await writeFile(
      script,
      JSON.stringify({
        log,
        capabilities: { textDocumentSync: 1, codeActionProvider: true },
        answers: {
          "textDocument/codeAction": [
            { title: "Add a comment", kind: "refactor.rewrite", command: { title: "c", command: "x" } },
          ],
        },
        delays: { "textDocument/codeAction": 2 },
      }),
    );
    ({ browser, page } = await editorWindow(server, {
      id: "e2e-editor-code-action-cancel",
      files: { "main.go": "package main\n\nfunc main() {\n\tvalue := 1\n}\n" },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: { gopls: { command: "python3", args: [STANDIN_LSP, "--script", script] } },
        });
      },
    }));
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    await editorOf("main.go").waitFor({ timeout: STEP_MS });
    const status = page.locator(".lsp-status");
    await until(async () => /gopls: Ready/.test((await status.textContent()) ?? ""), "gopls ready", STEP_MS);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("cancels the code actions asked first when Alt+Enter asks again, and shows the answer to the second", async () => {
    await editorOf("main.go").locator(".cm-line").nth(3).click();
    await page.keyboard.press("Alt+Enter");
    await until(async () => (await received("textDocument/codeAction")).length > 0, "the first question", STEP_MS);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Alt+Enter");
    // A code-action question of the server is cancelled (nothing else asks it for code actions).
    await until(
      async () => {
        const asked = new Set((await received("textDocument/codeAction")).map((m) => m.id));
        return (await received("$/cancelRequest")).some((m) => asked.has(m.params.id));
      },
      "a question cancelled",
      STEP_MS,
    );
    await page.getByRole("menuitem", { name: "Add a comment" }).waitFor({ timeout: STEP_MS });
    assert.ok((await received("textDocument/codeAction")).length >= 2);
  });
});
