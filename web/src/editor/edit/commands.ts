// The editing actions as CodeMirror commands over the text rules, and the clipboard history.
import { copyLineDown, moveLineDown, moveLineUp } from "@codemirror/commands";
import { countColumn, EditorSelection, findColumn, type EditorState, type SelectionRange } from "@codemirror/state";
import type { Command, EditorView } from "@codemirror/view";
import { Store } from "../../state";
import { foldedRanges } from "@codemirror/language";
import { lineSpans, toggleBlockComment, withFolds } from "./lines";
import { lineTokenOf } from "./commentTokens";
import { humpLeft, humpRight, joinTwo, LINE_COMMENTS, linesCommented, toggleCase, toggleLineComments } from "./text";

const CLIPBOARD_KEEP = 30;

// Newest first, no duplicates, at most 30.
export const clipboardHistory = new Store<string[]>([]);

export function addToClipboardHistory(value: string): void {
  if (!value) return;
  clipboardHistory.update((list) => [value, ...list.filter((x) => x !== value)].slice(0, CLIPBOARD_KEEP));
}

const writable = (view: EditorView) => !view.state.readOnly;

// Duplicate Line or Selection: an empty caret copies its line below; a range is copied after itself.
export const duplicate: Command = (view) => {
  if (!writable(view)) return false;
  const { state } = view;
  if (state.selection.ranges.every((r) => r.empty)) {
    // The lines with the folded blocks they touch are copied below, the carets going along.
    if (!foldedRanges(state).size) return copyLineDown(view);
    const spans = withFolds(state, lineSpans(state));
    const changes = spans.map((sp) => {
      const from = state.doc.line(sp.from).from;
      const to = state.doc.line(sp.to).to;
      return { from: to, insert: `\n${state.sliceDoc(from, to)}` };
    });
    const set = state.changes(changes);
    view.dispatch({
      changes: set,
      selection: EditorSelection.create(
        state.selection.ranges.map((r) => {
          const sp = spans.find(
            (x) => state.doc.lineAt(r.head).number >= x.from && state.doc.lineAt(r.head).number <= x.to,
          )!;
          const length = state.doc.line(sp.to).to - state.doc.line(sp.from).from + 1;
          return EditorSelection.cursor(set.mapPos(r.head) + length);
        }),
        state.selection.mainIndex,
      ),
      userEvent: "input.duplicate",
      scrollIntoView: true,
    });
    return true;
  }
  view.dispatch(
    state.changeByRange((r) => {
      if (r.empty) return { range: r };
      const copy = state.sliceDoc(r.from, r.to);
      return { changes: { from: r.to, insert: copy }, range: EditorSelection.range(r.to, r.to + copy.length) };
    }),
    { userEvent: "input.duplicate", scrollIntoView: true },
  );
  return true;
};

export const moveUp: Command = (view) => writable(view) && moveLineUp(view);
export const moveDown: Command = (view) => writable(view) && moveLineDown(view);

// Join Lines: each caret's line with the next, or the lines a range covers.
export const joinLines: Command = (view) => {
  if (!writable(view)) return false;
  const { state } = view;
  const tr = state.changeByRange((r) => {
    const first = state.doc.lineAt(r.from);
    const lastLine = r.empty ? first.number + 1 : Math.max(first.number + 1, state.doc.lineAt(r.to).number);
    if (lastLine > state.doc.lines) return { range: r };
    let joined = first.text;
    let at = 0;
    for (let n = first.number + 1; n <= lastLine; n++) {
      const before = joined.replace(/[ \t]+$/, "");
      joined = joinTwo(joined, state.doc.line(n).text);
      if (n === first.number + 1) at = before.length;
    }
    const end = state.doc.line(lastLine).to;
    const caret = first.from + at;
    return {
      changes: { from: first.from, to: end, insert: joined },
      range: r.empty ? EditorSelection.cursor(caret) : EditorSelection.range(first.from, first.from + joined.length),
    };
  });
  view.dispatch(tr, { userEvent: "input.join", scrollIntoView: true });
  return true;
};

function wordAt(state: EditorState, pos: number): SelectionRange | null {
  const w = state.wordAt(pos);
  return w ? EditorSelection.range(w.from, w.to) : null;
}

export const toggleCaseCommand: Command = (view) => {
  if (!writable(view)) return false;
  const { state } = view;
  const ranges = state.selection.ranges.map((r) => (r.empty ? wordAt(state, r.head) : r));
  const texts = ranges.map((r) => (r ? state.sliceDoc(r.from, r.to) : ""));
  const next = toggleCase(texts);
  view.dispatch({
    changes: ranges.flatMap((r, i) => (r ? [{ from: r.from, to: r.to, insert: next[i] }] : [])),
    selection: EditorSelection.create(
      ranges.map((r, i) => r ?? state.selection.ranges[i]),
      state.selection.mainIndex,
    ),
    userEvent: "input.toggleCase",
  });
  return true;
};

export function lineCommentToken(state: EditorState, pos: number, language: string): string | null {
  return lineTokenOf(state, pos, language, LINE_COMMENTS);
}

// Comment with Line Comment: the covered lines (a range ending at a line start does not cover it).
export function toggleComment(
  view: EditorView,
  language: string,
  style?: { firstColumn: boolean; addSpace: boolean },
): boolean {
  if (!writable(view)) return false;
  const { state } = view;
  const spans: { from: number; to: number }[] = [];
  for (const r of state.selection.ranges) {
    const a = state.doc.lineAt(r.from).number;
    let b = state.doc.lineAt(r.to).number;
    if (!r.empty && b > a && state.doc.line(b).from === r.to) b--;
    const last = spans[spans.length - 1];
    if (last && a <= last.to + 1) last.to = Math.max(last.to, b);
    else spans.push({ from: a, to: b });
  }
  // Each group's token is the one at its first line's first non-blank character; a group without
  // one (a language without line comments) makes it a block comment.
  const tokens = spans.map((sp) => {
    const line = state.doc.line(sp.from);
    return lineCommentToken(state, line.from + /^\s*/.exec(line.text)![0].length, language);
  });
  if (tokens.some((t) => !t)) return toggleBlockComment(view, language);
  const groups = spans.map((sp) => {
    const lines = [];
    for (let n = sp.from; n <= sp.to; n++) lines.push(state.doc.line(n).text);
    return lines;
  });
  // Uncommented only when every group is commented, else all are commented.
  const uncomment = groups.every((lines, i) => linesCommented(lines, tokens[i]!));
  const changes = [];
  for (const [i, s] of spans.entries()) {
    const next = toggleLineComments(groups[i], tokens[i]!, uncomment, style);
    for (let n = s.from; n <= s.to; n++) {
      const line = state.doc.line(n);
      if (next[n - s.from] !== line.text) changes.push({ from: line.from, to: line.to, insert: next[n - s.from] });
    }
  }
  const set = state.changes(changes);
  const doc = set.apply(state.doc);
  // The carets move only when no group holds several ranges that span lines.
  const spanning = spans.some((sp) => {
    const inside = state.selection.ranges.filter((r) => {
      const n = state.doc.lineAt(r.from).number;
      return n >= sp.from && n <= sp.to;
    });
    return inside.length > 1 && inside.some((r) => state.doc.lineAt(r.from).number !== state.doc.lineAt(r.to).number);
  });
  const repeated = lastCommented.get(view) === state;
  const ranges = state.selection.ranges.map((r) => {
    if (spanning) return r.map(set);
    const line = state.doc.lineAt(r.head);
    if (r.empty) {
      const after = doc.lineAt(set.mapPos(r.head));
      const below = after.number < doc.lines ? doc.line(after.number + 1) : null;
      const down = () => {
        if (!below) return r.map(set);
        const col = countColumn(line.text.slice(0, r.head - line.from), state.tabSize);
        return EditorSelection.cursor(below.from + findColumn(below.text, col, state.tabSize));
      };
      // A blank line: behind the token it got, or down when the action comes again at once.
      if (!line.text.trim()) return repeated || !after.text.trim() ? down() : EditorSelection.cursor(after.to);
      return down();
    }
    // A selection of whole lines keeps them, from the start of its first line.
    const first = state.doc.lineAt(r.from);
    if (r.from === first.from) {
      const from = set.mapPos(r.from, -1);
      const to = set.mapPos(r.to, 1);
      return r.anchor <= r.head ? EditorSelection.range(from, to) : EditorSelection.range(to, from);
    }
    return r.map(set);
  });
  view.dispatch({
    changes: set,
    selection: EditorSelection.create(ranges, state.selection.mainIndex),
    userEvent: "input.comment",
  });
  lastCommented.set(view, view.state);
  return true;
}

// The state a view was left in by Comment with Line Comment, to tell a repeat at once.
const lastCommented = new WeakMap<EditorView, EditorState>();

function humpMove(view: EditorView, dir: 1 | -1, extend: boolean): boolean {
  const { state } = view;
  view.dispatch({
    selection: EditorSelection.create(
      state.selection.ranges.map((r) => {
        const line = state.doc.lineAt(r.head);
        const col = r.head - line.from;
        let to: number;
        if (dir > 0)
          to =
            col >= line.length && line.number < state.doc.lines ? line.to + 1 : line.from + humpRight(line.text, col);
        else to = col === 0 && line.number > 1 ? line.from - 1 : line.from + humpLeft(line.text, col);
        return extend ? EditorSelection.range(r.anchor, to) : EditorSelection.cursor(to);
      }),
      state.selection.mainIndex,
    ),
    scrollIntoView: true,
    userEvent: "select",
  });
  return true;
}

// Deletes the hump before or after each caret (a selection instead, where there is one).
export function deleteHump(view: EditorView, dir: 1 | -1): boolean {
  if (!writable(view)) return false;
  const { state } = view;
  view.dispatch(
    state.changeByRange((r) => {
      if (!r.empty) return { changes: { from: r.from, to: r.to }, range: EditorSelection.cursor(r.from) };
      const line = state.doc.lineAt(r.head);
      const col = r.head - line.from;
      let to: number;
      if (dir > 0)
        to = col >= line.length ? Math.min(state.doc.length, line.to + 1) : line.from + humpRight(line.text, col);
      else to = col === 0 ? Math.max(0, line.from - 1) : line.from + humpLeft(line.text, col);
      const from = Math.min(r.head, to);
      return { changes: { from, to: Math.max(r.head, to) }, range: EditorSelection.cursor(from) };
    }),
    { userEvent: dir > 0 ? "delete.forward" : "delete.backward", scrollIntoView: true },
  );
  return true;
}

export const humpRightCommand: Command = (v) => humpMove(v, 1, false);
export const humpLeftCommand: Command = (v) => humpMove(v, -1, false);
export const humpRightSelect: Command = (v) => humpMove(v, 1, true);
export const humpLeftSelect: Command = (v) => humpMove(v, -1, true);

// Pastes one text of the history at every selection.
export function pasteText(view: EditorView, value: string, userEvent = "input.paste"): boolean {
  if (!writable(view)) return false;
  view.dispatch(view.state.replaceSelection(value), { userEvent, scrollIntoView: true });
  view.focus();
  return true;
}

// What a copy or a cut puts on the clipboard: the selected texts joined by the document's line break,
// or, with nothing selected, each caret's line once with a line break after the last.
export function copiedText(state: EditorState): string {
  if (state.selection.ranges.some((r) => !r.empty)) return selectedText(state, state.lineBreak);
  const lines = [...new Set(state.selection.ranges.map((r) => state.doc.lineAt(r.head).number))].sort((a, b) => a - b);
  return lines.map((n) => state.doc.line(n).text + state.lineBreak).join("");
}

// The selected texts, joined by line breaks.
export function selectedText(state: EditorState, lineBreak = "\n"): string {
  return state.selection.ranges
    .filter((r) => !r.empty)
    .map((r) => state.sliceDoc(r.from, r.to))
    .join(lineBreak);
}
