import { describe, expect, it } from "vitest";
import { EditorState, Text } from "@codemirror/state";
import { typedOn } from "./typedOn";

describe("a text with a word typed on at the caret", () => {
  // A large text, so the edits below share most of its tree with it.
  const lines = Array.from({ length: 3000 }, (_, i) => `line ${i} of the text`);
  lines[1500] = "  al";
  const before = Text.of(lines);
  const caret = before.line(1501).to;
  const edit = (from: number, to: number, insert: string) => before.replace(from, to, Text.of(insert.split("\n")));
  const cases: [string, Text, number, boolean][] = [
    ["the same text", before, caret, true],
    ["letters typed at the caret", edit(caret, caret, "pha_2"), caret + 5, true],
    ["the same text built anew", Text.of(lines), caret, true],
    ["a space typed", edit(caret, caret, "a b"), caret + 3, false],
    ["a line break typed", edit(caret, caret, "a\nb"), caret + 3, false],
    ["a letter taken away", edit(caret - 1, caret, ""), caret - 1, false],
    ["the caret's letters replaced", edit(caret - 2, caret, "be"), caret, false],
    ["an edit elsewhere beside the typing", edit(caret, caret, "p").replace(10, 11, Text.of(["X"])), caret + 1, false],
    ["an edit elsewhere of the same length", edit(5, 6, "Y"), caret, false],
    ["typed, the caret elsewhere", edit(caret, caret, "pha"), caret + 2, false],
  ];
  it.each(cases)("%s", (_name, now, pos, expected) => {
    expect(typedOn(before, caret, now, pos)).toBe(expected);
  });

  it("holds across the transactions of an editor", () => {
    let state = EditorState.create({ doc: before, selection: { anchor: caret } });
    for (const letter of "pha") state = state.update(state.replaceSelection(letter)).state;
    expect(typedOn(before, caret, state.doc, state.selection.main.head)).toBe(true);
  });
});
