// What a request made on the user's behalf was asked for: the view, its text and caret, whether it
// had the focus, and how many times Escape had been pressed. Its answer is applied only while all of
// that still holds: once the user typed, moved the caret, pressed Escape or went to another view, the
// answer would move the caret (and the keys that follow) somewhere the user is no longer looking.
import type { EditorSelection, Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { activeEditor } from "./service";

export interface Asked {
  view: EditorView;
  doc: Text;
  selection: EditorSelection;
  focused: boolean;
  // The editor last focused when it was asked (a click with a modifier asks from another one).
  active: EditorView | null;
  escapes: number;
}

let escapes = 0;
let counting = false;

// Every Escape, wherever it lands and whoever handles it: the window sees it first.
function countEscapes(): void {
  if (counting || typeof window === "undefined") return;
  counting = true;
  window.addEventListener(
    "keydown",
    (e) => {
      if (e.key === "Escape") escapes++;
    },
    true,
  );
}

const holdsFocus = (view: EditorView) =>
  typeof document !== "undefined" &&
  document.activeElement instanceof Node &&
  view.dom.contains(document.activeElement);

export function askedFrom(view: EditorView): Asked {
  countEscapes();
  return {
    view,
    doc: view.state.doc,
    selection: view.state.selection,
    focused: holdsFocus(view),
    active: activeEditor.get()?.view ?? null,
    escapes,
  };
}

// Whether the user is still where the request was made.
export function stillAsked(a: Asked): boolean {
  const view = a.view;
  if (escapes !== a.escapes || !view.dom.isConnected) return false;
  if (view.state.doc !== a.doc || !view.state.selection.eq(a.selection)) return false;
  if ((activeEditor.get()?.view ?? null) !== a.active) return false;
  // Asked from a menu the focus was elsewhere, and comes back to the editor as the menu closes.
  return !a.focused || holdsFocus(view);
}
