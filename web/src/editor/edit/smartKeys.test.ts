// @vitest-environment happy-dom
import { javascript } from "@codemirror/lang-javascript";
import { python } from "@codemirror/lang-python";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import {
  defineLanguageFacet,
  forceParsing,
  indentUnit,
  Language,
  LanguageSupport,
  syntaxTreeAvailable,
} from "@codemirror/language";
import { javascriptLanguage } from "@codemirror/lang-javascript";
import { Parser, type Input, type PartialParse, type TreeFragment } from "@lezer/common";
import { smartBackspace, smartTab } from "./smartKeys";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

// `|` marks the caret before and after.
function press(doc: string, language = "typescript") {
  const caret = doc.indexOf("|");
  view = new EditorView({
    state: EditorState.create({
      doc: doc.replace("|", ""),
      extensions: [language === "python" ? python() : javascript({ typescript: true })],
      selection: EditorSelection.cursor(caret),
    }),
    parent: document.body,
  });
  // The first parse stops at a time budget, which a loaded machine can spend before the caret.
  forceParsing(view, view.state.doc.length, 10_000);
  const took = smartBackspace(view, language);
  const text = view.state.doc.toString();
  const head = view.state.selection.main.head;
  return { took, result: `${text.slice(0, head)}|${text.slice(head)}` };
}

describe("Smart Backspace", () => {
  it.each([
    ["a deeper line to the computed indentation", "if (a) {\n        |b();\n}\n", "if (a) {\n  |b();\n}\n"],
    ["a properly indented line to the line above", "f();\n|g();\n", "f(); |g();\n"],
    ["a line after an opening bracket without a space", "call(\n  |arg);\n", "call(|arg);\n"],
    ["a closing bracket to its opener's line", "if (a) {\n|}\n", "if (a) {|}\n"],
    ["an empty line to the end of the text above", "f();   \n|\ng();\n", "f();|\ng();\n"],
    ["a blank line above into the computed indentation", "if (a) {\n\n  |b();\n}\n", "if (a) {\n  |b();\n}\n"],
    ["the indentation of the first line", "    |a();\n", "|a();\n"],
  ])("takes %s", (_, before, after) => {
    expect(press(before)).toEqual({ took: true, result: after });
  });

  it.each([
    ["text before the caret", "f();\n  g|();\n"],
    ["the document's start", "|a();\n"],
  ])("leaves the plain key with %s", (_, doc) => {
    expect(press(doc).took).toBe(false);
  });

  it("leaves Python alone, whose indentation is its structure", () => {
    expect(press("if a:\n    |b()\n", "python").took).toBe(false);
  });
});

// Backspace just after a large file opens, before the parse has reached the caret's line.
describe("Smart Backspace before the parse", () => {
  // JavaScript's parser, counting its steps.
  let steps = 0;
  class Counted extends Parser {
    createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]) {
      const inner: PartialParse = javascriptLanguage.parser.startParse(input, fragments, ranges);
      return {
        advance: () => (steps++, inner.advance()),
        get parsedPos() {
          return inner.parsedPos;
        },
        get stoppedAt() {
          return inner.stoppedAt;
        },
        stopAt: (pos: number) => inner.stopAt(pos),
      };
    }
  }
  const counted = new LanguageSupport(new Language(defineLanguageFacet(), new Counted(), [], "javascript"));
  // Far more text than a key's few milliseconds parse, the caret on its last lines.
  const head = Array.from({ length: 10_000 }, (_, i) => `const v${i} = [${i}, "${i}"].map((n) => ({ n }));`).join("\n");
  function opened(tail: string) {
    let changes = () => {};
    const changed = new Promise<void>((done) => (changes = done));
    view = new EditorView({
      state: EditorState.create({
        doc: `${head}\n${tail.replace("|", "")}`,
        extensions: [counted, EditorView.updateListener.of((u) => u.docChanged && changes())],
        selection: EditorSelection.cursor(head.length + 1 + tail.indexOf("|")),
      }),
      parent: document.body,
    });
    return { view, changed };
  }
  const tailOf = (v: EditorView) => v.state.doc.sliceString(head.length + 1);

  it("leaves a key after text to the plain key without parsing", () => {
    const { view } = opened("f();\n  gx|;\n");
    expect(syntaxTreeAvailable(view.state)).toBe(false);
    steps = 0;
    expect(smartBackspace(view, "javascript")).toBe(false);
    expect(steps).toBe(0);
  });

  it("unindents once the parse, in slices after the key, reaches the line", async () => {
    const { view, changed } = opened("if (a) {\n        |b();\n}\n");
    expect(smartBackspace(view, "javascript")).toBe(true);
    expect(tailOf(view)).toBe("if (a) {\n        b();\n}\n");
    await changed;
    expect(tailOf(view)).toBe("if (a) {\n  b();\n}\n");
  });
});

describe("Tab", () => {
  // `|` marks carets, `[` and `]` a selection.
  function tab(doc: string, unit = "  ") {
    const a = doc.indexOf("[");
    const selection =
      a >= 0 ? EditorSelection.range(a, doc.indexOf("]") - 1) : EditorSelection.cursor(doc.indexOf("|"));
    view = new EditorView({
      state: EditorState.create({
        doc: doc.replace(/[[\]|]/g, ""),
        extensions: [javascript(), indentUnit.of(unit)],
        selection,
      }),
      parent: document.body,
    });
    expect(smartTab(view)).toBe(true);
    return view.state.doc.toString();
  }

  it.each([
    ["spaces to the next stop inside a line", "ab|c", "  ", "ab  c"],
    ["a whole unit at a stop", "ab|cd", "  ", "ab  cd"],
    ["a tab with a tab unit", "a|b", "\t", "a\tb"],
    ["the lines of a selection indented", "[one\ntwo]\n", "  ", "  one\n  two\n"],
    ["a blank selection replaced up to the stop", "a[  ]b", "    ", "a   b"],
  ])("gives %s", (_, doc, unit, want) => {
    expect(tab(doc, unit)).toBe(want);
  });
});
