// @vitest-environment happy-dom
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, test } from "vitest";
import { hunksOf, markersWithBase, relativeTo, stepChange } from "./markers";

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function viewOf(base: string, doc: string): EditorView {
  const view = new EditorView({
    state: EditorState.create({ doc, extensions: markersWithBase(base) }),
    parent: document.body,
  });
  views.push(view);
  return view;
}

const kinds = (view: EditorView) => hunksOf(view.state).map((h) => `${h.kind}@${h.fromB}`);

describe("change markers", () => {
  test("follow every edit of the document", () => {
    const view = viewOf("a\nb\nc\nd\ne\n", "a\nb\nc\nd\ne\n");
    expect(kinds(view)).toEqual([]);
    view.dispatch({ changes: { from: 2, to: 3, insert: "B" } });
    expect(kinds(view)).toEqual(["modified@1"]);
    view.dispatch({ changes: { from: view.state.doc.line(4).from, to: view.state.doc.line(5).from } });
    expect(kinds(view)).toEqual(["modified@1", "deleted@3"]);
    view.dispatch({ changes: { from: view.state.doc.length, insert: "f\n" } });
    expect(kinds(view)).toEqual(["modified@1", "deleted@3", "added@4"]);
  });

  test("Next and Previous Change move the caret from hunk to hunk and wrap around", () => {
    const view = viewOf("1\n2\n3\n4\n5\n6\n7\n", "1\nX\n3\n4\n5\nY\n7\n");
    const line = () => view.state.doc.lineAt(view.state.selection.main.head).number;
    expect(stepChange(view, true)).toBe(true);
    expect(line()).toBe(2);
    stepChange(view, true);
    expect(line()).toBe(6);
    stepChange(view, true);
    expect(line()).toBe(2);
    stepChange(view, false);
    expect(line()).toBe(6);
    expect(stepChange(viewOf("same\n", "same\n"), true)).toBe(false);
  });

  test("a path is read relative to its root only inside it", () => {
    expect(relativeTo("/w/app/", "/w/app/src/a.ts")).toBe("src/a.ts");
    expect(relativeTo("/w/app", "/w/application/a.ts")).toBeNull();
  });
});
