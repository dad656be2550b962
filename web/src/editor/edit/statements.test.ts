// @vitest-environment happy-dom
import { cpp } from "@codemirror/lang-cpp";
import { indentUnit, StreamLanguage } from "@codemirror/language";
import { c } from "@codemirror/legacy-modes/mode/clike";
import { Compartment, EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { modeOnItsWay } from "../languages";
import type { EditorContext } from "../service";
import { heldKeys } from "./heldKeys";
import { completeStatement, modeComing } from "./statements";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

const ctx: EditorContext = {
  doc: 7,
  path: "/work/main.c",
  root: "/work",
  threadId: "t",
  language: "c",
  uiMode: null,
  readOnly: false,
  large: false,
  virtual: false,
  isDirty: () => false,
};

// A C editor opened while its mode still loads: `arrive` puts the mode in, as the editor does once
// the mode's code has come.
function openedBeforeItsMode(doc: string, caret: number) {
  const language = new Compartment();
  let arrived!: () => void;
  const coming = new Promise<void>((done) => (arrived = done));
  const v = new EditorView({
    state: EditorState.create({
      doc,
      selection: EditorSelection.cursor(caret),
      extensions: [heldKeys, indentUnit.of("    "), language.of(modeOnItsWay.of(coming))],
    }),
    parent: document.body,
  });
  view = v;
  const arrive = () => {
    v.dispatch({ effects: language.reconfigure(cpp()) });
    arrived();
  };
  return { v, arrive };
}

function type(v: EditorView, keys: string) {
  for (const key of keys)
    v.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
}

describe("the structural edits of a document whose mode is still loading", () => {
  it("complete a block head by the page's rule once the mode is in, the keys typed meanwhile inside", async () => {
    const doc = "int f(void) {\n    if (ready)\n}\n";
    const { v, arrive } = openedBeforeItsMode(doc, doc.indexOf(")\n}"));
    expect(completeStatement(v, ctx)).toBe(true);
    type(v, "go();");
    // The keys wait with the edit.
    await Promise.resolve();
    expect(v.state.doc.toString()).toBe(doc);
    arrive();
    await vi.waitFor(() =>
      expect(v.state.doc.toString()).toBe("int f(void) {\n    if (ready) {\n        go();\n    }\n}\n"),
    );
  });

  it("wait only while the page does not parse the text yet", () => {
    const coming = Promise.resolve();
    const stateOf = (doc: string, ...extensions: Extension[]) => EditorState.create({ doc, extensions });
    const cases: [string, EditorState, Promise<void> | null][] = [
      ["no mode on its way", stateOf("a;"), null],
      ["a mode on its way", stateOf("a;", modeOnItsWay.of(coming)), coming],
      ["a tree already", stateOf("a;", modeOnItsWay.of(coming), cpp()), null],
      ["a stream mode, which gives no tree", stateOf("a;", modeOnItsWay.of(coming), StreamLanguage.define(c)), coming],
      ["an empty text, which the page parses", stateOf("", modeOnItsWay.of(coming)), null],
    ];
    for (const [what, state, want] of cases) expect(modeComing(state), what).toBe(want);
  });
});
