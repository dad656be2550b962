// For unit tests: a state whose tree reaches the end of its text. A state keeps the tree of its first
// parse slice, which a loaded machine can cut short, and a later parse reaches a state only through a
// transaction.
import { ensureSyntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";

/** @testOnly */
export function parsedWhole(state: EditorState): EditorState {
  for (let tries = 0; tries < 20 && !ensureSyntaxTree(state, state.doc.length, 5_000); tries++);
  return state.update({}).state;
}
