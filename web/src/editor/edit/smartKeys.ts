// Smart keys: Enter inside a line comment continues the comment on the new line; Tab steps over the
// closing character of a pair the user typed, else indents a selection or moves to the next indentation
// stop; Backspace in a line's leading blanks unindents or joins.
import { countColumn, EditorSelection, StateField, type EditorState } from "@codemirror/state";
import { deleteCharBackward, indentMore } from "@codemirror/commands";
import {
  forceParsing,
  getIndentation,
  getIndentUnit,
  indentString,
  indentUnit,
  syntaxTree,
  syntaxTreeAvailable,
} from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { textKindAt } from "../find/matches";
import { lineCommentToken } from "./commands";
import { holdKeysDuring } from "./heldKeys";
import { parseInSlices } from "../parseInSlices";

interface Split {
  at: number;
  insert: string;
  caret: number;
}

// Where the comment token of the line comment the caret stands in begins, or -1.
function tokenStart(state: EditorState, lineFrom: number, text: string, token: string, col: number): number {
  for (let i = text.indexOf(token); i >= 0 && i < col; i = text.indexOf(token, i + 1))
    if (textKindAt(state, lineFrom + i + Math.min(1, token.length - 1)) === "comment") return i;
  return -1;
}

function splitAt(state: EditorState, head: number, language: string): Split | null {
  const line = state.doc.lineAt(head);
  const token = lineCommentToken(state, head, language);
  if (!token) return null;
  const col = head - line.from;
  const start = tokenStart(state, line.from, line.text, token, col);
  if (start < 0 || col < start + token.length) return null;
  const after = line.text.slice(col);
  if (!after.trim()) return null;
  const indent = /^[ \t]*/.exec(line.text)![0];
  const fills = start === indent.length;
  const rest = after.trimStart();
  if (rest.startsWith(token)) {
    const spaced = /^\s/.test(rest.slice(token.length)) || rest.length === token.length ? "" : " ";
    const insert = `\n${indent}`;
    return {
      at: head,
      insert: `${insert}${token}${spaced}`,
      caret: head + insert.length + token.length + spaced.length,
    };
  }
  const original = /^[ \t]*/.exec(line.text.slice(start + token.length))![0];
  const sep = /^\s/.test(after) ? "" : fills ? original || " " : " ";
  const insert = `\n${indent}${token}${sep}`;
  const spaces = fills ? /^[ \t]*/.exec(after)![0].length : 0;
  return {
    at: head,
    insert,
    caret: fills ? head + insert.length + spaces : head + 1 + indent.length,
  };
}

export function continueLineComment(view: EditorView, language: string): boolean {
  const { state } = view;
  if (state.readOnly || state.selection.ranges.some((r) => !r.empty)) return false;
  const splits = state.selection.ranges.map((r) => splitAt(state, r.head, language));
  if (splits.some((s) => !s)) return false;
  const list = splits as Split[];
  // Rests that start with the token itself: the token and the blanks before it move down as they are.
  const changes = list.map((s) => {
    const line = state.doc.lineAt(s.at);
    const after = line.text.slice(s.at - line.from);
    const token = lineCommentToken(state, s.at, language)!;
    const rest = after.trimStart();
    if (rest.startsWith(token))
      return { from: s.at, to: s.at + (after.length - rest.length) + token.length, insert: s.insert };
    return { from: s.at, insert: s.insert };
  });
  const set = state.changes(changes);
  let shift = 0;
  const carets = list.map((s, i) => {
    const c = changes[i];
    const removed = "to" in c && c.to !== undefined ? c.to - c.from : 0;
    const pos = s.caret + shift;
    shift += s.insert.length - removed;
    return EditorSelection.cursor(Math.min(pos, set.newLength));
  });
  view.dispatch({
    changes: set,
    selection: EditorSelection.create(carets, state.selection.mainIndex),
    userEvent: "input",
    scrollIntoView: true,
  });
  return true;
}

const PAIRS = new Set(["()", "[]", "{}", '""', "''", "``"]);

// The closing characters of the pairs the user typed, by position; a pair is forgotten once a caret
// leaves it.
export const typedPairs = StateField.define<readonly number[]>({
  create: () => [],
  update(closers, tr) {
    let next = tr.docChanged ? closers.map((p) => tr.changes.mapPos(p, 1)) : [...closers];
    if (tr.isUserEvent("input.type")) {
      tr.changes.iterChanges((fromA, toA, fromB, _toB, inserted) => {
        const head = tr.state.selection.main.head;
        if (fromA === toA && PAIRS.has(inserted.toString()) && head === fromB + 1) next.push(fromB + 1);
      });
    }
    const carets = tr.state.selection.ranges;
    next = next.filter((p, i, all) => all.indexOf(p) === i && carets.some((r) => r.head <= p && r.head >= p - 200));
    return next;
  },
});

// Tab with every caret right before a typed pair's closing character steps over it.
export function stepOverTypedCloser(view: EditorView): boolean {
  const closers = view.state.field(typedPairs, false) ?? [];
  const ranges = view.state.selection.ranges;
  if (!closers.length || !ranges.every((r) => r.empty && closers.includes(r.head))) return false;
  view.dispatch({
    selection: EditorSelection.create(
      ranges.map((r) => EditorSelection.cursor(r.head + 1)),
      view.state.selection.mainIndex,
    ),
    userEvent: "select",
  });
  return true;
}

const LITERAL = /string|char|template|rune/i;

// Whether the character at `pos` closes a literal that ends right after it.
function closesLiteral(state: EditorState, pos: number): boolean {
  for (
    let n: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(pos, 1);
    n;
    n = n.parent
  )
    if (LITERAL.test(n.name) && n.to === pos + 1 && n.from < pos) return true;
  return false;
}

// Typing a quote before the same quote that closes a literal steps over it.
export const quoteOvertype = EditorView.inputHandler.of((view, from, to, typed) => {
  if (!/^["'`]$/.test(typed) || from !== to) return false;
  const { state } = view;
  const ranges = state.selection.ranges;
  if (!ranges.every((r) => r.empty && state.sliceDoc(r.head, r.head + 1) === typed && closesLiteral(state, r.head)))
    return false;
  view.dispatch({
    selection: EditorSelection.create(
      ranges.map((r) => EditorSelection.cursor(r.head + 1)),
      state.selection.mainIndex,
    ),
    userEvent: "input.type",
  });
  return true;
});

// Languages whose indentation is their structure: Backspace stays the plain key there.
const INDENT_SIGNIFICANT = new Set(["python", "gdscript", "yaml", "shellscript"]);

interface Unindent {
  from: number;
  to: number;
  insert: string;
  caret: number;
}

// What Backspace does at `head` when only blanks stand before it; null: the plain key.
function unindentAt(state: EditorState, head: number): Unindent | null {
  const line = state.doc.lineAt(head);
  if (!inLeadingBlanks(state, head)) return null;
  const computed = getIndentation(state, line.from);
  if (computed === null) return null;
  const indent = /^[ \t]*/.exec(line.text)![0];
  const indentEnd = line.from + indent.length;
  const width = countColumn(indent, state.tabSize);
  if (width > computed) {
    const insert = indentString(state, computed);
    return { from: line.from, to: indentEnd, insert, caret: line.from + insert.length };
  }
  if (line.number === 1) {
    if (indent.length === 0) return null;
    return { from: line.from, to: indentEnd, insert: "", caret: line.from };
  }
  const previous = state.doc.line(line.number - 1);
  if (previous.text.trim() === "") {
    const insert = indentString(state, computed);
    return { from: previous.from, to: indentEnd, insert, caret: previous.from + insert.length };
  }
  // Joined to the end of the previous line's text, with one space unless a side is empty or a
  // bracket opens or closes the join.
  const end = previous.from + previous.text.trimEnd().length;
  const before = previous.text.trimEnd();
  const rest = line.text.slice(indent.length);
  const tight = rest === "" || /[([{]$/.test(before) || /^[)\]}.,;]/.test(rest);
  const insert = tight ? "" : " ";
  return { from: end, to: indentEnd, insert, caret: end + insert.length };
}

// Whether only blanks stand before `head` on its line.
function inLeadingBlanks(state: EditorState, head: number): boolean {
  const line = state.doc.lineAt(head);
  return line.text.slice(0, head - line.from).trim() === "";
}

// What a key may spend parsing up to the caret's line (the short way the tree falls behind just
// after an edit); further than that, the parse goes on in idle slices after the key.
const KEY_PARSE_MS = 5;
// A parse that has not reached the line by then is finished in one go, before the held keys go back.
const PARSE_WAIT_MS = 1_500;
// That one go's bound: a parse any machine finishes, however loaded, so the key keeps its meaning.
const PARSE_FINISH_MS = 5_000;

// Backspace in the leading blanks of a line (every caret empty there): reduces the indentation to
// the computed one, takes back a blank line above, or joins the line to the one above.
export function smartBackspace(view: EditorView, language: string): boolean {
  const { state } = view;
  if (state.readOnly || INDENT_SIGNIFICANT.has(language)) return false;
  const ranges = state.selection.ranges;
  if (ranges.some((r) => !r.empty || !inLeadingBlanks(state, r.head))) return false;
  // The indentation is read from the syntax tree. A key that comes before the parse has reached the
  // caret's line (just after an edit, or while a large file's first parse runs) does not parse up
  // to it in its own task: it and the keys after it are held while slices after it get there.
  const upto = caretsEnd(state);
  if (syntaxTreeAvailable(state, upto) || forceParsing(view, upto, KEY_PARSE_MS)) return unindent(view);
  holdKeysDuring(
    view,
    parseInSlices(view, caretsEnd, PARSE_WAIT_MS).then(() => {
      const now = view.state;
      const blanks = now.selection.ranges.every((r) => r.empty && inLeadingBlanks(now, r.head));
      if (blanks) forceParsing(view, caretsEnd(now), PARSE_FINISH_MS);
      if (!blanks || !unindent(view)) deleteCharBackward(view);
    }),
  );
  return true;
}

// The end of the last caret's line.
const caretsEnd = (state: EditorState) => state.doc.lineAt(Math.max(...state.selection.ranges.map((r) => r.head))).to;

function unindent(view: EditorView): boolean {
  const { state } = view;
  const ranges = state.selection.ranges;
  const steps = ranges.map((r) => unindentAt(state, r.head));
  if (steps.some((s) => !s)) return false;
  const list = steps as Unindent[];
  // Two carets on one line (or joins that meet) would edit the same text twice.
  const sorted = [...list].sort((a, b) => a.from - b.from);
  if (sorted.some((s, i) => i > 0 && s.from < sorted[i - 1].to)) return false;
  const changes = state.changes(list.map(({ from, to, insert }) => ({ from, to, insert })));
  view.dispatch({
    changes,
    selection: EditorSelection.create(
      list.map((s) => EditorSelection.cursor(changes.mapPos(s.from, -1) + s.insert.length)),
      state.selection.mainIndex,
    ),
    userEvent: "delete.backward",
    scrollIntoView: true,
  });
  return true;
}

// Tab when nothing else took it: a selection holding non-blank text indents its lines one level;
// otherwise each range becomes a tab (a tab indentation unit) or spaces to the next indentation stop.
export function smartTab(view: EditorView): boolean {
  const { state } = view;
  if (state.readOnly) return false;
  if (state.selection.ranges.some((r) => !r.empty && state.sliceDoc(r.from, r.to).trim() !== ""))
    return indentMore(view);
  const unit = getIndentUnit(state);
  const tabs = state.facet(indentUnit).startsWith("\t");
  view.dispatch(
    state.changeByRange((r) => {
      const line = state.doc.lineAt(r.from);
      const col = countColumn(line.text.slice(0, r.from - line.from), state.tabSize);
      const insert = tabs ? "\t" : " ".repeat(unit - (col % unit) || unit);
      return { changes: { from: r.from, to: r.to, insert }, range: EditorSelection.cursor(r.from + insert.length) };
    }),
    { userEvent: "input.indent", scrollIntoView: true },
  );
  return true;
}
