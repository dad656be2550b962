// @vitest-environment happy-dom
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { refuseOnSelection } from "./refusal";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function editor(selection: EditorSelection) {
  view = new EditorView({
    state: EditorState.create({
      doc: "sum_ = sum_ + value\n",
      selection,
      extensions: EditorState.allowMultipleSelections.of(true),
    }),
    parent: document.body,
  });
  return view;
}

const ranges = (v: EditorView) => v.state.selection.ranges.map((r) => [r.anchor, r.head]);

describe("a refactoring refused on a selection", () => {
  it("leaves a caret at the selection's end, so the next key replaces nothing", () => {
    const v = editor(EditorSelection.create([EditorSelection.range(7, 19)]));
    refuseOnSelection(v, "Extract Method cannot be done here: no", v.state.selection);
    expect(ranges(v)).toEqual([[19, 19]]);
  });

  it("a backward selection too, and every range of several", () => {
    const v = editor(EditorSelection.create([EditorSelection.range(4, 0), EditorSelection.range(7, 11)], 1));
    refuseOnSelection(v, "no", v.state.selection);
    expect(ranges(v)).toEqual([
      [4, 4],
      [11, 11],
    ]);
    expect(v.state.selection.mainIndex).toBe(1);
  });

  it("keeps a selection the user made while it was asked", () => {
    const v = editor(EditorSelection.create([EditorSelection.range(7, 19)]));
    const asked = v.state.selection;
    v.dispatch({ selection: { anchor: 0, head: 4 } });
    refuseOnSelection(v, "no", asked);
    expect(ranges(v)).toEqual([[0, 4]]);
  });

  it("leaves a caret where it is", () => {
    const v = editor(EditorSelection.create([EditorSelection.cursor(3)]));
    refuseOnSelection(v, "no", v.state.selection);
    expect(ranges(v)).toEqual([[3, 3]]);
  });
});
