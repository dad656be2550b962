import { cpp } from "@codemirror/lang-cpp";
import { parsedWhole } from "./parsedTesting";
import { EditorState, type ChangeSet } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import { bracketDepths, bracketMarks, markedDepths, moveMarks } from "./visual";

// The colours counted over `before`, moved over an edit.
const moved = (before: EditorState, changes: ChangeSet) =>
  markedDepths(moveMarks(bracketMarks(bracketDepths(before)), changes));

const stateOf = (doc: string) => {
  return parsedWhole(EditorState.create({ doc, extensions: [cpp()] }));
};

describe("bracket colours over an edit", () => {
  const doc = "int f(int a) { return (a + 1); }";
  // Each edit, and what the moved colours must equal: the count over the edited text itself.
  const cases: [string, { from: number; to?: number; insert?: string }][] = [
    ["text typed inside a pair", { from: 23, insert: "b + " }],
    ["text typed before every bracket", { from: 0, insert: "static " }],
    ["text typed right after a closer", { from: 29, insert: " " }],
    ["text removed between brackets", { from: 21, to: 22 }],
  ];
  test.each(cases)("%s: the colours moved equal a new count", (_name, change) => {
    const before = stateOf(doc);
    const tr = before.update({ changes: change });
    expect(moved(before, tr.changes)).toEqual(bracketDepths(stateOf(tr.state.doc.toString())));
  });

  // Its partner keeps its colour until the next count.
  test.each([
    ["removed", { from: 22, to: 23 }, [5, 11, 13, 27, 30]],
    ["replaced", { from: 22, to: 23, insert: "[" }, [5, 11, 13, 28, 31]],
  ])("a bracket %s loses its colour at once, the others move", (_name, change, kept) => {
    const before = stateOf(doc);
    const tr = before.update({ changes: change });
    expect(moved(before, tr.changes).map((d) => d.pos)).toEqual(kept);
  });
});
