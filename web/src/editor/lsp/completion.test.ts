import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import type { CompletionItem } from "./api";
import { acceptance, caseFilter, importSource, lspSnippet, toCompletions, typeText } from "./completion";
import { DEFAULT_FEATURES } from "./features";

const F = DEFAULT_FEATURES.completion;
const VARS = {
  fileName: "main.go",
  filePath: "/w/main.go",
  directory: "/w",
  lineText: "",
  lineNumber: 3,
  selected: "",
};
const at = (line: number, character: number) => ({ line, character });

// What accepting `item` makes of `text`, the list's word from..to (| marks the caret after).
function accepted(text: string, item: CompletionItem, from: number, to: number, f = F, replace = false): string {
  const state = EditorState.create({ doc: text });
  const a = acceptance(item, state, from, to, f, replace);
  const insert = a.insert + (a.parens ? "()" : "");
  const changes = state.changes([...a.extra, { from: a.from, to: a.to, insert }]);
  const end = changes.mapPos(a.to, 1) - (a.parens === "inside" ? 1 : 0);
  const out = changes.apply(state.doc).toString();
  return `${out.slice(0, end)}|${out.slice(end)}`;
}

describe("accepting a completion", () => {
  it.each<[string, string, CompletionItem, number, number, string]>([
    [
      "the text edit's range is replaced and the import goes in beside it",
      "package main\n\nfunc f() { strings.ToU }\n",
      {
        label: "ToUpper",
        kind: 3,
        detail: "func(s string) string",
        textEdit: { range: { start: at(2, 19), end: at(2, 22) }, newText: "ToUpper" },
        additionalTextEdits: [{ range: { start: at(0, 12), end: at(0, 12) }, newText: '\n\nimport "strings"' }],
      },
      33,
      36,
      'package main\n\nimport "strings"\n\nfunc f() { strings.ToUpper(|) }\n',
    ],
    [
      "a range that starts before the typed word (a member after `->`) is replaced whole",
      "p->si",
      {
        label: "size",
        kind: 2,
        detail: "()",
        textEdit: { range: { start: at(0, 1), end: at(0, 5) }, newText: ".size" },
      },
      3,
      5,
      "p.size()|",
    ],
    [
      "an empty parameter list puts the caret after the parentheses",
      "x.si",
      { label: "size", kind: 2, detail: "()" },
      2,
      4,
      "x.size()|",
    ],
    ["no parentheses on an import line", "import si", { label: "size", kind: 3, detail: "()" }, 7, 9, "import size|"],
    ["no parentheses before an opening one", "si(1)", { label: "size", kind: 3, detail: "(n)" }, 0, 2, "size|(1)"],
    ["a variable gets none", "va", { label: "value", kind: 6 }, 0, 2, "value|"],
  ])("%s", (_what, text, item, from, to, want) => {
    expect(accepted(text, item, from, to)).toBe(want);
  });

  it("replaces the word after the caret in replace mode (Tab) only", () => {
    const item: CompletionItem = { label: "counter", kind: 6 };
    expect(accepted("count", item, 0, 3)).toBe("counter|nt");
    expect(accepted("count", item, 0, 3, F, true)).toBe("counter|");
  });

  it("leaves parentheses out when the setting is off", () => {
    expect(accepted("x.si", { label: "size", kind: 2, detail: "()" }, 2, 4, { ...F, insertParentheses: false })).toBe(
      "x.size|",
    );
  });
});

describe("snippets", () => {
  it.each([
    ["f(${1:a}, $2)$0", "f(${1:a}, ${2:})${0}"],
    ["${1|one,two|} end", "${1:one} end"],
    ["${1:outer ${2:inner}}", "${1:outer inner}"],
    ["$TM_FILENAME_BASE: ${UNKNOWN:dflt}", "main: dflt"],
    ["a \\$1 {b}", "a $1 \\{b\\}"],
  ])("%j becomes %j", (source, want) => {
    expect(lspSnippet(source, VARS)).toBe(want);
  });
});

describe("the list's options", () => {
  it.each([
    [[{ range: { start: at(0, 0), end: at(0, 0) }, newText: "from os.path import join\n" }], "os.path"],
    [[{ range: { start: at(0, 0), end: at(0, 0) }, newText: "import java.util.List;\n" }], "java.util"],
    [[{ range: { start: at(0, 0), end: at(0, 0) }, newText: "use std::collections::HashMap;\n" }], "std::collections"],
    [[{ range: { start: at(0, 0), end: at(0, 0) }, newText: 'import { join } from "node:path";\n' }], "node:path"],
  ])("names the source of the import %j", (edits, want) => {
    expect(importSource(edits)).toBe(want);
  });

  it("shows the import's source after the detail, or alone for a bare auto import", () => {
    const edit = [{ range: { start: at(0, 0), end: at(0, 0) }, newText: 'import { join } from "node:path";\n' }];
    expect(typeText({ label: "join", detail: "function  join()", additionalTextEdits: edit })).toBe(
      "function join() (node:path)",
    );
    expect(typeText({ label: "join", detail: "Auto-import", additionalTextEdits: edit })).toBe("node:path");
  });

  it("filters by case: the first letter, or the whole typed text in its case", () => {
    const options = toCompletions([{ label: "String" }, { label: "size" }, { label: "sIze" }]);
    const labels = (typed: string, f = F) =>
      caseFilter(options, typed, f)
        .map((o) => o.label)
        .sort();
    expect(labels("s")).toEqual(["sIze", "size"]);
    expect(labels("sI", { ...F, caseSensitivity: "all" })).toEqual(["sIze"]);
    expect(labels("s", { ...F, matchCase: false })).toEqual(["String", "sIze", "size"]);
  });

  it("matches on the filter text when it says more than the label, showing the label", () => {
    const [o] = toCompletions([{ label: "push", filterText: "append" }]);
    expect([o.label, o.displayLabel]).toEqual(["append", "push"]);
    const [p] = toCompletions([{ label: "push", filterText: "push()" }]);
    expect([p.label, p.displayLabel]).toEqual(["push", undefined]);
  });
});
