// What the Actions menu and Reformat Code do with what a server says, by keys and clicks, against the
// tests' own language server in gopls's place (no installed server asks for command forms): a
// command whose form is filled in before it runs, the rows that turn a reported inspection off or
// relevel it, and the notice of a formatter that is not installed; and Introduce Variable in Java
// for the release the build file names.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, until, STANDIN_LSP } from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 60_000;

const MAIN_GO = "package main\n\nfunc main() {\n\tvalue := 1\n}\n";
const JAVA = 'class Main {\n  int size() {\n    return "shop".length() + count();\n  }\n}\n';

describe("server actions with forms, inspection rows and a missing formatter", () => {
  let browser;
  let page;
  let tree;
  const script = join(server.home, "standin-gopls.json");
  const log = join(server.home, "standin-gopls.log");

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
  const received = async (method) =>
    (await readFile(log, "utf8").catch(() => ""))
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l).message)
      .filter((m) => m?.method === method);

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-refactor-server",
      files: {
        "main.go": MAIN_GO,
        "web/app.ts": "const   x = 1\n",
        "pom.xml": "<project><properties><maven.compiler.release>8</maven.compiler.release></properties></project>\n",
        "Main.java": JAVA,
      },
      timeoutMs: STEP_MS,
      onWindow: async (p) => {
        await pageCall(p)("editor_settings_set", {
          scope: "global",
          key: "languageServers",
          value: { gopls: { command: "python3", args: [STANDIN_LSP, "--script", script] } },
        });
      },
    }));
    // The server starts with the first Go file, after the script knows the worktree.
    const uri = pathToFileURL(join(tree, "main.go")).href;
    const edit = {
      changes: {
        [uri]: [
          {
            range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } },
            newText: "// total counted\n",
          },
        ],
      },
    };
    await writeFile(
      script,
      JSON.stringify({
        log,
        capabilities: {
          textDocumentSync: 1,
          codeActionProvider: true,
          executeCommandProvider: { commands: ["gopls.add_field", "gopls.apply"] },
          experimental: { interactiveResolveProvider: { kinds: ["command"] } },
        },
        answers: {
          "textDocument/codeAction": [
            {
              title: "Add a named field",
              kind: "refactor.rewrite",
              command: { title: "Add a named field", command: "gopls.add_field", arguments: ["ask"] },
            },
          ],
        },
        answers_by_arg0: {
          "command/resolve": {
            ask: {
              command: "gopls.apply",
              arguments: [edit],
              formFields: [
                { id: "name", description: "Field name", required: true, type: { kind: "string" }, default: "count" },
              ],
              formAnswers: [],
            },
          },
        },
        before_answer: {
          "workspace/executeCommand": [{ id: 0, method: "workspace/applyEdit", params: { edit: "$arg0" } }],
        },
        on: {
          "textDocument/didOpen": [
            {
              method: "textDocument/publishDiagnostics",
              params: {
                uri: "$uri",
                diagnostics: [
                  {
                    range: { start: { line: 3, character: 1 }, end: { line: 3, character: 6 } },
                    severity: 2,
                    code: "SA4006",
                    source: "staticcheck",
                    message: "this value of value is never used",
                  },
                ],
              },
            },
          ],
        },
      }),
    );
    await goToFile(page, "main.go", { timeoutMs: STEP_MS });
    await editorOf("main.go").waitFor({ timeout: STEP_MS });
    const status = page.locator(".lsp-status");
    await until(async () => /gopls: Ready/.test((await status.textContent()) ?? ""), "gopls ready", STEP_MS);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("fills in the form a command asks for, then runs it with the answers", async () => {
    await editorOf("main.go").locator(".cm-line").nth(2).click();
    await page.keyboard.press("Alt+Enter");
    await page.getByRole("menuitem", { name: "Add a named field" }).click();
    const form = page.getByRole("dialog", { name: "Add a named field" });
    const field = form.getByLabel("Field name");
    await until(async () => (await field.inputValue()) === "count", "the default offered", STEP_MS);
    await field.fill("");
    assert.equal(await form.getByRole("button", { name: "Apply" }).isDisabled(), true);
    await field.fill("total");
    await form.getByRole("button", { name: "Apply" }).click();
    await form.waitFor({ state: "detached" });
    await until(
      async () => (await textOf("main.go")).startsWith("// total counted\npackage main"),
      "the command's edit in the editor",
      STEP_MS,
      async () => textOf("main.go"),
    );
    const resolves = await received("command/resolve");
    assert.deepEqual(
      resolves.map((r) => r.params.formAnswers),
      [[], [{ id: "name", value: "total" }]],
    );
    const [run] = await received("workspace/executeCommand");
    assert.equal(run.params.command, "gopls.apply");
    assert.deepEqual(run.params.formAnswers, [{ id: "name", value: "total" }]);
  });

  it("relevels a reported inspection from the Actions menu, then turns it off", async () => {
    const editor = editorOf("main.go");
    await editor.locator(".cm-tk-diag-warning").waitFor({ timeout: STEP_MS });
    await editor.locator(".cm-tk-diag-warning").click();
    await page.keyboard.press("Alt+Enter");
    await page.getByRole("menuitem", { name: "Set the severity of lsp:gopls:SA4006 to Error" }).click();
    await editor.locator(".cm-tk-diag-error").waitFor({ timeout: STEP_MS });

    await editor.locator(".cm-tk-diag-error").click();
    await page.keyboard.press("Alt+Enter");
    await page.getByRole("menuitem", { name: "Disable inspection lsp:gopls:SA4006" }).click();
    await editor.locator(".cm-tk-diag").waitFor({ state: "detached", timeout: STEP_MS });
    const stored = await pageCall(page)("editor_settings_get", { threadId: null });
    const entry = stored.settings.inspections.default["lsp:gopls:SA4006"];
    assert.equal(entry.enabled, false);
    assert.equal(entry.severity, "error");
  });

  it("tells of a formatter that is not installed over the editor, until dismissed", async () => {
    await goToFile(page, "web/app.ts", { timeoutMs: STEP_MS });
    await editorOf("app.ts").click();
    await page.keyboard.press("Control+Alt+l");
    const notice = page.getByRole("alert").filter({ hasText: "The formatter prettier is not installed." });
    await notice.waitFor({ timeout: STEP_MS });
    assert.equal(await textOf("app.ts"), "const   x = 1\n");
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("introduces a typed variable for Java 8 as the build file says, renames it in place, and refuses a call it cannot type", async () => {
    await goToFile(page, "Main.java", { timeoutMs: STEP_MS });
    const editor = editorOf("Main.java");
    await editor.waitFor({ timeout: STEP_MS });
    // The caret on the string literal, its text selected by the keys.
    const line = editor.locator(".cm-line").nth(2);
    await line.click();
    await page.keyboard.press("End");
    const lineText = '    return "shop".length() + count();';
    for (let i = lineText.indexOf('"shop"'); i < lineText.length; i++) await page.keyboard.press("ArrowLeft");
    await page.keyboard.down("Shift");
    for (let i = 0; i < '"shop"'.length; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.up("Shift");
    await page.keyboard.press("Control+Alt+v");
    await until(
      async () => /String value = "shop";\n\s*return value\.length\(\) \+ count\(\);/.test(await textOf("Main.java")),
      "the typed declaration",
      STEP_MS,
      async () => textOf("Main.java"),
    );
    // The new name is renamed in place at once: typed over, mirrored, kept with Enter.
    await until(async () => (await editor.locator(".cm-tk-rename").count()) === 2, "the new name marked", STEP_MS);
    await page.keyboard.type("shop");
    await page.keyboard.press("Enter");
    await until(
      async () => /String shop = "shop";\n\s*return shop\.length\(\) \+ count\(\);/.test(await textOf("Main.java")),
      "the new name renamed",
      STEP_MS,
      async () => textOf("Main.java"),
    );

    // `count()` selected from the line's end: a call has no type without the server.
    await editor.locator(".cm-line").nth(3).click();
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.down("Shift");
    for (let i = 0; i < "count()".length; i++) await page.keyboard.press("ArrowLeft");
    await page.keyboard.up("Shift");
    await page.keyboard.press("Control+Alt+v");
    await page
      .getByText(/before Java 10 a variable needs its type, and only literals are typed without the language server/)
      .first()
      .waitFor({ timeout: STEP_MS });
  });
});
