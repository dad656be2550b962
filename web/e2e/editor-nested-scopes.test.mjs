// Extract Variable (Ctrl+Alt+V) of an expression that reads a name bound only inside a closure, a
// comprehension or a one-line function literal, with the real servers of TypeScript (vtsls), Python
// (pyright) and Go (gopls): the declaration goes inside the scope that binds the name, or the
// extraction is refused with its reason, and the program compiles and prints what it printed before.
// And a postfix `.const` taken from the completion list with Enter, and its suggested name with Enter
// again, leaves the declaration whole.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, readFile, writeFile, mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, before, describe } from "node:test";
import { serverForFile } from "./harness.mjs";
import {
  NODE_SERVERS,
  editorNamed,
  editorText,
  editorWindow,
  goToFile,
  serverReadyFor,
  until,
  withLanguageServers,
} from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 240_000 });
const STEP_MS = 90_000;
const execute = promisify(execFile);
const run = (program, args, options) =>
  execute(program, args, options).catch((e) => {
    throw new Error(`${program} ${args.join(" ")} failed:\n${e.stdout}${e.stderr}`);
  });

const TSC = fileURLToPath(new URL("../node_modules/.bin/tsc", import.meta.url));

const MAP_TS =
  "function scaled(xs: number[]): number[] {\n  return xs.map((v) => v * 2 + 1);\n}\n\n" +
  'console.log(scaled([1, 2, 3]).join(","));\n';
const COMPREHENSION_PY = "def scaled(xs):\n    return [v * 2 + 1 for v in xs]\n\n\nprint(scaled([1, 2, 3]))\n";
const CLOSURE_GO =
  'package main\n\nimport "fmt"\n\nfunc apply(xs []int, f func(int) int) []int {\n\tout := []int{}\n' +
  "\tfor _, x := range xs {\n\t\tout = append(out, f(x))\n\t}\n\treturn out\n}\n\nfunc main() {\n" +
  "\tfmt.Println(apply([]int{1, 2, 3}, func(v int) int { return v*2 + 1 }))\n}\n";
const LIMIT_TS =
  "function getLimit(n: number): number {\n  return n * 10;\n}\n\nfunction report(n: number, limit: number): void {\n" +
  "  console.log(limit);\n}\n\nreport(2, 5);\n";

// Each case: its file, the line (0-based) and text selected, and what the file holds after: the
// declaration inside the scope, or the text as it was with the refusal said.
const CASES = [
  {
    language: "TypeScript",
    file: "ts/map.ts",
    text: MAP_TS,
    line: 1,
    selected: "v * 2",
    after: /xs\.map\(\(v\) => \{\n {4}const value = v \* 2;\n {4}return value \+ 1;\n {2}\}\);\n/,
    server: "vtsls",
  },
  {
    language: "Python",
    file: "py/comprehension.py",
    text: COMPREHENSION_PY,
    line: 1,
    selected: "v * 2",
    refusal:
      "This cannot be refactored here: the expression reads a name that only the comprehension around it binds, " +
      "and a comprehension holds no statement.",
    server: "pyright",
  },
  {
    language: "Go",
    file: "main.go",
    text: CLOSURE_GO,
    line: 13,
    selected: "v*2",
    after: /func\(v int\) int \{\n\s+value := v\*2\n\s+return value \+ 1 \}\)\)\n/,
    server: "gopls",
  },
];

// Type-checks and runs `file` of the folder `dir`: its output, or a throw with the errors.
async function checkAndRun(language, dir, file) {
  const out = await mkdtemp(join(tmpdir(), "tarnwick-scopes-out-"));
  const path = join(dir, file);
  switch (language) {
    case "TypeScript":
      await run(TSC, ["--strict", "--target", "es2020", "--outDir", out, path], { cwd: dirname(path) });
      return (await run(process.execPath, [join(out, file.split("/").pop().replace(/\.ts$/, ".js"))])).stdout;
    case "Python":
      return (await run("python3", [path])).stdout;
    case "Go":
      return (await run("go", ["run", "."], { cwd: dir, env: { ...process.env, GOFLAGS: "-mod=mod" } })).stdout;
  }
  throw new Error(language);
}

const FILES = {
  "go.mod": "module scopes\n\ngo 1.19\n",
  "ts/tsconfig.json": '{ "compilerOptions": { "strict": true, "target": "es2020" }, "include": ["*.ts"] }\n',
  "ts/limit.ts": LIMIT_TS,
  ...Object.fromEntries(CASES.map((c) => [c.file, c.text])),
};

describe("extractions and templates where scopes nest, with the real servers", () => {
  let browser;
  let page;
  let tree;
  let threadId;
  const printed = {};

  before(async () => {
    // What each program printed before, from a copy of the files.
    const copy = await mkdtemp(join(tmpdir(), "tarnwick-scopes-before-"));
    for (const [name, text] of Object.entries(FILES)) {
      await mkdir(dirname(join(copy, name)), { recursive: true });
      await writeFile(join(copy, name), text);
    }
    for (const c of CASES) printed[c.file] = await checkAndRun(c.language, copy, c.file);
    printed["ts/limit.ts"] = await checkAndRun("TypeScript", copy, "ts/limit.ts");
    ({ browser, page, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor-nested-scopes",
      files: FILES,
      timeoutMs: STEP_MS,
      onWindow: withLanguageServers({
        vtsls: { command: join(NODE_SERVERS, "vtsls"), args: ["--stdio"] },
        pyright: { command: join(NODE_SERVERS, "pyright-langserver") },
      }),
    }));
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  // The file's text saved, then compiled and run as before.
  async function savedAndRun(editor, language, file) {
    await page.keyboard.press("Control+s");
    const written = await editorText(editor);
    const onDisk = () => readFile(join(tree, file), "utf8");
    await until(async () => (await onDisk()) === written, "the file saved", STEP_MS, onDisk);
    assert.equal(await checkAndRun(language, tree, file), printed[file]);
  }

  for (const c of CASES)
    it(`${c.language}: ${c.refusal ? "refuses" : "declares inside the scope"} and the program prints as before`, async () => {
      const editor = editorNamed(page, c.file.split("/").pop());
      await goToFile(page, c.file, { exact: true, timeoutMs: STEP_MS });
      await editor.waitFor({ timeout: STEP_MS });
      await serverReadyFor(page, threadId, c.server, STEP_MS);

      // The text selected by the keys, from the line's end.
      const lineText = c.text.split("\n")[c.line];
      await editor.locator(".cm-line").nth(c.line).click();
      await page.keyboard.press("End");
      for (let i = lineText.indexOf(c.selected); i < lineText.length; i++) await page.keyboard.press("ArrowLeft");
      await page.keyboard.down("Shift");
      for (let i = 0; i < c.selected.length; i++) await page.keyboard.press("ArrowRight");
      await page.keyboard.up("Shift");
      await page.keyboard.press("Control+Alt+v");
      if (c.refusal) {
        await page.getByText(c.refusal).first().waitFor({ timeout: STEP_MS });
        assert.equal(await editorText(editor), c.text);
      } else {
        await until(
          async () => c.after.test(await editorText(editor)),
          "the variable introduced inside the scope",
          STEP_MS,
          () => editorText(editor),
        );
        await until(
          async () => (await editor.locator(".cm-tk-rename").count()) > 0,
          "the name up for renaming",
          STEP_MS,
        );
        await page.keyboard.press("Enter");
        await until(async () => (await editor.locator(".cm-tk-rename").count()) === 0, "the name kept", STEP_MS);
        assert.ok(c.after.test(await editorText(editor)), await editorText(editor));
      }
      await savedAndRun(editor, c.language, c.file);
    });

  it("TypeScript: `.const`, Enter, and Enter on its name leave `const limit1 = getLimit(n);` whole", async () => {
    const editor = editorNamed(page, "limit.ts");
    await goToFile(page, "ts/limit.ts", { exact: true, timeoutMs: STEP_MS });
    await editor.waitFor({ timeout: STEP_MS });
    await serverReadyFor(page, threadId, "vtsls", STEP_MS);
    const lines = async () => (await editorText(editor)).split("\n");
    // A new line at the start of report(), where `limit` is a parameter.
    await editor.locator(".cm-line").nth(4).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("getLimit(n).const");
    // The postfix template chosen in the completion list, and Enter. An Enter that a refreshing list
    // let through as a line break is undone, and the list asked again by the last letter typed anew.
    const popup = page.locator(".cm-tooltip-autocomplete");
    const postfix = popup.locator("li").filter({ hasText: "Declares a constant holding the expression" });
    const chosen = popup.locator('li[aria-selected="true"]');
    const typedLines = LIMIT_TS.split("\n").length + 1;
    await until(
      async () => {
        const now = await lines();
        if (now[5] === "  const limit1 = getLimit(n);") return true;
        if (now.length > typedLines) {
          await page.keyboard.press("Control+z");
          await page.keyboard.press("Backspace");
          await page.keyboard.type("t");
        } else if ((await postfix.count()) > 0) {
          const row = (await chosen.textContent({ timeout: 1_000 }).catch(() => "")) ?? "";
          await page.keyboard.press(row.includes("Declares a constant") ? "Enter" : "ArrowDown");
        }
        return false;
      },
      "the template expanded from the completion list",
      STEP_MS,
      async () => `${JSON.stringify(await lines())} ${JSON.stringify(await popup.locator("li").allTextContents())}`,
    );
    const selected = () =>
      editor.evaluate((el) => {
        const view = el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
        const { from, to } = view.state.selection.main;
        return view.state.sliceDoc(from, to);
      });
    await until(async () => (await selected()) === "limit1", "the name selected", STEP_MS, selected);
    await page.keyboard.press("Enter");
    await until(
      async () => (await selected()) === "" && (await lines()).length === typedLines,
      "the field left",
      STEP_MS,
      selected,
    );
    assert.equal((await lines())[5], "  const limit1 = getLimit(n);");
    // Typing goes on after the declaration.
    await page.keyboard.type(" // kept");
    await until(
      async () => (await lines())[5] === "  const limit1 = getLimit(n); // kept",
      "the typing after the declaration",
      STEP_MS,
      async () => JSON.stringify(await lines()),
    );
    await savedAndRun(editor, "TypeScript", "ts/limit.ts");
  });
});
