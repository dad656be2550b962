// What the typing benchmarks share: the 5,000-line C file and the bare CodeMirror page's script.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import {
  clangdReady,
  editorWindowIn,
  goToFile,
} from "../web/e2e/editor-fixture.mjs";

const webRequire = createRequire(
  new URL("../web/package.json", import.meta.url),
);
const { build } = webRequire("vite");

// The source map of the last script bareScript built.
let bareMap = null;
export const bareSourceMap = () => bareMap;

// The bare page's script: an EditorView over the document with CodeMirror's own basics, in `parent`
// (a selector) or else in the body. `full` adds the editor's facilities (C++ or JavaScript mode);
// `full` "stock" is instead a stock CodeMirror 6 page: basicSetup as the codemirror package puts it
// together, the language, a linter over the whole document (the syntax tree's errors and the lines
// that end in blanks, every line read) and word completion; "stock-at-key" is the same page with its
// completion asked at the keystroke, as the workbench's editor asks it (CodeMirror waits for 100 ms
// without a key first, so keys typed faster never open its list inside a word); "language" is the
// basics with the file's language and its highlighting, as any editor shows such a file.
export async function bareScript() {
  // Inside web/ so that the CodeMirror packages resolve; node_modules is not part of the tree.
  const folder = await mkdtemp(
    join(
      new URL("../web/node_modules/", import.meta.url).pathname,
      ".tarnwick-bench-bare-",
    ),
  );
  const entry = join(folder, "bare.js");
  await writeFile(
    entry,
    `import { EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers, drawSelection, dropCursor, highlightActiveLine, highlightActiveLineGutter, highlightSpecialChars, rectangularSelection, crosshairCursor } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { bracketMatching, defaultHighlightStyle, foldGutter, foldKeymap, indentOnInput, syntaxHighlighting, syntaxTree } from "@codemirror/language";
import { autocompletion, closeBrackets, closeBracketsKeymap, completeAnyWord, completionKeymap } from "@codemirror/autocomplete";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { linter, lintKeymap } from "@codemirror/lint";
import { javascript } from "@codemirror/lang-javascript";
import { cpp } from "@codemirror/lang-cpp";
const basicSetup = [lineNumbers(), highlightActiveLineGutter(), highlightSpecialChars(), history(), foldGutter(),
  drawSelection(), dropCursor(), EditorState.allowMultipleSelections.of(true), indentOnInput(),
  syntaxHighlighting(defaultHighlightStyle, { fallback: true }), bracketMatching(), closeBrackets(), autocompletion(),
  rectangularSelection(), crosshairCursor(), highlightActiveLine(), highlightSelectionMatches(),
  keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...foldKeymap, ...completionKeymap, ...lintKeymap])];
const wholeDocument = linter((view) => {
  const found = [];
  syntaxTree(view.state).iterate({ enter: (n) => { if (n.type.isError) found.push({ from: n.from, to: Math.max(n.to, n.from + 1), severity: "error", message: "syntax error" }); } });
  for (let i = 1; i <= view.state.doc.lines; i++) {
    const line = view.state.doc.line(i);
    const blanks = /\s+$/.exec(line.text);
    if (blanks) found.push({ from: line.from + blanks.index, to: line.to, severity: "warning", message: "trailing blanks" });
  }
  return found.filter((d) => d.to <= view.state.doc.length);
});
window.startBare = (text, full, language, parent) => {
  const mode = language === "cpp" ? cpp() : javascript();
  const basics = [lineNumbers(), history(), drawSelection(), keymap.of([...defaultKeymap, ...historyKeymap])];
  const same = full
    ? [foldGutter(), highlightSpecialChars(), highlightActiveLine(), autocompletion(), closeBrackets(),
       syntaxHighlighting(defaultHighlightStyle), mode, bracketMatching(), highlightSelectionMatches()]
    : [];
  const stock = full === "stock" || full === "stock-at-key";
  const extensions = full === "language"
    ? [...basics, mode, syntaxHighlighting(defaultHighlightStyle)]
    : stock
    ? [basicSetup, mode, wholeDocument, EditorState.languageData.of(() => [{ autocomplete: completeAnyWord }]),
       full === "stock-at-key" ? autocompletion({ activateOnTypingDelay: 0 }) : []]
    : [...basics, ...same];
  const view = new EditorView({
    state: EditorState.create({ doc: text, extensions }),
    parent: parent ? document.querySelector(parent) : document.body,
  });
  view.focus();
};`,
  );
  const out = await build({
    root: new URL("../web/", import.meta.url).pathname,
    logLevel: "silent",
    configFile: false,
    build: {
      write: false,
      lib: { entry, formats: ["iife"], name: "bare" },
      minify: true,
      sourcemap: true,
    },
  });
  await rm(folder, { recursive: true, force: true });
  bareMap = out[0].output[0].map;
  // Named, so that a profile's frames of the bare page can be read through its source map.
  return `${out[0].output[0].code}\n//# sourceURL=bare.js`;
}

// A C file of small functions, `lines` lines long (5,000 by default, or BENCH_C_LINES).
const cFunction = (i) =>
  `static int function_${i}(int a, int b) {\n  int x = a + b * ${i};\n  if (x > 10) {\n    x -= 3;\n  }\n  return x; /* ${i} */\n}\n\n`;
export function cDocOf(lines) {
  const cLines = ["#include <stdio.h>", ""];
  for (let i = 0; cLines.length < lines - 5; i++)
    cLines.push(...cFunction(i).split("\n").slice(0, -1));
  cLines.push(
    "int main(void) {",
    '  printf("%d\\n", function_1(1, 2));',
    "  return 0;",
    "}",
    "",
  );
  return cLines.join("\n");
}
export const cDoc = cDocOf(Number(process.env.BENCH_C_LINES || 5_000));

// A compilation database for clangd: `file` (in `tree`) compiled by `compiler` with `flags`.
export async function writeCompileCommands(
  tree,
  file,
  compiler = "cc",
  flags = [],
) {
  const path = join(tree, file);
  await writeFile(
    join(tree, "compile_commands.json"),
    JSON.stringify([
      {
        directory: tree,
        file: path,
        arguments: [compiler, ...flags, "-c", path],
      },
    ]),
  );
}

// The keys that put the caret on a new line near the C file's end, where the typing benchmarks type.
const TO_TYPE = ["Control+End", "ArrowUp", "ArrowUp", "End", "Enter"];

// Opens `big.c` of the workbench's `tree` with clangd ready and puts the caret on a new line near its
// end, where the typing benchmarks type; answers the editor.
export async function openBigCToType(page, tree) {
  await writeCompileCommands(tree, "big.c");
  await goToFile(page, "big.c", { exact: true, timeoutMs: 60_000 });
  const cEditor = page.getByRole("textbox", { name: /^Editor for .*big\.c$/ });
  await cEditor.waitFor({ timeout: 60_000 });
  await clangdReady(page);
  await cEditor.click();
  for (const key of TO_TYPE) await page.keyboard.press(key);
  return cEditor;
}

// The workbench as the typing probes set it up in `work`: the C file open with clangd ready, the
// thread's agent up, the caret on its new line, and three seconds to settle; answers the page.
export async function typingWorkbench(context, server, work, id) {
  const { page, tree } = await editorWindowIn(context, server, work, {
    id,
    files: { "big.c": cDoc },
    timeoutMs: 60_000,
    agentPrompt: "> ",
  });
  await openBigCToType(page, tree);
  await new Promise((r) => setTimeout(r, 3000));
  return page;
}

// A new page of `context` with the bare editor over the C file (C++ mode, the editor's facilities, or
// with `stock` the stock page, `stock: "at-key"` the stock page with its completion asked at the
// keystroke), its caret where openBigCToType puts the workbench's; answers the page.
// With `box` ({ width, height, font }) the editor has that size and font, else it fills the window;
// `before(page)` runs once the editor is up, before the caret is placed.
export async function openBareToType(context, { box, before, stock } = {}) {
  const page = await context.newPage();
  await page.setContent(
    box
      ? `<!doctype html><body style='margin:0'><style>#host .cm-editor{height:100%} #host .cm-content{font:${box.font}}</style><div id='host' style='width:${box.width}px;height:${box.height}px'></div></body>`
      : "<!doctype html><body style='margin:0;height:100vh'></body>",
  );
  await page.addScriptTag({ content: await bareScript() });
  await page.evaluate(
    (a) => window.startBare(...a),
    [
      cDoc,
      stock === "at-key" ? "stock-at-key" : stock ? "stock" : true,
      "cpp",
      box ? "#host" : undefined,
    ],
  );
  await before?.(page);
  await page.click(".cm-content");
  for (const key of TO_TYPE) await page.keyboard.press(key);
  return page;
}
