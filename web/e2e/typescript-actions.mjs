// The everyday actions on a TypeScript file, by their keys, against each real TypeScript server (the
// ones tests/editor/lsp/node-servers pins): Extract Method extracts a selected expression into a
// function of the same file, indented as the file is, and puts its name up for renaming, Optimize
// Imports says it optimized them, and Reformat Code keeps a file's own two-space indentation. vtsls
// asks, as VS Code's own extension does, to create each file it edits if missing and to run the
// client's commands after its edits (a rename, its bookkeeping).
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { answerTo, pageCall, serverForFile } from "./harness.mjs";
import { editorWindow, goToFile, holdCalls, until } from "./editor-fixture.mjs";

const STEP_MS = 60_000;
const serverProgram = (name) =>
  fileURLToPath(new URL(`../../tests/editor/lsp/node-servers/node_modules/.bin/${name}`, import.meta.url));

const SUM_TS = "export function total(a: number, b: number): number {\n  const sum = a + b;\n  return sum;\n}\n";
// Out of order, and `total` unused: typescript-language-server's Organize Imports sorts them only,
// vtsls's also drops what is unused.
const IMPORTS_TS =
  'import { join } from "./paths";\nimport { readName } from "./names";\nimport { total } from "./sum";\n\nexport const where = join("a", readName());\n';
const INDENT_TS = "export function twice(n: number) {\n  if (n > 0) {\n    return n   *   2;\n  }\n  return 0;\n}\n";

// The suite, with `serverName` the one server set up for TypeScript.
export async function typescriptActions(serverName) {
  const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
  describe(`TypeScript's everyday actions with ${serverName}`, () => {
    let browser;
    let page;
    let threadId;

    const editorOf = (name) =>
      page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
    const textOf = async (name) => (await editorOf(name).locator(".cm-line").allTextContents()).join("\n");
    const message = () => page.locator("[data-status-message]");

    before(async () => {
      ({ browser, page, threadId } = await editorWindow(server, {
        id: `e2e-editor-ts-actions-${serverName}`,
        files: {
          "package.json": '{ "name": "sums", "private": true }\n',
          "tsconfig.json": '{ "compilerOptions": { "strict": true, "module": "esnext", "target": "es2022" } }\n',
          "sum.ts": SUM_TS,
          "names.ts": 'export const readName = () => "name";\n',
          "paths.ts": "export const join = (a: string, b: string) => `${a}/${b}`;\n",
          "imports.ts": IMPORTS_TS,
          "typed.ts": IMPORTS_TS,
          "indent.ts": INDENT_TS,
        },
        timeoutMs: STEP_MS,
        onWindow: async (p) => {
          await pageCall(p)("editor_settings_set", {
            scope: "global",
            key: "languageServers",
            value: { [serverName]: { command: serverProgram(serverName), args: ["--stdio"] } },
          });
          // The imports are read line by line: they open unfolded.
          await pageCall(p)("editor_settings_set", { scope: "global", key: "editor.folding.imports", value: false });
        },
      }));
    });

    after(async () => {
      await browser?.stop();
      await server.stop?.();
    });

    const openReady = async (name) => {
      await goToFile(page, name, { exact: true, timeoutMs: STEP_MS });
      await editorOf(name).waitFor({ timeout: STEP_MS });
      // The widget names the other, missing server first; the one of the file is asked.
      const ours = async () => (await pageCall(page)("lsp_servers", { threadId })).find((s) => s.name === serverName);
      await until(
        async () => (await ours())?.status === "ready",
        `${serverName} ready`,
        STEP_MS,
        async () => JSON.stringify(await ours()),
      );
    };

    it("extracts a selected a + b into a function of the same file, its name up for renaming", async () => {
      await openReady("sum.ts");
      const editor = editorOf("sum.ts");
      const line = editor.locator(".cm-line").nth(1);
      await line.getByText("a + b").waitFor({ timeout: STEP_MS });
      // The caret before "a + b", then the expression selected by the keys.
      await line.click();
      await page.keyboard.press("End");
      for (let i = 0; i < ";".length + "a + b".length; i++) await page.keyboard.press("ArrowLeft");
      for (let i = 0; i < "a + b".length; i++) await page.keyboard.press("Shift+ArrowRight");
      // Asked again while the program gives up on the server's answer: a server still loading the
      // project (vtsls on two busy cores) takes longer than the program waits for a key's answer.
      await until(
        async () =>
          (await answerTo(page, "lsp_code_actions", () => page.keyboard.press("Control+Alt+m"), { timeoutMs: STEP_MS }))
            .ok,
        "the server's refactorings of the selection",
        STEP_MS * 2,
        async () => message().textContent(),
      );
      await until(
        async () => /const sum = \w+\(a, b\);/.test(await textOf("sum.ts")),
        "a function extracted into sum.ts",
        STEP_MS,
        async () => `${await textOf("sum.ts")}\n${await message().textContent()}`,
      );
      const extracted = await textOf("sum.ts");
      const [, name] = extracted.match(/const sum = (\w+)\(a, b\);/);
      // Beside total, in the module: not an inner function, not another file.
      assert.match(
        extracted,
        new RegExp(`^}\\n+function ${name}\\(a: number, b: number\\)[^{]*\\{\\s*return a \\+ b;`, "m"),
      );
      // In the file's own two spaces, as Reformat would indent it, not the server's default four.
      assert.match(extracted, new RegExp(`function ${name}\\([^)]*\\)[^{]*\\{\\n  return a \\+ b;\\n}`));
      // The name is marked for renaming, the call and the declaration alike, and the call is no longer
      // selected for the next key to replace.
      await editor.locator(".cm-tk-rename-primary").waitFor({ timeout: STEP_MS });
      assert.equal(await editor.locator(".cm-tk-rename").count(), 2);
      await page.keyboard.type("addUp");
      await page.keyboard.press("Enter");
      await until(
        async () =>
          /const sum = addUp\(a, b\);[\s\S]*function addUp\(a: number, b: number\)/.test(await textOf("sum.ts")),
        "the new function renamed where it is called and declared",
        STEP_MS,
        async () => textOf("sum.ts"),
      );
    });

    it("optimizes the imports and says so", async () => {
      await openReady("imports.ts");
      await editorOf("imports.ts").locator(".cm-line").nth(3).click();
      await page.keyboard.press("Control+Alt+o");
      await until(
        async () => (await textOf("imports.ts")).startsWith('import { readName } from "./names";\nimport { join }'),
        "the imports sorted",
        STEP_MS,
        async () => textOf("imports.ts"),
      );
      if (serverName === "vtsls") assert.doesNotMatch(await textOf("imports.ts"), /total/);
      await until(
        async () => ((await message().textContent()) ?? "").includes("Imports optimized."),
        "Imports optimized. said",
        STEP_MS,
        async () => message().textContent(),
      );
      assert.equal(await page.getByRole("dialog").count(), 0);
    });

    it("optimizes the imports before the keys typed while the server is asked", async () => {
      await openReady("typed.ts");
      await editorOf("typed.ts").locator(".cm-line").nth(3).click();
      const hold = await holdCalls(page, "lsp_code_action_query");
      await page.keyboard.press("Control+Alt+o");
      await hold.asked;
      await page.keyboard.press("Control+Home");
      await page.keyboard.type("let top;");
      await page.keyboard.press("Enter");
      await hold.release();
      await until(
        async () =>
          (await textOf("typed.ts")).startsWith('let top;\nimport { readName } from "./names";\nimport { join }'),
        "the imports sorted, then the line typed above them",
        STEP_MS,
        async () => textOf("typed.ts"),
      );
    });

    it("reformats a two-space file at two spaces", async () => {
      await openReady("indent.ts");
      const editor = editorOf("indent.ts");
      await editor.locator(".cm-line").nth(0).click();
      await page.getByText("2 spaces", { exact: true }).waitFor({ timeout: STEP_MS });
      await page.keyboard.press("Control+Alt+l");
      await until(
        async () => (await textOf("indent.ts")).includes("return n * 2;"),
        "the spaced expression put right",
        STEP_MS,
        async () => textOf("indent.ts"),
      );
      assert.equal(
        await textOf("indent.ts"),
        "export function twice(n: number) {\n  if (n > 0) {\n    return n * 2;\n  }\n  return 0;\n}\n",
      );
    });
  });
}
