// The parse moved on to a place in idle slices after the current task, never whole inside it.
import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { idle } from "./idleSlices";

interface Waiter {
  upto: (state: EditorState) => number;
  end: number;
  done: () => void;
}

// One run of slices a view, however many wait on it (every letter typed may ask).
const waiting = new WeakMap<EditorView, Waiter[]>();

function slice(view: EditorView, ms: number): void {
  const list = waiting.get(view) ?? [];
  const state = view.state;
  const far = Math.max(...list.map((w) => w.upto(state)));
  const tree = ensureSyntaxTree(state, far, ms);
  // The tree goes into the state once it reaches the place; a slice short of it keeps its work in the
  // parse without a transaction.
  if (tree && tree !== syntaxTree(state)) view.dispatch({});
  const now = performance.now();
  const left = list.filter((w) => {
    if (!syntaxTreeAvailable(view.state, w.upto(view.state)) && now < w.end) return true;
    w.done();
    return false;
  });
  if (left.length) {
    waiting.set(view, left);
    idle((next) => slice(view, next));
  } else waiting.delete(view);
}

// Resolves once the tree of `view`'s state reaches `upto(state)` (read again as the text changes),
// parsed a slice at a time, or once `limitMs` have passed: the caller then finishes the parse itself.
export function parseInSlices(view: EditorView, upto: (state: EditorState) => number, limitMs: number): Promise<void> {
  return new Promise((done) => {
    const list = waiting.get(view);
    const waiter = { upto, end: performance.now() + limitMs, done };
    if (list) list.push(waiter);
    else {
      waiting.set(view, [waiter]);
      idle((ms) => slice(view, ms));
    }
  });
}
