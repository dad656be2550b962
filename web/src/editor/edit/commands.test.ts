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
