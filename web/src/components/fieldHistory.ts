// The undo history of a text field of its own (the task editor's fields, search fields, the inputs
// of popups): at most 100 earlier states; typing or deleting one character right next to the
// previous one of the same kind within a second joins that step.
import { useRef } from "react";

/** @testOnly */
export interface FieldState {
  value: string;
  start: number;
  end: number;
}

const LIMIT = 100;
const JOIN_MS = 1000;

type Kind = "insert" | "delete";

export class FieldHistory {
  private undos: FieldState[] = [];
  private redos: FieldState[] = [];
  private last: { kind: Kind; pos: number; at: number } | null = null;

  // `before` is the state the change left; `after` the state it made.
  change(before: FieldState, after: FieldState, inputType: string | undefined, now: number): void {
    const kind: Kind | null =
      inputType === "insertText"
        ? "insert"
        : inputType === "deleteContentBackward" || inputType === "deleteContentForward"
          ? "delete"
          : null;
    const single = kind !== null && [...after.value].length - [...before.value].length === (kind === "insert" ? 1 : -1);
    const pos = kind === "insert" ? after.start - 1 : after.start;
    const last = this.last;
    const joins =
      single &&
      last !== null &&
      last.kind === kind &&
      now - last.at < JOIN_MS &&
      (kind === "insert" ? pos === last.pos + 1 : pos === last.pos || pos === last.pos - 1);
    if (!joins) {
      this.undos.push(before);
      if (this.undos.length > LIMIT) this.undos.shift();
    }
    this.redos = [];
    this.last = single ? { kind: kind!, pos, at: now } : null;
  }

  undo(current: FieldState): FieldState | null {
    const state = this.undos.pop();
    if (!state) return null;
    this.redos.push(current);
    this.last = null;
    return state;
  }

  redo(current: FieldState): FieldState | null {
    const state = this.redos.pop();
    if (!state) return null;
    this.undos.push(current);
    this.last = null;
    return state;
  }

  clear(): void {
    this.undos = [];
    this.redos = [];
    this.last = null;
  }

  get depth(): number {
    return this.undos.length;
  }
}

type HistoryKey = "undo" | "redo" | null;

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac, where Cmd+Y is not redo); never with Alt.
/** @testOnly */
export function historyKey(
  e: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean },
  mac: boolean,
): HistoryKey {
  if (e.altKey) return null;
  const mod = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!mod) return null;
  const key = e.key.toLowerCase();
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  if (key === "y" && !mac && !e.shiftKey) return "redo";
  return null;
}

type Editable = HTMLInputElement | HTMLTextAreaElement;

// Binds a history to a controlled field: its changes are recorded, its keys and the browser's own
// history commands undo and redo through it, and `replace` is one undoable step.
export function bindFieldHistory(
  history: FieldHistory,
  value: string,
  setValue: (v: string) => void,
  element: () => Editable | null,
) {
  const mac = /Mac/i.test(globalThis.navigator?.platform ?? "");
  const stateOf = (el: Editable | null, v: string): FieldState => ({
    value: v,
    start: el?.selectionStart ?? v.length,
    end: el?.selectionEnd ?? v.length,
  });
  let before: FieldState = stateOf(element(), value);
  const apply = (s: FieldState | null) => {
    if (!s) return;
    setValue(s.value);
    requestAnimationFrame(() => element()?.setSelectionRange(s.start, s.end));
  };
  const step = (which: "undo" | "redo") => {
    const current = stateOf(element(), value);
    apply(which === "undo" ? history.undo(current) : history.redo(current));
  };
  return {
    onBeforeInput: (e: { nativeEvent: Event; preventDefault: () => void }) => {
      const type = (e.nativeEvent as InputEvent).inputType;
      before = stateOf(element(), value);
      if (type === "historyUndo" || type === "historyRedo") {
        e.preventDefault();
        step(type === "historyUndo" ? "undo" : "redo");
      }
    },
    onChange: (e: { target: Editable; nativeEvent: Event }) => {
      const el = e.target;
      history.change(before, stateOf(el, el.value), (e.nativeEvent as InputEvent).inputType, Date.now());
      setValue(el.value);
    },
    onKeyDown: (e: {
      key: string;
      ctrlKey: boolean;
      metaKey: boolean;
      shiftKey: boolean;
      altKey: boolean;
      preventDefault: () => void;
    }) => {
      const which = historyKey(e, mac);
      if (!which) return;
      e.preventDefault();
      step(which);
    },
    replace: (next: string) => {
      history.change(
        stateOf(element(), value),
        { value: next, start: next.length, end: next.length },
        undefined,
        Date.now(),
      );
      setValue(next);
    },
    // A field shown anew starts without history.
    clear: () => history.clear(),
  };
}

// A field's own history, kept as long as the field's component.
export function useFieldHistory(value: string, setValue: (v: string) => void, element: () => Editable | null) {
  const history = useRef<FieldHistory | null>(null);
  history.current ??= new FieldHistory();
  return bindFieldHistory(history.current, value, setValue, element);
}
