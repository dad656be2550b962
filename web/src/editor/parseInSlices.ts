// The parse moved on to a place in idle slices after the current task, never whole inside it.
import { forceParsing } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

// What a slice spends when the browser gives no idle deadline.
const SLICE_MS = 10;

const idle = (then: (ms: number) => void): void => {
  if (typeof requestIdleCallback === "function")
    requestIdleCallback((d) => then(Math.max(5, d.timeRemaining())), { timeout: 100 });
  else setTimeout(() => then(SLICE_MS), 0);
};

// Resolves once the tree of `view`'s state reaches `upto(state)` (read again as the text changes),
// parsed a slice at a time, or once `limitMs` have passed: the caller then finishes the parse itself.
export function parseInSlices(view: EditorView, upto: (state: EditorState) => number, limitMs: number): Promise<void> {
  const end = performance.now() + limitMs;
  return new Promise((done) => {
    const slice = (ms: number) => {
      if (forceParsing(view, upto(view.state), ms) || performance.now() >= end) done();
      else idle(slice);
    };
    idle(slice);
  });
}
