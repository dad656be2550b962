// @vitest-environment happy-dom
import { javascript } from "@codemirror/lang-javascript";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { copiedText, toggleComment } from "./commands";

const DOC = "const a = 1;\nlet b = 2;\n";
let view: EditorView | null = null;
afterEach(() => view?.destroy());

describe("Comment with Line Comment", () => {
  // The caret keeps its column on the line below (at most that line's length); at the line's end it
  // once landed past the old document's end.
  it.each([
    ["at the line start", 0, 15],
    ["inside the line", 5, 20],
    ["at the line end", 12, 25],
  ])("comments the line and moves down a line with the caret %s", (_, caret, after) => {
    view = new EditorView({
      state: EditorState.create({
        doc: DOC,
        extensions: [javascript({ typescript: true })],
        selection: EditorSelection.cursor(caret),
      }),
      parent: document.body,
    });
    expect(toggleComment(view, "typescript")).toBe(true);
    expect(view.state.doc.toString()).toBe("//const a = 1;\nlet b = 2;\n");
    expect(view.state.selection.main.head).toBe(after);
  });
});

describe("what a copy records", () => {
  const state = (selection: EditorSelection) =>
    EditorState.create({
      doc: "one\ntwo\nthree\n",
      selection,
      extensions: EditorState.allowMultipleSelections.of(true),
    });
  it.each([
    [
      "the selected texts joined",
      EditorSelection.create([EditorSelection.range(0, 2), EditorSelection.range(4, 7)]),
      "on\ntwo",
    ],
    ["the caret's line with a line break", EditorSelection.create([EditorSelection.cursor(5)]), "two\n"],
    [
      "each caret's line once",
      EditorSelection.create([EditorSelection.cursor(9), EditorSelection.cursor(1), EditorSelection.cursor(2)]),
      "one\nthree\n",
    ],
  ])("%s", (_, selection, want) => {
    expect(copiedText(state(selection))).toBe(want);
  });
});

describe("the carets after Comment with Line Comment", () => {
  const make = (doc: string, selection: EditorSelection) =>
    new EditorView({
      state: EditorState.create({
        doc,
        selection,
        extensions: [javascript({ typescript: true }), EditorState.allowMultipleSelections.of(true)],
      }),
      parent: document.body,
    });
  const heads = (v: EditorView) => v.state.selection.ranges.map((r) => [r.anchor, r.head]);

  it("moves every caret of a non-blank line down a line", () => {
    view = make("a\nb\nc\n", EditorSelection.create([EditorSelection.cursor(0), EditorSelection.cursor(2)]));
    toggleComment(view, "typescript");
    expect(view.state.doc.toString()).toBe("//a\n//b\nc\n");
    expect(heads(view)).toEqual([
      [4, 4],
      [8, 8],
    ]);
  });

  it("puts a caret of a blank line behind its token, and down when asked again at once", () => {
    view = make("a\n\nb\n", EditorSelection.create([EditorSelection.cursor(2)]));
    toggleComment(view, "typescript");
    expect(view.state.doc.toString()).toBe("a\n//\nb\n");
    expect(heads(view)).toEqual([[4, 4]]);
    toggleComment(view, "typescript");
    // Down a line at the same column, as far as the line below reaches.
    expect(view.state.doc.toString()).toBe("a\n\nb\n");
    expect(heads(view)).toEqual([[4, 4]]);
  });

  it("comments every group when one of them is not commented yet, and uncomments them together", () => {
    view = make("//a\nx\nb\n", EditorSelection.create([EditorSelection.cursor(1), EditorSelection.cursor(7)]));
    toggleComment(view, "typescript");
    expect(view.state.doc.toString()).toBe("////a\nx\n//b\n");
    view.dispatch({ selection: EditorSelection.create([EditorSelection.cursor(1), EditorSelection.cursor(9)]) });
    toggleComment(view, "typescript");
    expect(view.state.doc.toString()).toBe("//a\nx\nb\n");
  });

  it("keeps a selection of whole lines from the start of its first line", () => {
    view = make("one\ntwo\nend\n", EditorSelection.create([EditorSelection.range(0, 8)]));
    toggleComment(view, "typescript");
    expect(view.state.doc.toString()).toBe("//one\n//two\nend\n");
    expect(heads(view)).toEqual([[0, 12]]);
  });
});
