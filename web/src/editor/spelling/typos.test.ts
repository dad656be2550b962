import { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it, test } from "vitest";
import type { EditorContext } from "../service";
import { withWord } from "./dictionary";
import { setTypos, spellingChoices, typoAt, typoField, type TypoMark } from "./typos";

const ctx = (readOnly = false): EditorContext => ({
  doc: 1,
  path: "notes.md",
  root: "/r",
  threadId: "t1",
  language: "markdown",
  uiMode: null,
  readOnly,
  large: false,
  virtual: false,
  isDirty: () => false,
});

function withTypos(doc: string, marks: TypoMark[]): EditorState {
  const state = EditorState.create({ doc, extensions: [typoField] });
  return state.update({ effects: setTypos.of(marks) }).state;
}

describe("typos", () => {
  const wrod: TypoMark = { from: 2, to: 6, word: "wrod", context: "prose" };

  test("move with edits before them and go when their own text changes", () => {
    let state = withTypos("a wrod here", [wrod]);
    expect(typoAt(state, 4)?.word).toBe("wrod");
    expect(typoAt(state, 6)?.word).toBe("wrod");
    expect(typoAt(state, 8)).toBeNull();
    state = state.update({ changes: { from: 0, insert: "xx " } }).state;
    expect(typoAt(state, 6)).toMatchObject({ from: 5, to: 9 });
    state = state.update({ changes: { from: 6, to: 7, insert: "o" } }).state;
    expect(typoAt(state, 6)).toBeNull();
  });

  test("the text menu offers Change to… for a typo at the caret outside code and read-only text, and saving it anywhere", () => {
    const at = { x: 0, y: 0 };
    const view = (state: EditorState) => ({ state }) as unknown as EditorView;
    const labels = (state: EditorState, readOnly = false) =>
      spellingChoices(view(state), ctx(readOnly), at).map((i) => (i.kind === "item" ? i.label : ""));
    const saves = ["Save 'wrod' to the project dictionary", "Save 'wrod' to the application dictionary"];
    const prose = withTypos("a wrod here", [wrod]).update({ selection: { anchor: 3 } }).state;
    expect(labels(prose)).toEqual(["Change to…", ...saves]);
    expect(labels(prose, true)).toEqual(saves);
    const away = prose.update({ selection: { anchor: 9 } }).state;
    expect(spellingChoices(view(away), ctx(), at)).toEqual([]);
    const code = withTypos("a wrod here", [{ ...wrod, context: "code" }]).update({ selection: { anchor: 3 } }).state;
    expect(labels(code)).toEqual(saves);
  });
});

describe("saving a word to a dictionary", () => {
  it("stores it lower-cased, once, sorted", () => {
    expect(withWord(["zeta", "Alpha"], "Foo")).toEqual(["alpha", "foo", "zeta"]);
    expect(withWord(["foo"], "FOO")).toEqual(["foo"]);
    expect(withWord([3, "bar"], "Foo")).toEqual(["bar", "foo"]);
  });
});
