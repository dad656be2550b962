// The browser's caret kept in the text where the editor's state has it. Once the editor has drawn the
// caret's line again (marks of a server's or the back end's answer wrapping the word being typed, a
// reconfigured view), it may leave the browser's caret beside a mark's element rather than in the
// text node: an equal place to the editor, but not to Chromium, which then types the next key where
// its caret stood before the redraw, after an earlier letter of the word ("return total;" came out
// as "r total;eturn").
import type { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

// The text node and offset for a caret at `pos`: inside the text before it, else the text after it.
/** @testOnly */
export function textAt(
  view: Pick<EditorView, "domAtPos">,
  pos: number,
  side: -1 | 1,
): { node: Text; offset: number } | null {
  const { node, offset } = view.domAtPos(pos, side);
  if (node.nodeType === Node.TEXT_NODE) return { node: node as Text, offset };
  const before = deepest(node.childNodes[offset - 1] ?? null, "last");
  const after = deepest(node.childNodes[offset] ?? null, "first");
  const pick = side < 0 ? (before ?? after) : (after ?? before);
  if (!pick) return null;
  return { node: pick, offset: pick === before ? pick.length : 0 };
}

function deepest(node: Node | null, end: "first" | "last"): Text | null {
  for (let n = node; n; n = end === "last" ? n.lastChild : n.firstChild) {
    if (n.nodeType === Node.TEXT_NODE) return n as Text;
    // A widget's own text is not the document's.
    if (n instanceof HTMLElement && n.contentEditable === "false") return null;
  }
  return null;
}

function caretOnly(state: EditorState): boolean {
  return state.selection.ranges.length === 1 && state.selection.main.empty;
}

export const caretInText = EditorView.updateListener.of((u) => {
  const view = u.view;
  if (!caretOnly(u.state) || view.composing || !view.hasFocus) return;
  const sel = view.root instanceof Document ? view.root.getSelection() : document.getSelection();
  const at = sel?.focusNode;
  // The caret in a text node, the case at nearly every key, is settled before `isCollapsed`, which has
  // Chromium recalculate the page's style just after the view drew the key.
  if (!sel || !at || at.nodeType === Node.TEXT_NODE || !view.contentDOM.contains(at) || !sel.isCollapsed) return;
  // Only a caret within a line: beside the line's content, not between lines or widgets.
  if (at === view.contentDOM) return;
  const main = u.state.selection.main;
  const text = textAt(view, main.head, main.assoc > 0 ? 1 : -1);
  if (text && view.contentDOM.contains(text.node)) sel.collapse(text.node, text.offset);
});
