// The structural edits over statements: Move Statement Up/Down and Complete Current Statement. A
// language the page parses moves by the page's syntax tree; another asks the back end's tree, and
// without either the selected lines move.
import { acceptCompletion, completionStatus } from "@codemirror/autocomplete";
import { isolateHistory, moveLineDown, moveLineUp } from "@codemirror/commands";
import {
  ensureSyntaxTree,
  getIndentation,
  getIndentUnit,
  indentString,
  language as languageFacet,
  StreamLanguage,
} from "@codemirror/language";
import { countColumn, EditorSelection, type EditorState, type Line, type Text } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import type { EditorView } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { syntaxErrors as askSyntaxErrors, syntaxStatementAt, syntaxSupport } from "../api";
import { logFailure } from "../../floor/notifications";
import { modeOnItsWay } from "../languages";
import { modelById } from "../manager";
import { holdKeysDuring } from "./heldKeys";
import type { EditorContext } from "../service";

// Past this many characters a document is large: structural edits keep to the text.
const LARGE_CHARS = 2_000_000;
const PARSE_AHEAD = 20_000;
const PARSE_MS = 100;

function parsedInPage(state: EditorState): boolean {
  if (state.doc.length === 0) return true;
  const lang = state.facet(languageFacet);
  return !!lang && !(lang instanceof StreamLanguage);
}

// The page's mode still loading for a document it does not parse yet: the rule is chosen once it is
// in, since a text the page will parse must not get the back end's rule because its grammar came late.
/** @testOnly */
export function modeComing(state: EditorState): Promise<void> | null {
  return parsedInPage(state) ? null : state.facet(modeOnItsWay);
}

const CONTAINERS = new Set([
  "Program",
  "Script",
  "Module",
  "SourceFile",
  "Chunk",
  "Document",
  "StyleSheet",
  "JsonText",
  "Object",
  "Array",
  "BlockMapping",
  "BlockSequence",
  "Suite",
  "CompoundStatement",
  "DeclarationList",
  "FieldDeclarationList",
  "StatementList",
]);
const isContainer = (n: SyntaxNode) =>
  n.type.isTop || CONTAINERS.has(n.name) || n.name.endsWith("Block") || n.name.endsWith("Body");

const DEFINITION = /Function|Method|Class|Interface|Constructor|Enum|Struct|Trait|Impl|Lambda|Arrow|Closure|Func/;
const NOT_DEFINITION = /Body|Block|Call|Name|Type|Keyword|Modifier|List|Param|Signature|Invocation|Reference|Access/;
const isDefinition = (name: string) => DEFINITION.test(name) && !NOT_DEFINITION.test(name);

function holdsDefinition(n: SyntaxNode): boolean {
  if (isDefinition(n.name)) return true;
  for (let c = n.firstChild; c; c = c.nextSibling) if (isDefinition(c.name)) return true;
  return false;
}

const isComment = (n: SyntaxNode) => /comment/i.test(n.name);
const isBrace = (n: SyntaxNode) => /^[{}()[\]]$/.test(n.name);

const firstNonBlank = (line: Line) => line.from + (line.text.length - line.text.trimStart().length);

// The statement that starts at the caret line's first non-blank character.
function statementAt(root: SyntaxNode, line: Line): SyntaxNode | null {
  const pos = firstNonBlank(line);
  if (pos === line.to) return null;
  let found: SyntaxNode | null = null;
  for (let n: SyntaxNode | null = root.resolveInner(pos, 1); n && n.parent; n = n.parent) {
    if (n.from !== pos) break;
    if (isContainer(n.parent)) found = n;
  }
  return found;
}

interface Span {
  // 1-based line numbers, inclusive.
  from: number;
  to: number;
}

// The comment statements directly above a node, line by line.
function withComments(doc: Text, n: SyntaxNode): number {
  let first = doc.lineAt(n.from).number;
  for (let p = n.prevSibling; p && isComment(p); p = p.prevSibling) {
    if (doc.lineAt(p.to).number !== first - 1) break;
    first = doc.lineAt(p.from).number;
  }
  return first;
}

function localSpans(state: EditorState, node: SyntaxNode, up: boolean): { moved: Span; other: Span } | null {
  const doc = state.doc;
  const def = holdsDefinition(node);
  const moved: Span = {
    from: def ? withComments(doc, node) : doc.lineAt(node.from).number,
    to: doc.lineAt(node.to).number,
  };
  if (up) {
    if (moved.from === 1) return null;
    let p = node.prevSibling;
    if (def) while (p && isComment(p) && doc.lineAt(p.from).number >= moved.from) p = p.prevSibling;
    if (p && doc.lineAt(p.to).number === moved.from - 1) {
      if (isBrace(p)) return null;
      const from = holdsDefinition(p) ? withComments(doc, p) : doc.lineAt(p.from).number;
      if (doc.lineAt(p.from).number < doc.lineAt(p.to).number && doc.lineAt(p.to).to !== p.to) return null;
      return { moved, other: { from, to: moved.from - 1 } };
    }
    // The lines above up to the nearest one that is blank or starts a statement.
    let from = moved.from - 1;
    while (from > 1 && doc.line(from).text.trim() && !startsStatement(state, doc.line(from))) from--;
    if (cutsDefinition(state, from, moved.from - 1)) return null;
    return { moved, other: { from, to: moved.from - 1 } };
  }
  if (moved.to === doc.lines) return null;
  const n = node.nextSibling;
  if (n && doc.lineAt(n.from).number === moved.to + 1) {
    if (isBrace(n)) return null;
    const to = doc.lineAt(n.to).number;
    return { moved, other: { from: moved.to + 1, to } };
  }
  let to = moved.to + 1;
  while (to < doc.lines && doc.line(to).text.trim() && !startsStatement(state, doc.line(to + 1))) to++;
  if (cutsDefinition(state, moved.to + 1, to)) return null;
  return { moved, other: { from: moved.to + 1, to } };
}

function startsStatement(state: EditorState, line: Line): boolean {
  const tree = ensureSyntaxTree(state, line.to, PARSE_MS);
  return !!tree && statementAt(tree.topNode, line) !== null;
}

// Whether the lines hold part of a definition that reaches outside them.
function cutsDefinition(state: EditorState, from: number, to: number): boolean {
  const doc = state.doc;
  const tree = ensureSyntaxTree(state, doc.line(to).to, PARSE_MS);
  if (!tree) return false;
  const a = doc.line(from).from;
  const b = doc.line(to).to;
  let cut = false;
  tree.iterate({
    from: a,
    to: b,
    enter: (n) => {
      if (cut) return false;
      if (isDefinition(n.name) && (n.from < a || n.to > b) && !(n.from <= a && n.to >= b)) cut = true;
      return undefined;
    },
  });
  return cut;
}

// Swaps two adjacent line spans; the moved one is re-indented to its new place and the caret keeps
// its offset in it.
function swap(view: EditorView, moved: Span, other: Span, up: boolean, userEvent: string): boolean {
  const { state } = view;
  const doc = state.doc;
  const upper = up ? other : moved;
  const lower = up ? moved : other;
  const text = (s: Span) => doc.sliceString(doc.line(s.from).from, doc.line(s.to).to);
  const movedText = text(moved);
  const otherText = text(other);
  const from = doc.line(upper.from).from;
  const to = doc.line(lower.to).to;
  const head = state.selection.main.head;
  const offset = head - doc.line(moved.from).from;
  // Where the moved lines start once swapped.
  const movedStart = up ? from : from + otherText.length + 1;
  const probeText = up ? `${movedText}\n${otherText}` : `${otherText}\n${movedText}`;
  const probe = state.update({ changes: { from, to, insert: probeText } }).state;
  const want = getIndentation(probe, movedStart);
  const lines = movedText.split("\n");
  const have = /^[ \t]*/.exec(lines[0])![0];
  const haveWidth = have.replace(/\t/g, " ".repeat(state.tabSize)).length;
  let shifted = movedText;
  let delta = 0;
  if (want !== null && want !== haveWidth && lines[0].trim()) {
    const diff = want - haveWidth;
    shifted = lines
      .map((l) => {
        if (!l.trim()) return l;
        const lead = /^[ \t]*/.exec(l)![0];
        const width = Math.max(0, lead.replace(/\t/g, " ".repeat(state.tabSize)).length + diff);
        return indentString(state, width) + l.slice(lead.length);
      })
      .join("\n");
    delta = indentString(state, want).length - have.length;
  }
  const insert = up ? `${shifted}\n${otherText}` : `${otherText}\n${shifted}`;
  view.dispatch({
    changes: { from, to, insert },
    selection: EditorSelection.cursor(Math.max(movedStart, movedStart + offset + delta)),
    userEvent,
    // A move is a step of its own: typing right after it is another.
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
  return true;
}

function localMove(view: EditorView, up: boolean): boolean {
  const { state } = view;
  const line = state.doc.lineAt(state.selection.main.head);
  const tree = ensureSyntaxTree(state, Math.min(state.doc.length, line.to + PARSE_AHEAD), PARSE_MS);
  if (!tree) return false;
  const node = statementAt(tree.topNode, line);
  if (!node) return false;
  const spans = localSpans(state, node, up);
  if (!spans) return true;
  return swap(view, spans.moved, spans.other, up, up ? "move.line" : "move.line");
}

const lineMove = (view: EditorView, up: boolean) => (up ? moveLineUp(view) : moveLineDown(view));

// The structural edits of one editor run one after another, and what is typed meanwhile comes after
// them.
const queues = new WeakMap<EditorView, Promise<unknown>>();
function queued(view: EditorView, work: () => Promise<void>): void {
  const run = (queues.get(view) ?? Promise.resolve()).then(work).catch((e) => logFailure("structural edit failed", e));
  queues.set(view, run);
  holdKeysDuring(view, run);
}

interface Pos {
  line: number;
  col: number;
}
interface Unit {
  range: { start: Pos; end: Pos };
  hasError?: boolean;
}
interface StatementAnswer {
  statement?: Unit | null;
  declaration?: Unit | null;
  prevStatement?: Unit | null;
  nextStatement?: Unit | null;
  prevDeclaration?: Unit | null;
  nextDeclaration?: Unit | null;
}

const offsetOf = (doc: Text, p: Pos) => {
  const line = doc.line(Math.max(1, Math.min(doc.lines, p.line + 1)));
  return line.from + Math.min(line.length, p.col);
};

const COMMENT_LINE = /^\s*(\/\/|\/\*|\*|#|--)/;

// A unit on whole lines: only blanks before it, after it only blanks, `;`, `,` and a line comment.
function wholeLines(doc: Text, u: Unit): Span | null {
  if (u.hasError) return null;
  const from = offsetOf(doc, u.range.start);
  const to = offsetOf(doc, u.range.end);
  const first = doc.lineAt(from);
  const last = doc.lineAt(to);
  if (first.text.slice(0, from - first.from).trim()) return null;
  if (!/^\s*[;,]?\s*(\/\/.*|#.*)?$/.test(last.text.slice(to - last.from))) return null;
  let start = first.number;
  for (let n = start - 1, seen = 0; n >= 1 && seen < 500 && COMMENT_LINE.test(doc.line(n).text); n--, seen++) start = n;
  return { from: start, to: last.number };
}

// The back end's answers for one text: statements per offset (the oldest of 64 dropped first) and
// the error list once; a new text starts afresh, a failed query counts as no answer.
interface SyntaxError {
  range: { start: Pos; end: Pos };
  missing?: boolean;
  expected?: string;
}
const CACHE_OFFSETS = 64;
const answers = new WeakMap<Text, { statements: Map<number, StatementAnswer | null>; errors?: SyntaxError[] | null }>();

function cacheOf(doc: Text) {
  let c = answers.get(doc);
  if (!c) answers.set(doc, (c = { statements: new Map() }));
  return c;
}

async function statementAnswer(doc: Text, id: number, offset: number): Promise<StatementAnswer | null> {
  const c = cacheOf(doc);
  if (c.statements.has(offset)) return c.statements.get(offset) ?? null;
  const answer = await syntaxStatementAt<StatementAnswer>(id, offset).catch(orAbsent(null));
  c.statements.set(offset, answer);
  if (c.statements.size > CACHE_OFFSETS) c.statements.delete(c.statements.keys().next().value as number);
  return answer;
}

// Whether the text or the carets changed while the back end was asked; a transaction that only
// redrew (colours, marks, a server's hints) leaves the answer good.
function movedOn(view: EditorView, before: EditorState): boolean {
  return view.state.doc !== before.doc || !view.state.selection.eq(before.selection);
}

async function syntaxErrors(doc: Text, id: number): Promise<SyntaxError[] | null> {
  const c = cacheOf(doc);
  if (c.errors === undefined) c.errors = await askSyntaxErrors(id).catch(orAbsent(null));
  return c.errors;
}

async function backendMove(view: EditorView, ctx: EditorContext, up: boolean): Promise<void> {
  const before = view.state;
  const support = await syntaxSupport(ctx.doc).catch(orAbsent(null));
  if (movedOn(view, before)) return;
  if (!support?.grammar) {
    lineMove(view, up);
    return;
  }
  await modelById(ctx.doc)?.ensureInStep();
  if (movedOn(view, before)) return;
  const line = before.doc.lineAt(before.selection.main.head);
  if (!line.text.trim()) {
    lineMove(view, up);
    return;
  }
  const answer = await statementAnswer(before.doc, ctx.doc, firstNonBlank(line));
  if (movedOn(view, before)) return;
  if (!answer) {
    lineMove(view, up);
    return;
  }
  const doc = before.doc;
  const inside = (d: Unit, s: Unit) =>
    offsetOf(doc, d.range.start) >= offsetOf(doc, s.range.start) &&
    offsetOf(doc, d.range.end) <= offsetOf(doc, s.range.end);
  const useStatement = !!answer.statement && (!answer.declaration || inside(answer.declaration, answer.statement));
  const unit = useStatement ? answer.statement : answer.declaration;
  const other = useStatement
    ? up
      ? answer.prevStatement
      : answer.nextStatement
    : up
      ? answer.prevDeclaration
      : answer.nextDeclaration;
  const moved = unit ? wholeLines(doc, unit) : null;
  if (!moved) {
    lineMove(view, up);
    return;
  }
  const otherSpan = other ? wholeLines(doc, other) : null;
  if (!otherSpan) return;
  const upper = up ? otherSpan : moved;
  const lower = up ? moved : otherSpan;
  if (upper.to >= lower.from) {
    lineMove(view, up);
    return;
  }
  // The spans swap; the text between them stays.
  const text = (s: Span) => doc.sliceString(doc.line(s.from).from, doc.line(s.to).to);
  const offset = before.selection.main.head - doc.line(moved.from).from;
  const upperFrom = doc.line(upper.from).from;
  const between = doc.sliceString(doc.line(upper.to).to, doc.line(lower.from).from);
  const movedText = text(moved);
  const otherText = text(otherSpan);
  const insert = up ? movedText + between + otherText : otherText + between + movedText;
  const caret = up ? upperFrom + offset : upperFrom + otherText.length + between.length + offset;
  view.dispatch({
    changes: { from: upperFrom, to: doc.line(lower.to).to, insert },
    selection: EditorSelection.cursor(caret),
    userEvent: "move.line",
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
}

const movesLocally = (state: EditorState, ctx: EditorContext) =>
  state.selection.ranges.length > 1 ||
  !state.selection.main.empty ||
  ctx.large ||
  state.doc.length > LARGE_CHARS ||
  !ctx.doc ||
  parsedInPage(state);

function moveLocally(view: EditorView, up: boolean): boolean {
  const sel = view.state.selection;
  if (sel.ranges.length === 1 && sel.main.empty && localMove(view, up)) return true;
  return lineMove(view, up);
}

// The page's rule at once when `byPage` holds and no mode is on its way; otherwise, in turn with the
// other structural edits and once the mode is in, the page's rule if `byPage` holds then, else the
// back end's.
function pageOrBackend(
  view: EditorView,
  byPage: (state: EditorState) => boolean,
  page: () => boolean,
  backend: () => Promise<void>,
): boolean {
  const coming = modeComing(view.state);
  if (byPage(view.state) && !coming) return page();
  queued(view, async () => {
    if (coming) {
      const before = view.state;
      await coming;
      if (movedOn(view, before)) return;
      if (byPage(view.state)) {
        page();
        return;
      }
    }
    await backend();
  });
  return true;
}

export function moveStatement(view: EditorView, ctx: EditorContext, up: boolean): boolean {
  if (view.state.readOnly) return false;
  return pageOrBackend(
    view,
    (state) => movesLocally(state, ctx),
    () => moveLocally(view, up),
    () => backendMove(view, ctx, up),
  );
}

const SEMICOLON = new Set([
  "java",
  "c",
  "cpp",
  "csharp",
  "javascript",
  "javascriptreact",
  "typescript",
  "typescriptreact",
  "rust",
  "php",
  "dart",
  "objective-c",
  "objective-cpp",
  "groovy",
  "zig",
]);
const NO_BRACES = new Set([
  "python",
  "gdscript",
  "ruby",
  "lua",
  "elixir",
  "haskell",
  "shellscript",
  "julia",
  "erlang",
  "fsharp",
  "ocaml",
  "ocaml.interface",
  "yaml",
  "markdown",
  "plaintext",
  "makefile",
  "cmake",
  "toml",
  "ini",
  "properties",
  "sql",
  "r",
  "perl",
  "powershell",
  "bat",
]);
const BLOCK_WORDS =
  /^(if|else|for|while|do|switch|try|catch|finally|fn|fun|func|function|class|struct|enum|impl|trait|interface|object|match|when|loop|unsafe|mod|namespace)\b/;
const PY_WORDS = /^(if|else|elif|for|while|try|except|finally|with|def|class|static func|func|match|case)\b/;
const OPENS_BLOCK =
  /(\bdo(\s*\|[^|]*\|)?|\bthen|\bwhere|\bof)$|^(def|defp|defmodule|class|module|function|local function|if|unless|elsif|elseif|else|while|until|for|case|begin)\b/;

// The code part of a line: trimmed, up to a line comment outside quotes, and where that comment starts.
/** @testOnly */
export function codePart(text: string): { code: string; comment: string } {
  const t = text.trim();
  if (/^(\/\/|#|\*|\/\*|--)/.test(t)) return { code: "", comment: t };
  let quote: string | null = null;
  for (let i = 0; i < t.length; i++) {
    const ch = t[i];
    if (quote) {
      if (ch === "\\") i++;
      else if (ch === quote) quote = null;
      continue;
    }
    if (ch === '"' || ch === "'" || ch === "`") quote = ch;
    else if (t.startsWith("//", i) || (ch === "#" && i > 0 && /\s/.test(t[i - 1])))
      return { code: t.slice(0, i).trimEnd(), comment: t.slice(i) };
  }
  return { code: t, comment: "" };
}

// Complete Current Statement by the text of the caret line.
/** @testOnly */
export function completeByText(view: EditorView, languageId: string): boolean {
  const { state } = view;
  const line = state.doc.lineAt(state.selection.main.head);
  if (!line.text.trim()) return false;
  const indent = /^[ \t]*/.exec(line.text)![0];
  const unit = indentString(state, getIndentUnit(state));
  const { code, comment } = codePart(line.text);
  const tail = comment ? ` ${comment}` : "";
  const braces = !NO_BRACES.has(languageId);
  if (braces && code && BLOCK_WORDS.test(code) && !/[{;,]$/.test(code)) {
    const head = `${indent}${code} {${tail}\n${indent}${unit}`;
    const insert = `${head}\n${indent}}`;
    view.dispatch({
      changes: { from: line.from, to: line.to, insert },
      selection: EditorSelection.cursor(line.from + head.length),
      userEvent: "input.complete",
      scrollIntoView: true,
    });
    return true;
  }
  let next = code;
  if (SEMICOLON.has(languageId) && code && !/[;{},:]$/.test(code)) next = `${code};`;
  else if ((languageId === "python" || languageId === "gdscript") && PY_WORDS.test(code) && !code.endsWith(":"))
    next = `${code}:`;
  const deeper = /[{:]$/.test(next) || (!braces && OPENS_BLOCK.test(code) && !/^module\b.*\bwhere$/.test(code));
  const rebuilt = `${indent}${next}${tail}`;
  const probe = state.update({ changes: { from: line.from, to: line.to, insert: `${rebuilt}\n` } }).state;
  const computed = getIndentation(probe, line.from + rebuilt.length + 1);
  const newIndent = deeper ? indent + unit : computed === null ? indent : indentString(state, computed);
  const insert = `${rebuilt}\n${newIndent}`;
  view.dispatch({
    changes: { from: line.from, to: line.to, insert },
    selection: EditorSelection.cursor(line.from + insert.length),
    userEvent: "input.complete",
    scrollIntoView: true,
  });
  return true;
}

// The mends the back end's errors on the caret line ask for: a missing `;` at its place, the missing
// closers of the line's unclosed brackets at the end of its code.
/** @testOnly */
export function mendsOf(
  state: EditorState,
  errors: readonly SyntaxError[],
  languageId: string,
): { from: number; insert: string }[] {
  const line = state.doc.lineAt(state.selection.main.head);
  // An error node may start before the line and take in the lines after it.
  const onLine = errors.filter((e) => e.range.start.line <= line.number - 1 && e.range.end.line >= line.number - 1);
  if (onLine.length === 0) return [];
  const out: { from: number; insert: string }[] = [];
  const { code } = codePart(line.text);
  const codeEnd = line.from + line.text.indexOf(code) + code.length;
  let closers = "";
  for (const e of onLine) {
    if (!e.missing || e.range.start.line !== line.number - 1) continue;
    const at = offsetOf(state.doc, e.range.start);
    if (e.expected === ";" && !/[;{}]$/.test(state.sliceDoc(line.from, at).trimEnd()))
      out.push({ from: at, insert: ";" });
    else if (e.expected === ")" || e.expected === "]") closers += e.expected;
  }
  if (!/[{;]$/.test(code)) {
    const stack: string[] = [];
    for (const ch of code) {
      if ("([{".includes(ch)) stack.push(")]}"["([{".indexOf(ch)]);
      else if (")]}".includes(ch) && stack[stack.length - 1] === ch) stack.pop();
    }
    const unclosed = stack.reverse().join("");
    if (unclosed.startsWith(closers)) closers = unclosed;
  }
  if (closers.endsWith("}") && SEMICOLON.has(languageId)) closers += ";";
  if (closers) out.push({ from: codeEnd, insert: closers });
  return out;
}

// Heads of blocks that `end` closes, per language.
const BLOCK_HEADS: Record<string, (code: string) => boolean> = {
  ruby: (c) => /^(def|class|module|if|unless|while|until|case|begin|for)\b/.test(c) || /\bdo(\s*\|[^|]*\|)?$/.test(c),
  lua: (c) =>
    /^(local\s+)?function\b/.test(c) ||
    /^(if|for|while)\b/.test(c) ||
    /=\s*function\b/.test(c) ||
    /\bfunction\s*[\w.:]*\s*\([^)]*\)$/.test(c),
  elixir: (c) => /^(defmodule|if|unless|case|cond|for|with|receive|try)\b/.test(c),
};
const PASSED_OVER = /^(else|elsif|elseif|rescue|ensure|when|catch|after|in)\b/;

// Whether a later line closes the head on `line`: the first non-blank line indented no deeper starts
// with `end` (lines at the head's indentation that continue it, such as else, are passed over).
function closedBelow(doc: Text, line: Line, tabSize: number): boolean {
  const width = (t: string) => countColumn(/^[ \t]*/.exec(t)![0], tabSize);
  const own = width(line.text);
  for (let n = line.number + 1; n <= doc.lines; n++) {
    const t = doc.line(n).text;
    if (!t.trim()) continue;
    const w = width(t);
    if (w > own) continue;
    const rest = t.trim();
    if (w === own && PASSED_OVER.test(rest)) continue;
    return /^end\b/.test(rest);
  }
  return false;
}

// Complete Current Statement on an open Ruby, Lua or Elixir block head: the missing opener (then or
// do), a line one level deeper for the caret and "end" at the head's indentation; null when the caret
// line is no such head.
/** @testOnly */
export function closeBlockHead(
  state: EditorState,
  errors: readonly SyntaxError[],
  languageId: string,
): { changes: { from: number; to: number; insert: string }; caret: number } | null {
  const isHead = BLOCK_HEADS[languageId];
  if (!isHead) return null;
  const line = state.doc.lineAt(state.selection.main.head);
  const { code, comment } = codePart(line.text);
  if (!code || !isHead(code) || /\bend$/.test(code) || code.includes("do:")) return null;
  const n = line.number - 1;
  const erred = languageId === "elixir" || errors.some((e) => e.range.start.line <= n && e.range.end.line >= n);
  if (!erred || closedBelow(state.doc, line, state.tabSize)) return null;
  let opener = "";
  if (languageId === "lua") {
    if (/^if\b/.test(code) && !/\bthen$/.test(code)) opener = " then";
    else if (/^(for|while)\b/.test(code) && !/\bdo$/.test(code)) opener = " do";
  } else if (languageId === "elixir" && !/\bdo$/.test(code)) opener = " do";
  const indent = /^[ \t]*/.exec(line.text)![0];
  const unit = indentString(state, getIndentUnit(state));
  const head = `${indent}${code}${opener}${comment ? ` ${comment}` : ""}\n${indent}${unit}`;
  return { changes: { from: line.from, to: line.to, insert: `${head}\n${indent}end` }, caret: line.from + head.length };
}

async function completeByBackend(view: EditorView, ctx: EditorContext): Promise<void> {
  const before = view.state;
  const support = await syntaxSupport(ctx.doc).catch(orAbsent(null));
  if (movedOn(view, before)) return;
  if (!support?.grammar) {
    completeByText(view, ctx.language);
    return;
  }
  await modelById(ctx.doc)?.ensureInStep();
  if (movedOn(view, before)) return;
  const errors = (await syntaxErrors(before.doc, ctx.doc)) ?? [];
  if (movedOn(view, before)) return;
  const closed = closeBlockHead(before, errors, ctx.language);
  if (closed) {
    view.dispatch({
      changes: closed.changes,
      selection: EditorSelection.cursor(closed.caret),
      userEvent: "input.complete",
      scrollIntoView: true,
    });
    return;
  }
  const mends = mendsOf(before, errors, ctx.language);
  if (mends.length) view.dispatch({ changes: mends, userEvent: "input.complete" });
  completeByText(view, ctx.language);
}

const completesByText = (state: EditorState, ctx: EditorContext) =>
  (parsedInPage(state) && ctx.language !== "java") ||
  state.selection.ranges.length > 1 ||
  !ctx.doc ||
  ctx.large ||
  state.doc.length > LARGE_CHARS;

export function completeStatement(view: EditorView, ctx: EditorContext): boolean {
  if (view.state.readOnly) return false;
  if (completionStatus(view.state) === "active") acceptCompletion(view);
  return pageOrBackend(
    view,
    (state) => completesByText(state, ctx),
    () => completeByText(view, ctx.language),
    () => completeByBackend(view, ctx),
  );
}
