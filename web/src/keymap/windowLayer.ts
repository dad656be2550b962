// The main window's keys. Its own shortcuts come first (capture phase) whatever the keymap; inside a
// terminal only the new-thread and tab keys are taken. Then, for keys no view took, the keymap's
// chords outside code editors, text fields and terminals.
import { listenForKeys } from "../components";
import { actionById, actionEnabled, invokeAction, setContextKey } from "../floor/actions";
import type { ContextKeys } from "../floor/when";
import { strokeOfEvent, type HeldModifiers } from "./chords";
import { PendingStrokes } from "./sequence";
import { currentKeymap } from "./store";

// The window's own shortcuts: the combination as pressed (the key as the event names it, letters in
// upper case) → action id.
export const WINDOW_SHORTCUTS: ReadonlyMap<string, string> = new Map([
  ["Ctrl+N", "new-thread"],
  ["Ctrl+W", "close-tab"],
  ["Ctrl+Tab", "next-tab"],
  ["Ctrl+Shift+Tab", "previous-tab"],
  ...Array.from({ length: 9 }, (_, i): [string, string] => [`Ctrl+${i + 1}`, `go-to-thread-${i + 1}`]),
  ["Ctrl+B", "toggle-rail"],
  ["Ctrl+J", "toggle-app-log"],
  ["Meta+,", "open-settings"],
  ["Ctrl+Alt+S", "open-settings"],
]);

const IN_TERMINAL = new Set(["new-thread", "next-tab", "previous-tab"]);

// Window keys that a focused code editor keeps when its keymap gives them an action there.
const EDITOR_FIRST = new Set(["toggle-rail", "toggle-app-log"]);

// A thread's agent terminals and the Terminal tool window's panes.
const TERMINAL = ".session-terminal, .terminal-pane";
const EDITOR = ".cm-editor";
// The editors' tooltips are drawn in a layer of the page outside the views; a key in one (a change
// marker's buttons) is left to it as it was inside the view.
const EDITOR_TOOLTIPS = ".editor-tooltips";

function combination(e: HeldModifiers & { key: string }): string {
  const mods = [e.ctrlKey && "Ctrl", e.altKey && "Alt", e.metaKey && "Meta", e.shiftKey && "Shift"].filter(Boolean);
  const key = [...e.key].length === 1 ? e.key.toUpperCase() : e.key;
  return [...mods, key].join("+");
}

function inside(e: Event, selector: string): boolean {
  const target = e.target instanceof Element ? e.target : null;
  return !!target?.closest(selector) || !!document.activeElement?.closest(selector);
}

// A terminal the stage has just hidden keeps the focus until the browser takes it away after its
// next style pass: a key typed meanwhile (Ctrl+W after Ctrl+Tab on a loaded machine) is the window's,
// not the hidden agent's.
function inShownTerminal(e: Event): boolean {
  const target = e.target instanceof Element ? e.target : null;
  return [target, document.activeElement].some((el) => {
    const terminal = el?.closest(TERMINAL);
    return !!terminal && !terminal.closest("[hidden]");
  });
}

const EDITOR_CONTEXT: ContextKeys = { editorFocus: true, hasEditor: true };

// Whether the focused editor's keymap has an enabled action for this stroke.
function editorTakes(e: KeyboardEvent): boolean {
  const stroke = strokeOfEvent(e);
  const id = stroke ? currentKeymap.get().chords.get(stroke) : undefined;
  const action = id ? actionById(id) : undefined;
  return !!action && actionEnabled(action, EDITOR_CONTEXT);
}

/** @testOnly */
export function windowShortcut(e: KeyboardEvent): string | null {
  const id = WINDOW_SHORTCUTS.get(combination(e));
  if (!id) return null;
  if (inShownTerminal(e) && !IN_TERMINAL.has(id)) return null;
  if (EDITOR_FIRST.has(id) && inside(e, EDITOR) && editorTakes(e)) return null;
  return id;
}

// Text takes its own keys, and so do dialogs and open menus.
function editable(e: Event): boolean {
  const el = e.target instanceof Element ? e.target : null;
  return (
    !!el?.closest(
      `${EDITOR}, ${EDITOR_TOOLTIPS}, ${TERMINAL}, input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="dialog"], [role="alertdialog"], [role="menu"]`,
    ) || el instanceof HTMLInputElement
  );
}

function diffKey(e: KeyboardEvent): boolean {
  const stroke = strokeOfEvent(e);
  return !!stroke && !!currentKeymap.get().chords.get(stroke)?.startsWith("diff.");
}

export function installWindowKeys(win: Window = window): () => void {
  const pending = new PendingStrokes();
  const capture = (e: KeyboardEvent) => {
    const id = windowShortcut(e);
    if (!id || !invokeAction(id, { via: "keymap" }).ran) return;
    e.preventDefault();
    e.stopPropagation();
    pending.clear();
  };
  const bubble = (e: KeyboardEvent) => {
    if (e.defaultPrevented || e.isComposing) return;
    // A diff's sides keep their keys but the diff's own actions.
    if (editable(e) && !(inside(e, ".vcs-diff") && diffKey(e))) return;
    const stroke = strokeOfEvent(e);
    if (!stroke) return;
    const outcome = pending.press(stroke, currentKeymap.get());
    if (
      outcome.kind === "prefix" ||
      (outcome.kind === "bound" && invokeAction(outcome.action, { via: "keymap", context: { editorFocus: false } }).ran)
    )
      e.preventDefault();
  };
  // The terminal's focus is a context key of its own.
  const focus = () => setContextKey("terminalFocus", !!document.activeElement?.closest(TERMINAL));
  const offCapture = listenForKeys(win, "keydown", capture, true);
  const offBubble = listenForKeys(win, "keydown", bubble);
  win.addEventListener("focusin", focus);
  win.addEventListener("focusout", focus);
  return () => {
    offCapture();
    offBubble();
    win.removeEventListener("focusin", focus);
    win.removeEventListener("focusout", focus);
  };
}
