// @vitest-environment happy-dom
import { closeBrackets } from "@codemirror/autocomplete";
import { defaultKeymap } from "@codemirror/commands";
import { EditorSelection, EditorState, Prec } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { heldKeys, holdKeysDuring, typeKeysInto } from "./heldKeys";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

// An edit that waits: it starts holding at once and, when `answer` is called, puts "X\n" at the start
// of the document with the caret after it, as a structural edit that answered would.
function waitingEdit(v: EditorView) {
  let answer!: () => void;
  const answered = new Promise<void>((resolve) => (answer = resolve));
  const work = answered.then(() => v.dispatch({ changes: { from: 0, insert: "X\n" }, selection: { anchor: 2 } }));
  holdKeysDuring(v, work);
  return async () => {
    answer();
    await work;
    // The keys are typed again once the hold has seen the work settle.
    await Promise.resolve();
  };
}

function editor(doc: string, caret: number, bindings: Parameters<typeof keymap.of>[0] = []) {
  view = new EditorView({
    state: EditorState.create({
      doc,
      selection: EditorSelection.cursor(caret),
      extensions: [heldKeys, closeBrackets(), keymap.of(bindings), Prec.low(keymap.of(defaultKeymap))],
    }),
    parent: document.body,
  });
  return view;
}

function press(v: EditorView, key: string, mods: KeyboardEventInit = {}) {
  v.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }));
}

const shown = (v: EditorView) => {
  const text = v.state.doc.toString();
  const head = v.state.selection.main.head;
  return `${text.slice(0, head)}|${text.slice(head)}`;
};

describe("keys typed while an edit waits", () => {
  it("go in after the edit, where it left the caret, in the order typed", async () => {
    const v = editor("", 0);
    const answer = waitingEdit(v);
    for (const key of ["a", "B", "Backspace", "("]) press(v, key, { shiftKey: key === "B" });
    press(v, "Enter");
    press(v, "z");
    expect(shown(v)).toBe("|");
    await answer();
    // Backspace through the keymap, the bracket through the bracket closing, Enter through the keymap.
    expect(shown(v)).toBe("X\na(\nz|\n)");
  });

  it("wait again behind an edit that one of them starts", async () => {
    let second!: () => Promise<void>;
    const v = editor("", 0, [
      {
        key: "Ctrl-Enter",
        run: (target) => {
          second = waitingEdit(target);
          return true;
        },
      },
    ]);
    const first = waitingEdit(v);
    press(v, "a");
    press(v, "Enter", { ctrlKey: true });
    press(v, "b");
    await first();
    expect(shown(v)).toBe("X\na|");
    press(v, "c");
    await second();
    expect(shown(v)).toBe("X\nbc|X\na");
  });

  it("go in where they were typed once the edit has waited too long, or at a click", async () => {
    const v = editor("one", 3);
    holdKeysDuring(v, new Promise(() => {}), 1);
    press(v, "a");
    expect(shown(v)).toBe("one|");
    await vi.waitFor(() => expect(shown(v)).toBe("onea|"));
    holdKeysDuring(v, new Promise(() => {}));
    press(v, "b");
    // The middle button: a left press starts a selection drag, which wants a real browser.
    v.contentDOM.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 1 }));
    expect(v.state.doc.toString()).toBe("oneab");
  });
});

describe("keys pressed before the editor was there", () => {
  const keys = (...names: string[]) => names.map((key) => new KeyboardEvent("keydown", { key }));

  it("reach its keymaps as keys: a key that a binding takes moves the caret and types nothing", () => {
    const v = editor("one\ntwo\nthree\n", 0, [
      {
        key: "j",
        run: (t) => (
          t.dispatch({
            selection: { anchor: t.state.doc.line(t.state.doc.lineAt(t.state.selection.main.head).number + 1).from },
          }),
          true
        ),
      },
    ]);
    typeKeysInto(v, keys("j", "j"));
    expect(shown(v)).toBe("one\ntwo\n|three\n");
  });

  it("type the others where the caret is, Backspace and Enter through the keymap", () => {
    const v = editor("end", 0);
    typeKeysInto(v, keys("a", "b", "Backspace", "Enter", "c"));
    expect(shown(v)).toBe("a\nc|end");
  });

  it("type nothing into a read-only view", () => {
    view = new EditorView({
      state: EditorState.create({ doc: "kept", extensions: [heldKeys, EditorState.readOnly.of(true)] }),
      parent: document.body,
    });
    typeKeysInto(view, keys("x"));
    expect(view.state.doc.toString()).toBe("kept");
  });
});
