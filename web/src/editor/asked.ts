// What a request made on the user's behalf was asked for: the view, its text and caret, whether it
// had the focus, and how many times Escape or a typing key had been pressed. Its answer is applied
// only while all of that still holds: once the user typed, moved the caret, pressed Escape or went to
// another view, the answer would move the caret (and the keys that follow) somewhere the user is no
// longer looking.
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
  presses: number;
}

let presses = 0;
let counting = false;

// Escape, and the keys that type (a character, Backspace, Delete, Enter, Tab): the user has moved on
// even while the text does not show it yet, its keys held for an edit under way or for a file still
// opening. A letter's chord (Ctrl+B itself) or a lone modifier says nothing of that.
const MOVES_ON = new Set(["Escape", "Backspace", "Delete", "Enter", "Tab"]);
const types = (e: KeyboardEvent) =>
  [...e.key].length === 1 && (e.getModifierState?.("AltGraph") || (!e.ctrlKey && !e.metaKey && (!e.altKey || mac)));
const movesOn = (e: KeyboardEvent) => MOVES_ON.has(e.key) || types(e) || e.isComposing || e.keyCode === 229;
const mac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

// Every such key, wherever it lands and whoever handles it (a popup, the editor's own keymap, the
// held keys' replay): the window sees it first.
function countPresses(): void {
  if (counting || typeof window === "undefined") return;
  counting = true;
  window.addEventListener(
    "keydown",
    (e) => {
      if (movesOn(e)) presses++;
    },
    true,
  );
}

const holdsFocus = (view: EditorView) =>
  typeof document !== "undefined" &&
  document.activeElement instanceof Node &&
  view.dom.contains(document.activeElement);

export function askedFrom(view: EditorView): Asked {
  countPresses();
  return {
    view,
    doc: view.state.doc,
    selection: view.state.selection,
    focused: holdsFocus(view),
    active: activeEditor.get()?.view ?? null,
    presses,
  };
}

// Whether the user is still where the request was made.
export function stillAsked(a: Asked): boolean {
  const view = a.view;
  if (presses !== a.presses || !view.dom.isConnected) return false;
  if (view.state.doc !== a.doc || !view.state.selection.eq(a.selection)) return false;
  if ((activeEditor.get()?.view ?? null) !== a.active) return false;
  // Asked from a menu the focus was elsewhere, and comes back to the editor as the menu closes.
  return !a.focused || holdsFocus(view);
}
