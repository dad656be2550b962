import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { nextWord, suggestions } from "./inline";

describe("inline completion", () => {
  const state = EditorState.create({ doc: "const total = su" });
  const at = (character: number) => ({ line: 0, character });

  it("keeps what adds to the typed text within an item's range, once each", () => {
    const list = suggestions(state, 16, [
      { insertText: "sum(values);", range: { start: at(14), end: at(16) } },
      { insertText: "m(values);" },
      { insertText: "su", range: { start: at(14), end: at(16) } },
      { insertText: "max(values);", range: { start: at(14), end: at(16) } },
      { insertText: { kind: "snippet", value: "sum(${1:xs})" }, range: { start: at(14), end: at(16) } },
    ]);
    expect(list.map((s) => s.rest)).toEqual(["m(values);", "m(xs)"]);
    expect([list[0].from, list[0].to]).toEqual([14, 16]);
  });

  it("takes the next word: spaces first, then word characters or other marks", () => {
    expect(nextWord("  foo(bar)")).toBe("  foo");
    expect(nextWord("(bar)")).toBe("(");
    expect(nextWord("")).toBe("");
  });
});
