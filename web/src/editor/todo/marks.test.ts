// @vitest-environment happy-dom
import { cpp } from "@codemirror/lang-cpp";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, test } from "vitest";
import { parsedWhole } from "../parsedTesting";
import { todoMarks } from "./marks";

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

function viewOf(doc: string, marks = todoMarks()) {
  const state = parsedWhole(EditorState.create({ doc, extensions: [cpp(), marks] }));
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return view;
}

// The plugin's own update at each edit, as the view would call it while the viewport stays (the view
// here has no layout, so its own updates would move the viewport at every edit): the whole text in view.
function typeInto(
  view: EditorView,
  marks: ReturnType<typeof todoMarks>,
  edits: { from: number; to?: number; insert?: string }[],
  viewportChanged = false,
): { doc: string; marks: string[] } {
  const plugin = view.plugin(marks as never as Parameters<EditorView["plugin"]>[0]) as unknown as {
    update(u: unknown): void;
    decorations: import("@codemirror/view").DecorationSet;
  };
  let state = view.state;
  for (const change of edits) {
    const tr = state.update({ changes: change });
    const next = parsedWhole(tr.state);
    const visibleRanges = [{ from: 0, to: next.doc.length }];
    plugin.update({
      state: next,
      startState: state,
      changes: tr.changes,
      docChanged: !tr.changes.empty,
      viewportChanged,
      view: { state: next, visibleRanges },
    });
    state = next;
  }
  const out: string[] = [];
  for (let c = plugin.decorations.iter(); c.value; c.next()) out.push(`${c.from}-${c.to} ${c.value.spec.class}`);
  return { doc: state.doc.toString(), marks: out };
}

const plain = ["int a = 1;", "int b = 2;", "", "int f(void) { return a + b; }", "int c = 3;"].join("\n");

describe("TODO marks while typing", () => {
  // Each run of edits, typed one by one into a view and ending in what a view opened on the edited
  // text would show: typing where nothing could be a note reads the typed lines alone.
  const cases: [string, string, { from: number; to?: number; insert?: string }[]][] = [
    ["letters typed where no line holds a note", plain, [..."kkkk"].map((k, i) => ({ from: 22 + i, insert: k }))],
    ["a note typed in a comment", plain, [..."// TODO here"].map((k, i) => ({ from: 22 + i, insert: k }))],
    ["a word typed outside a comment", plain, [..."TODO"].map((k, i) => ({ from: 22 + i, insert: k }))],
    [
      "a comment opened above a word that could be a note",
      "int a;\nint TODO;\nint b;",
      [
        { from: 0, insert: "/" },
        { from: 1, insert: "*" },
      ],
    ],
    [
      "a note's comment taken away",
      "int a; // FIXME soon\nint b;",
      [
        { from: 7, to: 8 },
        { from: 7, to: 8 },
      ],
    ],
    ["lines joined into a note", "// TO\nDO later\nint a;", [{ from: 5, to: 6 }]],
    [
      "a line broken and typed on",
      plain,
      [
        { from: 10, insert: "\n" },
        { from: 11, insert: "// XXX" },
      ],
    ],
  ];
  test.each(cases)("%s", (_name, doc, edits) => {
    const marks = todoMarks();
    const typed = typeInto(viewOf(doc, marks), marks, edits);
    // The same text read whole, as for a new viewport.
    const fresh = todoMarks();
    expect(typed.marks).toEqual(typeInto(viewOf(typed.doc, fresh), fresh, [{ from: 0 }], true).marks);
  });

  test("a note typed in a comment is marked, a word outside one is not", () => {
    const marks = todoMarks();
    const typed = typeInto(
      viewOf(plain, marks),
      marks,
      [..."// TODO here"].map((k, i) => ({ from: 22 + i, insert: k })),
    );
    expect(typed.marks).toEqual(["25-34 cm-tk-todo cm-tk-todo-todo"]);
    const other = todoMarks();
    expect(typeInto(viewOf(plain, other), other, [{ from: 22, insert: "TODO" }]).marks).toEqual([]);
  });
});
