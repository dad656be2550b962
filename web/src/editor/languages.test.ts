import { javascript } from "@codemirror/lang-javascript";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import { withoutModeCompletion } from "./languages";

describe("modes in long documents", () => {
  test("keep their syntax tree and leave out their own completion sources", () => {
    const doc = "const alpha = 1;\nal";
    const full = EditorState.create({ doc, extensions: javascript() });
    const light = EditorState.create({ doc, extensions: withoutModeCompletion(javascript()) });
    expect(full.languageDataAt("autocomplete", doc.length).length).toBeGreaterThan(0);
    expect(light.languageDataAt("autocomplete", doc.length)).toEqual([]);
    // Parsed to the end: a state's first parse has a time budget a loaded machine can run out of.
    const tree = (state: EditorState) => ensureSyntaxTree(state, doc.length, 10_000)?.toString();
    expect(tree(light)).toBe(tree(full));
    expect(light.languageDataAt("commentTokens", 0)).toEqual(full.languageDataAt("commentTokens", 0));
  });
});
