// The line and caret actions over the text: Delete Line, new lines, Split Line, carets at line
// ends, matching brace, code block moves, Move Element, Scroll to Center and block comments.
import {
  foldedRanges,
  getIndentation,
  getIndentUnit,
  indentString,
  matchBrackets,
  syntaxTree,
} from "@codemirror/language";
import { EditorSelection, type EditorState, type SelectionRange } from "@codemirror/state";
import { EditorView, type Command } from "@codemirror/view";
import { blockTokensOf, type BlockTokens } from "./commentTokens";

const writable = (view: EditorView) => !view.state.readOnly;

// The lines a range covers: one ending at a line's start does not cover that line.
function coveredLines(state: EditorState, r: SelectionRange): [number, number] {
  const a = state.doc.lineAt(r.from).number;
  let b = state.doc.lineAt(r.to).number;
  if (!r.empty && b > a && state.doc.line(b).from === r.to) b--;
  return [a, b];
}

// The ranges' line spans, overlapping or adjacent ones merged, in order.
export function lineSpans(state: EditorState): { from: number; to: number; col: number }[] {
  const spans: { from: number; to: number; col: number }[] = [];
  const sorted = [...state.selection.ranges].sort((x, y) => x.from - y.from);
  for (const r of sorted) {
    const [a, b] = coveredLines(state, r);
    const col = r.head - state.doc.lineAt(r.head).from;
    const last = spans[spans.length - 1];
    if (last && a <= last.to + 1) last.to = Math.max(last.to, b);
    else spans.push({ from: a, to: b, col });
  }
  return spans;
}

// The spans grown over the whole folded blocks they touch.
export function withFolds(state: EditorState, spans: { from: number; to: number; col: number }[]) {
  const folds = foldedRanges(state);
  for (const s of spans) {
    for (let grown = true; grown;) {
      grown = false;
      folds.between(state.doc.line(s.from).from, state.doc.line(s.to).to, (from, to) => {
        const a = state.doc.lineAt(from).number;
        const b = state.doc.lineAt(to).number;
        if (a < s.from || b > s.to) {
          s.from = Math.min(s.from, a);
          s.to = Math.max(s.to, b);
          grown = true;
        }
      });
    }
  }
  return spans;
}

// Delete Line: the carets' lines go, with the folded blocks they touch; each caret keeps its column
// where the next line allows.
export const deleteLine: Command = (view) => {
  if (!writable(view)) return false;
  const { state } = view;
  const doc = state.doc;
  const spans = withFolds(state, lineSpans(state));
  const changes = spans.map((s) => {
    const first = doc.line(s.from);
    const last = doc.line(s.to);
    if (last.number < doc.lines) return { from: first.from, to: last.to + 1 };
    return { from: first.number > 1 ? first.from - 1 : first.from, to: last.to };
  });
  const set = state.changes(changes);
  const after = set.apply(doc);
  const carets = spans.map((s, i) => {
    const at = set.mapPos(changes[i].from, 1);
    const line = after.lineAt(Math.min(at, after.length));
    return EditorSelection.cursor(line.from + Math.min(s.col, line.length));
  });
  view.dispatch({
    changes: set,
    selection: EditorSelection.create(carets, carets.length - 1),
    userEvent: "delete.line",
    scrollIntoView: true,
  });
  return true;
};

const leadingBlanks = (s: string) => /^[ \t]*/.exec(s)![0];

function indentFor(state: EditorState, pos: number, fallback: string): string {
  const n = getIndentation(state, pos);
  return n === null ? fallback : indentString(state, n);
}

// Start New Line: each caret to its line's end, then a line break with indentation.
export const startNewLine: Command = (view) => {
  if (!writable(view)) return false;
  const { state } = view;
  view.dispatch(
    state.changeByRange((r) => {
      const line = state.doc.lineAt(r.head);
      const probe = state.update({ changes: { from: line.to, insert: "\n" } }).state;
      const indent = indentFor(probe, line.to + 1, leadingBlanks(line.text));
      const insert = `\n${indent}`;
      return { changes: { from: line.to, insert }, range: EditorSelection.cursor(line.to + insert.length) };
    }),
    { userEvent: "input.newline", scrollIntoView: true },
  );
  return true;
};

// Start New Line Before Current: a line above each caret's line, at the indentation computed there
// (one level deeper when the line starts with a closing bracket and that is not already deeper).
export const startNewLineBefore: Command = (view) => {
  if (!writable(view)) return false;
  const { state } = view;
  view.dispatch(
    state.changeByRange((r) => {
      const line = state.doc.lineAt(r.head);
      const current = leadingBlanks(line.text);
      const probe = state.update({ changes: { from: line.from, insert: "\n" } }).state;
      let width = getIndentation(probe, line.from);
      const unit = getIndentUnit(state);
      const currentWidth = current.replace(/\t/g, " ".repeat(state.tabSize)).length;
      if (width === null) width = currentWidth;
      if (/^[)\]}]/.test(line.text.trimStart()) && width <= currentWidth) width = currentWidth + unit;
      const indent = indentString(state, width);
      return {
        changes: { from: line.from, insert: `${indent}\n` },
        range: EditorSelection.cursor(line.from + indent.length),
      };
    }),
    { userEvent: "input.newline", scrollIntoView: true },
  );
  return true;
};

// Split Line: a line break with indentation; the caret stays before it.
export const splitLine: Command = (view) => {
  if (!writable(view)) return false;
  const { state } = view;
  view.dispatch(
    state.changeByRange((r) => {
      const line = state.doc.lineAt(r.from);
      // The blanks around the break go, as with Enter.
      let from = r.from;
      let to = r.to;
      while (from > line.from && /[ \t]/.test(state.sliceDoc(from - 1, from))) from--;
      while (to < line.to && /[ \t]/.test(state.sliceDoc(to, to + 1))) to++;
      if (from === line.from) from = r.from;
      const probe = state.update({ changes: { from, to, insert: "\n" } }).state;
      const indent = indentFor(probe, from + 1, leadingBlanks(line.text));
      return {
        changes: { from, to, insert: `\n${indent}` },
        range: EditorSelection.cursor(from),
      };
    }),
    { userEvent: "input.split", scrollIntoView: true },
  );
  return true;
};

// Add Carets to Ends of Selected Lines: each non-empty range becomes carets at its lines' ends.
export const addCaretsToLineEnds: Command = (view) => {
  const { state } = view;
  const out: SelectionRange[] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) {
      out.push(r);
      continue;
    }
    const [a, b] = coveredLines(state, r);
    for (let n = a; n <= b; n++) out.push(EditorSelection.cursor(state.doc.line(n).to));
  }
  if (out.length === 0) return false;
  view.dispatch({ selection: EditorSelection.create(out, out.length - 1), userEvent: "select", scrollIntoView: true });
  return true;
};

// A position inside a string, a comment, a regular expression or a character or template literal.
const IGNORED = /string|comment|regexp|character|charliteral|rune/i;
function inLiteral(state: EditorState, pos: number): boolean {
  const node = syntaxTree(state).resolveInner(pos, 1);
  for (let n: typeof node | null = node; n; n = n.parent) if (IGNORED.test(n.name)) return n.from < pos;
  return false;
}

const OPEN = "([{";
const CLOSE = ")]}";

// The nearest unmatched opening bracket before `pos` among `opens`, ignoring literals.
function enclosingOpen(state: EditorState, pos: number, opens = OPEN, limit = 200_000): number | null {
  const doc = state.doc;
  const stop = Math.max(0, pos - limit);
  const text = doc.sliceString(stop, pos);
  const depth: Record<string, number> = {};
  for (let i = text.length - 1; i >= 0; i--) {
    const ch = text[i];
    const o = OPEN.indexOf(ch);
    const c = CLOSE.indexOf(ch);
    if (o < 0 && c < 0) continue;
    if (inLiteral(state, stop + i)) continue;
    if (c >= 0) depth[OPEN[c]] = (depth[OPEN[c]] ?? 0) + 1;
    else if ((depth[ch] ?? 0) > 0) depth[ch]--;
    else if (opens.includes(ch)) return stop + i;
  }
  return null;
}

// The bracket matching the one at `at` (the one after it when `dir` is 1, before it when -1).
function partner(state: EditorState, at: number, dir: 1 | -1): number | null {
  const open = dir === 1 ? state.sliceDoc(at, at + 1) : state.sliceDoc(at - 1, at);
  const isOpen = OPEN.includes(open);
  const isClose = CLOSE.includes(open);
  if (!isOpen && !isClose) return null;
  const m = matchBrackets(state, at, dir);
  if (m?.matched && m.end) return m.end.from;
  // Without a tree the text decides.
  const start = dir === 1 ? at : at - 1;
  if (inLiteral(state, start)) return null;
  const mate = isOpen ? CLOSE[OPEN.indexOf(open)] : OPEN[CLOSE.indexOf(open)];
  const step = isOpen ? 1 : -1;
  let depth = 0;
  const doc = state.doc.toString();
  for (let i = start; i >= 0 && i < doc.length; i += step) {
    if (doc[i] !== open && doc[i] !== mate) continue;
    if (inLiteral(state, i)) continue;
    depth += doc[i] === open ? 1 : -1;
    if (depth === 0) return i;
  }
  return null;
}

// Move Caret to Matching Brace.
export const matchBrace: Command = (view) => {
  const { state } = view;
  const head = state.selection.main.head;
  for (const dir of [1, -1] as const) {
    const other = partner(state, head, dir);
    if (other === null) continue;
    // Standing at the start of the first bracket: after its match; else before it.
    const to = dir === 1 ? other + 1 : other;
    view.dispatch({ selection: EditorSelection.cursor(to), scrollIntoView: true, userEvent: "select" });
    return true;
  }
  const open = enclosingOpen(state, head);
  if (open === null) return false;
  view.dispatch({ selection: EditorSelection.cursor(open), scrollIntoView: true, userEvent: "select" });
  return true;
};

// Code block start and end, by braces outside literals.
function codeBlockTarget(state: EditorState, head: number, end: boolean): number | null {
  const doc = state.doc;
  if (!end) {
    if (doc.sliceString(head - 1, head) === "}" && !inLiteral(state, head - 1)) {
      const m = partner(state, head, -1);
      if (m !== null) return m;
    }
    const open = enclosingOpen(state, head, "{");
    return open === null ? null : open + 1;
  }
  if (doc.sliceString(head, head + 1) === "{" && !inLiteral(state, head)) {
    const m = partner(state, head, 1);
    if (m !== null) return m + 1;
  }
  const open = enclosingOpen(state, head, "{");
  if (open === null) return null;
  const close = partner(state, open, 1);
  return close;
}

export function codeBlock(end: boolean, extend: boolean): Command {
  return (view) => {
    const { state } = view;
    const main = state.selection.main;
    const to = codeBlockTarget(state, main.head, end);
    if (to === null) return false;
    view.dispatch({
      selection: extend ? EditorSelection.range(main.anchor, to) : EditorSelection.cursor(to),
      scrollIntoView: true,
      userEvent: "select",
    });
    return true;
  };
}

export const scrollToCenter: Command = (view) => {
  view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main.head, { y: "center" }) });
  return true;
};

// The elements between two brackets: their trimmed spans, split by the commas at the top level.
/** @testOnly */
export function listElements(text: string, base: number): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  let depth = 0;
  let quote: string | null = null;
  let start = 0;
  const push = (end: number) => {
    const piece = text.slice(start, end);
    const lead = piece.length - piece.trimStart().length;
    const trimmed = piece.trim();
    out.push({ from: base + start + lead, to: base + start + lead + trimmed.length });
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quote) {
      if (ch === "\\") i++;
      else if (ch === quote) quote = null;
      continue;
    }
    if (ch === '"' || ch === "'" || ch === "`") quote = ch;
    else if (OPEN.includes(ch)) depth++;
    else if (CLOSE.includes(ch)) depth--;
    else if (ch === "," && depth === 0) {
      push(i);
      start = i + 1;
    }
  }
  push(text.length);
  return out;
}

const ELEMENT_LEVELS = 16;
const ELEMENT_REACH = 20_000;

// Move Element Left/Right: the element at the caret swaps with its neighbour in the innermost
// brackets that hold at least two.
export function moveElement(dir: -1 | 1): Command {
  return (view) => {
    if (!writable(view)) return false;
    const { state } = view;
    if (state.selection.ranges.length !== 1) return false;
    const head = state.selection.main.head;
    let at = head;
    for (let level = 0; level < ELEMENT_LEVELS; level++) {
      const open = enclosingOpen(state, at, OPEN, ELEMENT_REACH);
      if (open === null) return false;
      const close = partner(state, open, 1);
      if (close === null || close < head || close - head > ELEMENT_REACH) {
        at = open;
        continue;
      }
      const elements = listElements(state.sliceDoc(open + 1, close), open + 1);
      const i = elements.findIndex((e) => head >= e.from && head <= e.to);
      if (elements.length >= 2 && i >= 0 && elements.every((e) => e.to > e.from)) {
        const j = i + dir;
        if (j < 0 || j >= elements.length) return false;
        const a = elements[i];
        const b = elements[j];
        const textA = state.sliceDoc(a.from, a.to);
        const textB = state.sliceDoc(b.from, b.to);
        const offset = head - a.from;
        const caret = dir === 1 ? b.from + textB.length - textA.length + offset : b.from + offset;
        view.dispatch({
          changes: [
            { from: a.from, to: a.to, insert: textB },
            { from: b.from, to: b.to, insert: textA },
          ],
          selection: EditorSelection.cursor(caret),
          userEvent: "move.element",
          scrollIntoView: true,
        });
        return true;
      }
      at = open;
    }
    return false;
  };
}

// The block comment tokens of a language when its mode gives none.
const BLOCK_COMMENTS: Record<string, BlockTokens> = {
  c: { open: "/*", close: "*/" },
  cpp: { open: "/*", close: "*/" },
  java: { open: "/*", close: "*/" },
  go: { open: "/*", close: "*/" },
  rust: { open: "/*", close: "*/" },
  csharp: { open: "/*", close: "*/" },
  kotlin: { open: "/*", close: "*/" },
  scala: { open: "/*", close: "*/" },
  swift: { open: "/*", close: "*/" },
  php: { open: "/*", close: "*/" },
  css: { open: "/*", close: "*/" },
  html: { open: "<!--", close: "-->" },
  xml: { open: "<!--", close: "-->" },
  markdown: { open: "<!--", close: "-->" },
  lua: { open: "--[[", close: "]]" },
  haskell: { open: "{-", close: "-}" },
  ocaml: { open: "(*", close: "*)" },
};

function blockTokens(state: EditorState, pos: number, language: string): BlockTokens | null {
  return blockTokensOf(state, pos, language, BLOCK_COMMENTS);
}

// Comment with Block Comment, per range.
export function toggleBlockComment(view: EditorView, language: string): boolean {
  if (!writable(view)) return false;
  const { state } = view;
  const tokens = state.selection.ranges.map((r) => blockTokens(state, r.from, language));
  if (tokens.some((t) => !t)) return false;
  view.dispatch(
    state.changeByRange((r) => {
      const { open, close } = tokens[state.selection.ranges.indexOf(r)]!;
      let from = r.from;
      let to = r.to;
      if (r.empty) {
        const line = state.doc.lineAt(r.head);
        if (!line.text.trim())
          return {
            changes: { from: r.head, insert: open + close },
            range: EditorSelection.cursor(r.head + open.length),
          };
        from = line.from + leadingBlanks(line.text).length;
        to = line.from + line.text.trimEnd().length;
      }
      const inner = state.sliceDoc(from, to);
      const trimmed = inner.trim();
      if (trimmed.startsWith(open) && trimmed.endsWith(close) && trimmed.length >= open.length + close.length) {
        const a = from + inner.indexOf(open);
        const b = from + inner.lastIndexOf(close);
        return {
          changes: [
            { from: a, to: a + open.length },
            { from: b, to: b + close.length },
          ],
          range: EditorSelection.range(a, b - open.length),
        };
      }
      if (state.sliceDoc(from - open.length, from) === open && state.sliceDoc(to, to + close.length) === close)
        return {
          changes: [
            { from: from - open.length, to: from },
            { from: to, to: to + close.length },
          ],
          range: EditorSelection.range(from - open.length, to - open.length),
        };
      return {
        changes: [
          { from, insert: open },
          { from: to, insert: close },
        ],
        range: EditorSelection.range(from + open.length, to + open.length),
      };
    }),
    { userEvent: "input.comment", scrollIntoView: true },
  );
  return true;
}
