// Extract Variable (Ctrl+Alt+V, Enter) on arithmetic inside a loop whose variable is `value`, with the
// real servers of TypeScript (vtsls), Python (pyright), Go (gopls) and C (clangd): the name it writes
// is bound nowhere there, so the code still type-checks (the server marks no error but the one the
// test adds after, and the language's own compiler agrees) and prints what it printed before.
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
// The program's output; a failure says what it printed (a compiler's errors).
const run = (program, args, options) =>
  execute(program, args, options).catch((e) => {
    throw new Error(`${program} ${args.join(" ")} failed:\n${e.stdout}${e.stderr}`);
  });

const TSC = fileURLToPath(new URL("../node_modules/.bin/tsc", import.meta.url));

// Each language: its file, the line (0-based) and text selected, the declaration and use expected,
// the names in scope there, what its server is called, and a line with an error of its own.
const CASES = [
  {
    language: "TypeScript",
    file: "ts/loop.ts",
    text:
      "const items = [1, 2, 3];\nconst scale = 10;\nconst value1 = 5;\nfor (const value of items) {\n" +
      "  console.log(value * scale);\n}\nconsole.log(value1);\n",
    line: 4,
    after: /\n {2}const value2 = value \* scale;\n {2}console\.log\(value2\);\n/,
    introduced: "value2",
    inScope: ["items", "scale", "value1", "value", "console"],
    server: "vtsls",
    marker: "console.log(missing_marker);\n",
  },
  {
    language: "Python",
    file: "py/loop.py",
    text:
      "items = [1, 2, 3]\nscale = 10\nvalue1 = 5\nfor value in items:\n    print(value * scale)\n    print(value)\n" +
      "print(value1)\n",
    line: 4,
    after: /\n {4}value2 = value \* scale\n {4}print\(value2\)\n {4}print\(value\)\n/,
    introduced: "value2",
    inScope: ["items", "scale", "value1", "value", "print"],
    server: "pyright",
    marker: "print(missing_marker)\n",
  },
  {
    language: "Go",
    file: "main.go",
    text:
      'package main\n\nimport "fmt"\n\nfunc main() {\n\titems := []int{1, 2, 3}\n\tscale := 10\n' +
      "\tfor _, value := range items {\n\t\tfmt.Println(value * scale)\n\t}\n\tfmt.Println(len(items))\n}\n",
    line: 8,
    after: /\n\t\tvalue1 := value \* scale\n\t\tfmt\.Println\(value1\)\n/,
    introduced: "value1",
    inScope: ["items", "scale", "value", "fmt", "main", "len"],
    server: "gopls",
    marker: "var _ = missing_marker\n",
  },
  {
    language: "C",
    file: "c/loop.c",
    text:
      '#include <stdio.h>\n\nstatic int value1(void) { return 5; }\n\nint main(void) {\n  int scale = 10;\n  printf("%d\\n", value1());\n' +
      '  for (int value = 1; value <= 3; value++) {\n    printf("%d\\n", value * scale);\n  }\n  return 0;\n}\n',
    line: 8,
    // No scopes for C: a name that no identifier of the file spells.
    after: /\n {4}__auto_type value2 = value \* scale;\n {4}printf\("%d\\n", value2\);\n/,
    introduced: "value2",
    inScope: ["scale", "value1", "value", "main", "printf"],
    server: "clangd",
    marker: "int marker_use = missing_marker;\n",
  },
];
const SELECTED = "value * scale";

// Type-checks and runs the file `file` of the folder `dir`: its output, or a throw with the errors.
async function checkAndRun(language, dir, file) {
  const out = await mkdtemp(join(tmpdir(), "tarnwick-extract-out-"));
  const path = join(dir, file);
  switch (language) {
    case "TypeScript":
      // From the file's folder: no @types of this repository's own read.
      await run(TSC, ["--strict", "--target", "es2020", "--outDir", out, path], { cwd: dirname(path) });
      return (await run(process.execPath, [join(out, "loop.js")])).stdout;
    case "Python":
      return (await run("python3", [path])).stdout;
    case "Go":
      return (await run("go", ["run", "."], { cwd: dir, env: { ...process.env, GOFLAGS: "-mod=mod" } })).stdout;
    case "C":
      await run("cc", ["-std=gnu11", "-Wall", "-Werror", "-o", join(out, "loop"), path]);
      return (await run(join(out, "loop"), [])).stdout;
  }
  throw new Error(language);
}

const FILES = {
  "go.mod": "module loop\n\ngo 1.19\n",
  "ts/tsconfig.json": '{ "compilerOptions": { "strict": true, "target": "es2020" }, "include": ["*.ts"] }\n',
  ...Object.fromEntries(CASES.map((c) => [c.file, c.text])),
};

describe("Extract Variable in a loop over `value` with the real servers", () => {
  let browser;
  let page;
  let tree;
  let threadId;
  const before_ = {};

  before(async () => {
    // What each program printed before, from a copy of the files.
    const copy = await mkdtemp(join(tmpdir(), "tarnwick-extract-before-"));
    for (const [name, text] of Object.entries(FILES)) {
      await mkdir(dirname(join(copy, name)), { recursive: true });
      await writeFile(join(copy, name), text);
    }
    for (const c of CASES) before_[c.language] = await checkAndRun(c.language, copy, c.file);
    ({ browser, page, tree, threadId } = await editorWindow(server, {
      id: "e2e-editor-extract-variable",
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

  for (const c of CASES)
    it(`${c.language}: the introduced name shadows nothing, and the code checks and prints as before`, async () => {
      const editor = editorNamed(page, c.file.split("/").pop());
      await goToFile(page, c.file, { exact: true, timeoutMs: STEP_MS });
      await editor.waitFor({ timeout: STEP_MS });
      await serverReadyFor(page, threadId, c.server, STEP_MS);

      // `value * scale` selected by the keys, from the line's end.
      const lineText = c.text.split("\n")[c.line];
      await editor.locator(".cm-line").nth(c.line).click();
      await page.keyboard.press("End");
      for (let i = lineText.indexOf(SELECTED); i < lineText.length; i++) await page.keyboard.press("ArrowLeft");
      await page.keyboard.down("Shift");
      for (let i = 0; i < SELECTED.length; i++) await page.keyboard.press("ArrowRight");
      await page.keyboard.up("Shift");
      await page.keyboard.press("Control+Alt+v");
      await until(
        async () => c.after.test(await editorText(editor)),
        "the variable introduced",
        STEP_MS,
        () => editorText(editor),
      );
      await until(async () => (await editor.locator(".cm-tk-rename").count()) > 0, "the name up for renaming", STEP_MS);
      await page.keyboard.press("Enter");
      await until(async () => (await editor.locator(".cm-tk-rename").count()) === 0, "the name kept", STEP_MS);
      assert.ok(!c.inScope.includes(c.introduced), c.introduced);
      assert.ok(c.after.test(await editorText(editor)), await editorText(editor));

      await page.keyboard.press("Control+s");
      const written = await editorText(editor);
      const onDisk = () => readFile(join(tree, c.file), "utf8");
      await until(async () => (await onDisk()) === written, "the file saved", STEP_MS, onDisk);
      assert.equal(await checkAndRun(c.language, tree, c.file), before_[c.language]);

      // An error of the test's own at the end: once the server marks it, it has read the text after the
      // refactoring, and it marks nothing else.
      await editor.locator(".cm-line").last().click();
      await page.keyboard.press("Control+End");
      await page.keyboard.insertText(c.marker);
      const marked = async () =>
        editor
          .locator(".cm-tk-diag-error")
          .evaluateAll((all) => all.map((m) => m.closest(".cm-line")?.textContent ?? ""));
      await until(
        async () => (await marked()).some((line) => line.includes("missing_marker")),
        "the test's own error marked",
        STEP_MS,
        async () => JSON.stringify(await marked()),
      );
      assert.deepEqual(
        (await marked()).filter((line) => !line.includes("missing_marker")),
        [],
        "no error but the test's own",
      );
    });
});
