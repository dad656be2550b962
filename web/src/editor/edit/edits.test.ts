// @vitest-environment happy-dom
import { javascript } from "@codemirror/lang-javascript";
import { codeFolding, foldEffect } from "@codemirror/language";
import { CompletionContext } from "@codemirror/autocomplete";
import { ChangeSet, EditorSelection, EditorState, Text, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  backendKinds,
  collectMatches,
  DEFAULT_FIND,
  kindRanges,
  SEARCH_CONTEXTS,
  setBackendKinds,
  textKindAt,
} from "../find/matches";
import { duplicate } from "./commands";
import { candidates, carriedNone, documentWords } from "./expandWord";
import { filePasteText } from "./filePaste";
import {
  addCaretsToLineEnds,
  codeBlock,
  deleteLine,
  listElements,
  matchBrace,
  moveElement,
  toggleBlockComment,
} from "./lines";
import { occurrenceMemory, selectAllOccurrences, selectNextOccurrence, unselectOccurrence } from "./occurrences";
import { continueLineComment, quoteOvertype, stepOverTypedCloser, typedPairs } from "./smartKeys";
import { closeBlockHead, codePart, completeByText, mendsOf } from "./statements";
import { unwrapChange, unwrapOptions, type TreeNode } from "./unwrap";
import { surroundChoices } from "../templates/expand";
import { parsedWhole } from "../parsedTesting";

// A view over `doc` with the caret where `|` stands (two bars: a selection between them).
// Each view made goes at the end of its test: a language's parse left running would fire after the
// file's window is gone.
const made: EditorView[] = [];
afterEach(() => made.splice(0).forEach((v) => v.destroy()));

function viewOf(marked: string, extensions: Extension = []): EditorView {
  const a = marked.indexOf("|");
  const b = marked.indexOf("|", a + 1);
  const doc = marked.replace(/\|/g, "");
  const selection = b < 0 ? EditorSelection.cursor(a) : EditorSelection.range(a, b - 1);
  const state = EditorState.create({
    doc,
    selection,
    extensions: [occurrenceMemory, EditorState.allowMultipleSelections.of(true), extensions],
  });
  const view = new EditorView({ state: parsedWhole(state) });
  made.push(view);
  return view;
}

// The text with `|` at every caret (and around every selection).
function shown(view: EditorView): string {
  const s = view.state;
  let out = s.doc.toString();
  const marks = s.selection.ranges.flatMap((r) => (r.empty ? [r.from] : [r.from, r.to])).sort((x, y) => y - x);
  for (const m of marks) out = `${out.slice(0, m)}|${out.slice(m)}`;
  return out;
}

describe("occurrences", () => {
  it("selects the word, then the next whole word, then wraps after a press that found nothing", () => {
    const v = viewOf("f|oo food foo");
    selectNextOccurrence(v);
    expect(shown(v)).toBe("|foo| food foo");
    selectNextOccurrence(v);
    expect(shown(v)).toBe("|foo| food |foo|");
    selectNextOccurrence(v);
    expect(v.state.selection.ranges.length).toBe(2);
    // From the top again: the first is already selected, nothing is added.
    selectNextOccurrence(v);
    expect(v.state.selection.ranges.length).toBe(2);
    unselectOccurrence(v);
    expect(shown(v)).toBe("|foo| food foo");
    unselectOccurrence(v);
    expect(shown(v)).toBe("foo| food foo");
  });

  it("selects all whole words, the one at the caret main", () => {
    const v = viewOf("foo food fo|o");
    selectAllOccurrences(v);
    expect(shown(v)).toBe("|foo| food |foo|");
    expect(v.state.selection.mainIndex).toBe(1);
    // A selection's text matches inside words too.
    const w = viewOf("|fo|o food");
    selectAllOccurrences(w);
    expect(w.state.selection.ranges.length).toBe(2);
  });
});

describe("lines and carets", () => {
  const cases: [string, (v: EditorView) => unknown, string][] = [
    ["one\nt|wo\nthree", deleteLine, "one\nt|hree"],
    ["one\ntwo\nth|ree", deleteLine, "one\ntw|o"],
    ["|a\nb|\nc", addCaretsToLineEnds, "a|\nb|\nc"],
    ["|a\nb\n|c", addCaretsToLineEnds, "a|\nb|\nc"],
    ["f(|a, (b), [c])", matchBrace, "f(|a, (b), [c])".replace("(|", "(").replace("])", "]|)")],
    ["f|(a)", matchBrace, "f(a)|"],
    ["g() { x; { y| } }", codeBlock(false, false), "g() { x; {| y } }"],
    ["g() { x; { y| } }", codeBlock(true, false), "g() { x; { y |} }"],
    ["g() { x;| { y } }", codeBlock(true, false), "g() { x; { y } |}"],
    ["f(fi|rst, [1, 2], 'a, b')", moveElement(1), "f([1, 2], fi|rst, 'a, b')"],
    ["f(first, [1, 2], 'a|, b')", moveElement(-1), "f(first, 'a|, b', [1, 2])"],
    ["const a = 1;|", (v) => toggleBlockComment(v, "javascript"), "/*|const a = 1;|*/"],
    ["/*const a| = 1;*/", (v) => toggleBlockComment(v, "javascript"), "|const a = 1;|"],
  ];
  it.each(cases)("%s", (marked, run, want) => {
    const v = viewOf(marked, javascript());
    run(v);
    expect(shown(v)).toBe(want);
  });

  it("splits a list by its top-level commas only", () => {
    expect(listElements(" a, f(b, c), 'd,e' ", 0).map((r) => " a, f(b, c), 'd,e' ".slice(r.from, r.to))).toEqual([
      "a",
      "f(b, c)",
      "'d,e'",
    ]);
  });
});

describe("Complete Current Statement", () => {
  const cases: [string, string, string][] = [
    ["c", "    int x = f(1)|", "    int x = f(1);\n    |"],
    // The test state's indentation unit is two spaces.
    ["c", "    if (x > 0)|", "    if (x > 0) {\n      |\n    }"],
    ["javascript", "let a = 1; // one|", "let a = 1; // one\n|"],
    ["javascript", "let a = 1 // on|e", "let a = 1; // one\n|"],
    ["python", "if x|", "if x:\n  |"],
    ["ruby", "def run|", "def run\n  |"],
  ];
  it.each(cases)("%s: %s", (language, marked, want) => {
    const v = viewOf(marked);
    completeByText(v, language);
    expect(shown(v)).toBe(want);
  });

  // An error on the head's line (0-based line 0) unless the case says none.
  const onHead = [{ range: { start: { line: 0, col: 0 }, end: { line: 0, col: 3 } } }];
  it.each([
    ["ruby", "def run|", onHead, "def run\n  |\nend"],
    ["ruby", "3.times do|", onHead, "3.times do\n  |\nend"],
    ["lua", "if ok|", onHead, "if ok then\n  |\nend"],
    ["lua", "for i = 1, 3|", onHead, "for i = 1, 3 do\n  |\nend"],
    ["lua", "local f = function(a)|", onHead, "local f = function(a)\n  |\nend"],
    ["elixir", "defmodule Shop|", [], "defmodule Shop do\n  |\nend"],
  ] as const)("closes the %s block head %s", (language, marked, errors, want) => {
    const v = viewOf(marked);
    const closed = closeBlockHead(v.state, errors, language)!;
    v.dispatch({ changes: closed.changes, selection: { anchor: closed.caret } });
    expect(shown(v)).toBe(want);
  });

  it.each([
    ["ruby", "def run|", []],
    ["ruby", "def run|\n  go\nend", onHead],
    ["ruby", "if a|\n  b\nelse\n  c\nend", onHead],
    ["ruby", "def run; end|", onHead],
    ["elixir", "if a, do: b|", []],
    ["python", "def run|", onHead],
  ] as const)("leaves %s %j to the other rules", (language, marked, errors) => {
    expect(closeBlockHead(viewOf(marked).state, errors, language)).toBeNull();
  });

  it("keeps a trailing comment out of the code", () => {
    expect(codePart('  x = "// no" // yes')).toEqual({ code: 'x = "// no"', comment: "// yes" });
    expect(codePart("// only")).toEqual({ code: "", comment: "// only" });
  });
});

describe("Cyclic Expand Word", () => {
  it("offers the earlier words nearest first, then the later ones, then the other editors'", () => {
    const text = "counter council count cou coupon";
    const at = text.indexOf("cou ") + 3;
    expect(candidates(text, at - 3, at, false, ["courage count"])).toEqual([
      "count",
      "council",
      "counter",
      "coupon",
      "courage",
    ]);
    expect(candidates(text, at - 3, at, true)).toEqual(["coupon", "count", "council", "counter"]);
  });
});

describe("word completion while a word is typed", () => {
  // Each step types at the end of the text or edits it elsewhere, then asks at the end.
  const steps: [string, string, string[] | null][] = [
    ["a prefix that some words start with", "alpha albert al", ["albert", "alpha"]],
    ["one that none does", "alpha albert alz", null],
    ["the same word typed on", "alpha albert alzz", null],
    ["a word that matches typed in front meanwhile", "alzzzz alpha albert alzz", ["alzzzz"]],
    ["the word typed on past what it found", "alzzzz alpha albert alzzzzq", null],
    ["one removed again", "alzzzz alpha albert alzzz", ["alzzzz"]],
  ];
  it("finds what a new reading of the text finds, at every step", () => {
    const { source } = documentWords(() => false);
    for (const [step, doc, words] of steps) {
      const state = EditorState.create({ doc });
      const answer = source(new CompletionContext(state, doc.length, false));
      expect(answer?.options.map((o) => o.label).sort() ?? null, step).toEqual(words);
    }
  });
});

describe("word completion in a long text", () => {
  it("lists the words around the caret while the whole text's words are read in idle slices", async () => {
    // A far word at the top, a near one at the end, 30,000 lines between.
    const filler = Array.from({ length: 30_000 }, (_, i) => `line ${i} of filler`);
    const doc = ["alfar", ...filler, "alnear", "al"].join("\n");
    const { source } = documentWords(() => false);
    const labels = () =>
      source(new CompletionContext(EditorState.create({ doc }), doc.length, false))?.options.map((o) => o.label) ??
      null;
    expect(labels()).toEqual(["alnear"]);
    await vi.waitFor(() => expect(labels()).toEqual(["alnear", "alfar"]), { timeout: 30_000, interval: 20 });
  });
});

describe("word completion while another writer changes the text", () => {
  // Each step is one view update: a change elsewhere, or a key typed at the caret (the text's end).
  type Step = [string, { from: number; to?: number; insert?: string } | string, string[] | null];
  const steps: Step[] = [
    ["a prefix that no word starts with", "z", null],
    ["a word without it written in front", { from: 0, insert: "beta " }, null],
    ["the same word typed on", "z", null],
    ["a line of other words written in the middle", { from: 5, insert: "gamma delta\n" }, null],
    ["a word that starts with it written in front", { from: 0, insert: "alzzq " }, ["alzzq"]],
    ["that word removed again", { from: 0, to: 6 }, null],
    ["two halves joined into one that starts with it", { from: 0, insert: "al zzzy " }, null],
    ["", { from: 2, to: 3 }, ["alzzzy"]],
    ["the word typed on past it", "zzz", null],
    ["a word that starts with it written after the caret", { from: -1, insert: " alzzzzzzq" }, ["alzzzzzzq"]],
  ];
  it("answers what a new reading of the text answers, at every step", () => {
    const { source, follow } = documentWords(() => false);
    const doc = "alpha albert\nal";
    const view = new EditorView({
      state: EditorState.create({ doc, extensions: follow, selection: EditorSelection.cursor(doc.length) }),
    });
    let caret = doc.length;
    const words = (state: EditorState, src = source) =>
      src(new CompletionContext(state, caret, false))
        ?.options.map((o) => o.label)
        .sort() ?? null;
    for (const [step, change, found] of steps) {
      if (typeof change === "string") {
        view.dispatch({ changes: { from: caret, insert: change }, selection: { anchor: caret + change.length } });
        caret += change.length;
      } else {
        const from = change.from < 0 ? view.state.doc.length : change.from;
        view.dispatch({ changes: { from, to: change.to, insert: change.insert } });
        caret = view.state.selection.main.head;
      }
      const fresh = EditorState.create({ doc: view.state.doc.toString() });
      const answer = words(view.state);
      expect(answer, step).toEqual(words(fresh, documentWords(() => false).source));
      if (step) expect(answer, step).toEqual(found);
    }
    view.destroy();
  });

  // The text "alpha albert al|z" (caret after the z), then one change: whether what the word found
  // still stands without reading the text again.
  const base = "alpha albert alz tail";
  const none = { doc: Text.of([base]), from: 13, pos: 16, prefix: "alz" };
  const cases: [string, { from: number; to?: number; insert?: string }, boolean][] = [
    ["another word in front", { from: 0, insert: "beta " }, true],
    ["word characters typed at the caret", { from: 16, insert: "zz" }, true],
    ["a space typed at the caret", { from: 16, insert: " " }, false],
    ["a key deleted in the word", { from: 15, to: 16 }, false],
    ["a letter written before the word", { from: 13, insert: "x" }, false],
    ["a word that starts with the prefix", { from: 0, insert: "alzq " }, false],
    ["the prefix alone", { from: 0, insert: "alz " }, true],
    ["letters that make the next word one", { from: 17, insert: "alz" }, false],
    ["a space taken out between two words", { from: 5, to: 6 }, true],
    ["a word outside the basic plane", { from: 0, insert: "alz\u{1D49C} " }, false],
  ];
  it.each(cases)("after %s", (_name, change, kept) => {
    const changes = ChangeSet.of(change, base.length);
    const carried = carriedNone(none, changes, changes.apply(none.doc));
    expect(carried !== null).toBe(kept);
    if (carried) expect(carried.doc.sliceString(carried.from, carried.pos).startsWith("alz")).toBe(true);
  });
});

describe("Unwrap/Remove", () => {
  const pos = (doc: Text, offset: number) => {
    const line = doc.lineAt(offset);
    return { line: line.number - 1, col: offset - line.from };
  };
  const node = (doc: Text, kind: string, from: number, to: number, field?: string): TreeNode => ({
    kind,
    range: { start: pos(doc, from), end: pos(doc, to) },
    field,
  });

  it("offers the else once inside an else branch, and puts its body in the whole statement's place", () => {
    const src = "fn f() {\n    if a {\n        x();\n    } else {\n        y();\n        z();\n    }\n}\n";
    const doc = Text.of(src.split("\n"));
    const ifFrom = src.indexOf("if a");
    const ifTo = src.lastIndexOf("    }") + 5;
    const elseBlock = src.indexOf("{", src.indexOf("else"));
    const chain = [
      node(doc, "expression_statement", src.indexOf("y()"), src.indexOf("y()") + 4),
      node(doc, "block", elseBlock, ifTo),
      node(doc, "else_clause", src.indexOf("else"), ifTo, "alternative"),
      node(doc, "if_expression", ifFrom, ifTo),
      node(doc, "block", src.indexOf("{"), src.length - 1, "body"),
      node(doc, "function_item", 0, src.length - 1),
    ];
    const options = unwrapOptions(doc, chain);
    expect(options.map((o) => o.label)).toEqual(["else"]);
    const change = unwrapChange(doc, options[0]);
    const after = doc.replace(change.from, change.to, Text.of(change.insert.split("\n"))).toString();
    expect(after).toBe("fn f() {\n    y();\n    z();\n}\n");
  });
});

describe("the search context", () => {
  it("keeps the matches that start in the kind of text asked for", () => {
    const doc = 'const x = "x"; // x\n/* x */ x;\n';
    const state = parsedWhole(EditorState.create({ doc, extensions: javascript() }));
    const count = (context: (typeof SEARCH_CONTEXTS)[number]) =>
      collectMatches(state, { ...DEFAULT_FIND, search: "x", context }, null).matches.length;
    expect(Object.fromEntries(SEARCH_CONTEXTS.map((c) => [c, count(c)]))).toEqual({
      any: 5,
      inComments: 2,
      inStringLiterals: 1,
      exceptComments: 3,
      exceptStringLiterals: 4,
      exceptCommentsAndStringLiterals: 2,
    });
  });

  it("takes the back end's colouring for a document without a CodeMirror language", () => {
    // x = "x" -- x, coloured as the back end answers: a string and a comment (by kind index).
    const doc = 'x = "x" -- x\nx\n';
    const answer = {
      kinds: ["variable", "string", "comment", "operator"],
      data: [0, 1, 0, 4, 7, 1, 8, 12, 2, 2, 3, 3],
    };
    const before = EditorState.create({ doc, extensions: backendKinds });
    const count = (s: EditorState, context: (typeof SEARCH_CONTEXTS)[number]) =>
      collectMatches(s, { ...DEFAULT_FIND, search: "x", context }, null).matches.length;
    // Until the colouring is read, everything counts as code.
    expect(count(before, "inComments")).toBe(0);
    const state = before.update({ effects: setBackendKinds.of(kindRanges(answer, doc.length)) }).state;
    expect(Object.fromEntries(SEARCH_CONTEXTS.map((c) => [c, count(state, c)]))).toEqual({
      any: 4,
      inComments: 1,
      inStringLiterals: 1,
      exceptComments: 3,
      exceptStringLiterals: 3,
      exceptCommentsAndStringLiterals: 2,
    });
    // The ranges follow an edit before them.
    const edited = state.update({ changes: { from: 0, insert: "  " } }).state;
    expect(count(edited, "inStringLiterals")).toBe(1);
    expect(textKindAt(edited, 7)).toBe("string");
  });
});

describe("Enter in a line comment", () => {
  const cases: [string, string][] = [
    ["// explain| this", "// explain\n// |this"],
    ["x = 1; // explain| this", "x = 1; // explain\n|// this"],
    ["  //  two|words", "  //  two\n  //  |words"],
  ];
  it.each(cases)("%s", (marked, want) => {
    const v = viewOf(marked, javascript());
    expect(continueLineComment(v, "javascript")).toBe(true);
    expect(shown(v)).toBe(want);
  });

  it("leaves Enter alone outside a comment and at its end", () => {
    for (const marked of ["let a| = 1; // c", "// at the end|", 'let s = "// no|t";'])
      expect(continueLineComment(viewOf(marked, javascript()), "javascript")).toBe(false);
  });
});

describe("Surround With", () => {
  it("offers region comments in the language's markers, casts and negations", () => {
    const ids = (language: string) => surroundChoices(language).map((c) => [c.key, c.body.split("\n")[0]]);
    expect(ids("python")).toContainEqual(["region", "#region $DESC$"]);
    expect(ids("typescript")).toEqual(
      expect.arrayContaining([
        ["region", "//region $DESC$"],
        ["notParens", "!($SELECTION$)$END$"],
        ["notExpr", "!$SELECTION$$END$"],
      ]),
    );
    expect(ids("java")).toContainEqual(["cast", "(($TYPE$) $SELECTION$)$END$"]);
    expect(ids("typescript").some(([key]) => key === "cast")).toBe(false);
  });
});

describe("Tab after a typed pair", () => {
  it("steps over the closing character the pair typed, and not over one already there", () => {
    const v = viewOf("f|", typedPairs);
    const type = (insert: string, caret: number) =>
      v.dispatch({
        changes: { from: v.state.selection.main.head, insert },
        selection: { anchor: v.state.selection.main.head + caret },
        userEvent: "input.type",
      });
    type("()", 1);
    type("a", 1);
    expect(stepOverTypedCloser(v)).toBe(true);
    expect(shown(v)).toBe("f(a)|");
    expect(stepOverTypedCloser(viewOf("f(a|)", typedPairs))).toBe(false);
  });
});

describe("folded blocks", () => {
  const folded = (marked: string, from: number, to: number) => {
    const v = viewOf(marked, codeFolding());
    v.dispatch({ effects: foldEffect.of({ from, to }) });
    return v;
  };
  it("Delete Line and Duplicate take the whole folded block the caret's line touches", () => {
    const src = "a|{\nb\nc}\nd";
    const v = folded(src, 2, 7);
    deleteLine(v);
    expect(v.state.doc.toString()).toBe("d");
    const w = folded(src, 2, 7);
    duplicate(w);
    expect(w.state.doc.toString()).toBe("a{\nb\nc}\na{\nb\nc}\nd");
    expect(w.state.doc.lineAt(w.state.selection.main.head).number).toBe(4);
  });
});

describe("typing a quote", () => {
  const typeQuote = (marked: string) => {
    const v = viewOf(marked, [javascript(), quoteOvertype]);
    const head = v.state.selection.main.head;
    const took = v.state.facet(EditorView.inputHandler).some((h) => h(v, head, head, '"', () => v.state.update({})));
    return { took, shown: shown(v) };
  };
  it("steps over the quote that closes a string, and only that one", () => {
    expect(typeQuote('let s = "ab|";')).toEqual({ took: true, shown: 'let s = "ab"|;' });
    expect(typeQuote('let s = |"ab";')).toEqual({ took: false, shown: 'let s = |"ab";' });
  });
});

describe("pasting copied files", () => {
  it("links each file from a Markdown document, lists paths elsewhere, and lets other text win", () => {
    const files = ["/w/app/img/a b.png", "/w/app/docs/c.md"];
    expect(filePasteText(files, "/w/app/docs/guide.md", true, "")).toBe("[](../img/a%20b.png)\n[](c.md)");
    expect(filePasteText(files, "/w/app/x.ts", false, "")).toBe(files.join("\n"));
    // The clipboard's text is the same list: the paths still; another text: that text.
    expect(filePasteText(files, "/w/app/docs/guide.md", true, "/w/app/img/a b.png\r\n/w/app/docs/c.md")).toBe(
      "[](../img/a%20b.png)\n[](c.md)",
    );
    expect(filePasteText(files, "/w/app/x.ts", false, "hello")).toBeNull();
    expect(filePasteText(files, "/w/app/x.ts", false, files.join("\n"))).toBeNull();
    expect(filePasteText([], "/w/app/x.ts", false, "")).toBeNull();
  });
});

describe("Complete Current Statement by the back end's errors", () => {
  const at = (line: number, col: number) => ({ range: { start: { line, col }, end: { line, col } }, missing: true });
  it("puts a missing semicolon at its place and the unclosed brackets' closers after the code", () => {
    const v = viewOf("    int x = g(h(1|");
    expect(mendsOf(v.state, [{ ...at(0, 17), expected: ")" }], "java")).toEqual([{ from: 17, insert: "))" }]);
    const w = viewOf("    x = 1|  // one");
    expect(mendsOf(w.state, [{ ...at(0, 9), expected: ";" }], "java")).toEqual([{ from: 9, insert: ";" }]);
    // Errors on another line mend nothing.
    expect(mendsOf(w.state, [{ ...at(3, 0), expected: ";" }], "java")).toEqual([]);
  });
});
