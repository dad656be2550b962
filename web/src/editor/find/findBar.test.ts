// @vitest-environment happy-dom
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_FIND, MATCH_CAP } from "./matches";
import { findExtension, findNext, findOptions, findPrevious, openFind } from "./findBar";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  findOptions.set(DEFAULT_FIND);
});

// 12,000 words "ab" on lines of their own: more matches than the list holds.
const WORDS = 12_000;
const doc = "ab\n".repeat(WORDS);
const startOf = (n: number) => 3 * n;

describe("Next and Previous past the match list's cap", () => {
  it.each([
    ["with the bar closed", false],
    ["with the bar open over a capped list", true],
  ])("go on to the matches beyond it %s, and wrap round", (_, open) => {
    view = new EditorView({
      state: EditorState.create({
        doc,
        selection: EditorSelection.cursor(startOf(MATCH_CAP + 5)),
        extensions: findExtension(),
      }),
      parent: document.body,
    });
    findOptions.set({ ...DEFAULT_FIND, search: "ab" });
    if (open) openFind(view, false);
    expect(findNext(view)).toBe(true);
    expect(view.state.selection.main.from).toBe(startOf(MATCH_CAP + 5));
    expect(findNext(view)).toBe(true);
    expect(view.state.selection.main.from).toBe(startOf(MATCH_CAP + 6));
    view.dispatch({ selection: EditorSelection.cursor(startOf(WORDS - 1) + 2) });
    expect(findNext(view)).toBe(true);
    expect(view.state.selection.main.from).toBe(0);
    expect(findPrevious(view)).toBe(true);
    expect(view.state.selection.main.from).toBe(startOf(WORDS - 1));
  });
});
