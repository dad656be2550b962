// @vitest-environment happy-dom
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { askedFrom, stillAsked } from "./asked";
import { activeEditor } from "./service";
import type { EditorContext } from "./service";

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  activeEditor.set(null);
});

// Focused only where the case is about the focus: happy-dom's selection events and a dispatched
// selection do not go together.
function editor(doc = "alpha beta\ngamma\n", focus = false): EditorView {
  const parent = document.createElement("div");
  document.body.append(parent);
  const view = new EditorView({ state: EditorState.create({ doc, selection: { anchor: 2 } }), parent });
  views.push(view);
  if (focus) view.focus();
  activeEditor.set({ view, ctx: {} as EditorContext });
  return view;
}

const escape = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));

describe("what a request was asked for", () => {
  const cases: [string, (v: EditorView) => void, boolean][] = [
    ["nothing happened", () => {}, true],
    ["a letter typed", (v) => v.dispatch({ changes: { from: 2, insert: "a" } }), false],
    ["the caret moved", (v) => v.dispatch({ selection: { anchor: 5 } }), false],
    ["a selection made", (v) => v.dispatch({ selection: { anchor: 2, head: 5 } }), false],
    ["Escape pressed", () => escape(), false],
    ["another key pressed", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Shift" })), true],
    ["a chord pressed", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "c", ctrlKey: true })), true],
    // Held by the editor for an edit under way, or by the group for a file still opening: the text
    // does not show them yet.
    ["a letter pressed, its key held", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" })), false],
    [
      "Backspace pressed, its key held",
      () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Backspace" })),
      false,
    ],
    ["Enter pressed, its key held", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" })), false],
    [
      "another editor focused",
      () => {
        editor("other\n", true);
      },
      false,
    ],
    ["the view closed", (v) => v.dom.remove(), false],
  ];

  function button(): HTMLButtonElement {
    const b = document.createElement("button");
    document.body.append(b);
    b.focus();
    return b;
  }

  it.each(cases)("after %s: still wanted is %s", (_, act, wanted) => {
    const view = editor();
    const asked = askedFrom(view);
    act(view);
    expect(stillAsked(asked)).toBe(wanted);
  });

  it("asked from the focused editor, the focus gone to a tool window drops it", () => {
    const view = editor(undefined, true);
    const asked = askedFrom(view);
    expect(stillAsked(asked)).toBe(true);
    button();
    expect(stillAsked(asked)).toBe(false);
  });

  it("asked by a click into an editor that was not the last focused, it holds until another is focused", () => {
    const other = editor("other\n", true);
    const view = editor();
    activeEditor.set({ view: other, ctx: {} as EditorContext });
    const asked = askedFrom(view);
    expect(stillAsked(asked)).toBe(true);
    activeEditor.set({ view, ctx: {} as EditorContext });
    expect(stillAsked(asked)).toBe(false);
  });

  it("asked from a menu (the focus elsewhere), it holds while the user stays in the editor", () => {
    const view = editor();
    button();
    const asked = askedFrom(view);
    view.focus();
    expect(stillAsked(asked)).toBe(true);
    escape();
    expect(stillAsked(asked)).toBe(false);
  });
});
