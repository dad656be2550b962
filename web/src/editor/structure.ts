// The structure of a document from the back end's syntax tree: fold regions, the outline, sticky
// scroll over the scopes the top line is in, method separators, and selection that grows and
// shrinks along the tree. Answers are asked 300 ms after the last change, once the back end holds
// the text the view shows, and dropped when the text changed meanwhile.
import { foldEffect, foldService } from "@codemirror/language";
import {
  EditorSelection,
  Facet,
  Prec,
  RangeSetBuilder,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type Text,
} from "@codemirror/state";
import { Decoration, EditorView, keymap, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { orAbsent } from "../floor/drops";
import { logFailure } from "../floor/notifications";
import { text } from "../i18n";
import { docOutline } from "../ipc/documents";
import {
  docFolding,
  docSelectionRanges,
  syntaxErrors,
  syntaxSupport,
  type FoldingRange,
  type OutlineItem,
  type SyntaxErrorItem,
  type SyntaxSupport,
} from "./api";
import { Spans } from "./structureSpans";
import { deadline } from "./deadline";

interface StructureSource {
  doc: number;
  path: string;
  // Settles when the back end holds every edit the view made.
  whenSynced(): Promise<void>;
  // The back end's version of the text once synced.
  version(): number;
}

interface StructureOptions {
  stickyScroll: boolean;
  methodSeparators: boolean;
  // Lines sticky scroll shows at most.
  stickyMax?: number;
  // What a file folds when it opens.
  foldAtOpen?: FoldAtOpen;
}

/** @testOnly */
export interface FoldAtOpen {
  fileHeader: boolean;
  imports: boolean;
  docComments: boolean;
}

const DEBOUNCE_MS = 300;
const STICKY_MAX = 5;
const SEPARATED = new Set(["function", "method", "constructor"]);

// Kept as spans, which hold the text typed since they were last moved apart from them: a long file's
// hundreds of folds and scopes were copied, chunk by chunk, at every key.
interface Structure {
  // From the end of the first line to the end of the last, by start then longest first.
  folds: Spans;
  // From the start of the scope's first line to the end of its last.
  scopes: Spans;
  // The marks of the tree's syntax errors.
  errorMarks: DecorationSet;
  // A line above every function, method and constructor of the outline.
  separators: DecorationSet;
}

const setStructure = StateEffect.define<Structure>();

// Whether an update brought a new answer, for the fold gutter to draw its markers again.
export function structureChanged(u: ViewUpdate): boolean {
  return u.transactions.some((tr) => tr.effects.some((e) => e.is(setStructure)));
}

const EMPTY: Structure = {
  folds: Spans.empty,
  scopes: Spans.empty,
  errorMarks: Decoration.none,
  separators: Decoration.none,
};

const structureField = StateField.define<Structure>({
  create: () => EMPTY,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setStructure)) return e.value;
    if (!tr.docChanged) return value;
    return {
      folds: value.folds.map(tr.changes),
      scopes: value.scopes.map(tr.changes),
      errorMarks: value.errorMarks.map(tr.changes),
      separators: value.separators.map(tr.changes),
    };
  },
});

function foldsOf(doc: Text, ranges: FoldingRange[]): Spans {
  return Spans.sorted(
    ranges
      .filter((r) => r.startLine < r.endLine && r.endLine < doc.lines && r.startLine >= 0)
      .sort((a, b) => a.startLine - b.startLine || b.endLine - a.endLine)
      .map((r) => ({ from: doc.line(r.startLine + 1).to, to: doc.line(r.endLine + 1).to })),
  );
}

function scopesOf(doc: Text, items: OutlineItem[]): { from: number; to: number; kind: string }[] {
  const out: { from: number; to: number; kind: string }[] = [];
  const walk = (list: OutlineItem[], depth: number) => {
    if (depth > 64) return;
    for (const item of list) {
      const { start, end } = item.range;
      if (start.line >= 0 && end.line < doc.lines && start.line <= end.line)
        out.push({ from: doc.line(start.line + 1).from, to: doc.line(end.line + 1).to, kind: item.kind });
      walk(item.children ?? [], depth + 1);
    }
  };
  walk(items, 0);
  return out;
}

function offsetAt(doc: Text, at: { line: number; col: number }): number | null {
  if (at.line < 0 || at.line >= doc.lines) return null;
  const line = doc.line(at.line + 1);
  return line.from + Math.max(0, Math.min(line.length, at.col));
}

function errorsOf(doc: Text, items: SyntaxErrorItem[]): { from: number; to: number; message: string }[] {
  const out: { from: number; to: number; message: string }[] = [];
  for (const e of items.slice(0, 500)) {
    const from = offsetAt(doc, e.range.start);
    const to = offsetAt(doc, e.range.end);
    if (from === null || to === null || to < from) continue;
    out.push({ from, to, message: e.message });
  }
  return out.sort((a, b) => a.from - b.from);
}

// The tree's syntax errors underlined, their message on the mark; a missing node marks the
// character before it. The marks take in what is typed at their ends, as the errors do.
function errorMarksOf(doc: Text, errors: readonly { from: number; to: number; message: string }[]): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  const len = doc.length;
  for (const e of errors) {
    let { from, to } = e;
    if (to === from) {
      if (from > 0) from--;
      else if (to < len) to++;
      else continue;
    }
    b.add(
      from,
      Math.min(to, len),
      Decoration.mark({ class: "cm-tk-syntaxError", attributes: { title: e.message }, inclusive: true }),
    );
  }
  return b.finish();
}

function separatorsOf(doc: Text, scopes: readonly { from: number; kind: string }[]): DecorationSet {
  const starts = new Set<number>();
  for (const sc of scopes) if (SEPARATED.has(sc.kind) && sc.from <= doc.length) starts.add(doc.lineAt(sc.from).from);
  const b = new RangeSetBuilder<Decoration>();
  const line = Decoration.line({ class: "cm-tk-methodSeparator" });
  for (const at of [...starts].sort((x, y) => x - y)) if (at > 0) b.add(at, at, line);
  return b.finish();
}

function structureOf(doc: Text, folds: FoldingRange[], outline: OutlineItem[], found: SyntaxErrorItem[]): Structure {
  const scopes = scopesOf(doc, outline);
  return {
    folds: foldsOf(doc, folds),
    scopes: Spans.from(scopes),
    errorMarks: errorMarksOf(doc, errorsOf(doc, found)),
    separators: separatorsOf(doc, scopes),
  };
}

interface StructureRefresh {
  doc: number;
  view: EditorView;
  outline: OutlineItem[];
  folds: FoldingRange[];
}

const structureListeners = new Set<(r: StructureRefresh) => void>();

function tellStructureListeners(r: StructureRefresh): void {
  for (const l of [...structureListeners]) {
    try {
      l(r);
    } catch (e) {
      logFailure("a structure listener failed", e);
    }
  }
}

// Line comments of the languages the editor opens; "#" but not a preprocessor line or a hashbang.
const LINE_COMMENT =
  /^\s*(\/\/|--|;|#(?![!\s]*(include|import|define|if|ifdef|ifndef|pragma|else|endif|undef|error)\b)(?!!))/;
const DOC_LINE = /^\s*\/\/[/!](?!\/)/;
// A top-level import of the languages the editor opens: import, #include/#import, use, using,
// from … import, extern crate.
const IMPORT_LINE = /^(import\b|#\s*(include|import)\b|use\s|using\s|from\s+\S+\s+import\b|extern\s+crate\b|require\b)/;

// Brackets a line leaves open; text in strings or comments is not told apart, as imports rarely
// hold any.
function openBrackets(line: string): number {
  let depth = 0;
  for (const ch of line) {
    if (ch === "(" || ch === "{" || ch === "[") depth++;
    else if (ch === ")" || ch === "}" || ch === "]") depth--;
  }
  return depth;
}

// The ranges a file folds when it opens, from the back end's fold regions (0-based lines) and, for
// line comments and imports, which the tree leaves unfolded, the text itself. Offsets from the end
// of a range's first line to the end of its last, as the fold regions go.
/** @testOnly */
export function foldsAtOpen(
  doc: Text,
  folds: readonly FoldingRange[],
  which: FoldAtOpen,
): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  const lineText = (n: number) => doc.line(n + 1).text;
  const range = (first: number, last: number) => ({ from: doc.line(first + 1).to, to: doc.line(last + 1).to });
  const comments = folds.filter((f) => f.kind === "comment" && f.startLine < f.endLine && f.endLine < doc.lines);
  // A run of line comments from `first` that `match` takes: its last line.
  const runOf = (first: number, match: RegExp) => {
    let last = first;
    while (last + 1 < doc.lines && match.test(lineText(last + 1))) last++;
    return last;
  };
  // The header: the comment on the first line with text, a hashbang aside.
  let top = 0;
  while (top < doc.lines && (lineText(top).trim() === "" || (top === 0 && lineText(0).startsWith("#!")))) top++;
  let header: { first: number; last: number } | null = null;
  if (top < doc.lines) {
    const block = comments.find((f) => f.startLine === top);
    if (block) header = { first: top, last: block.endLine };
    else if (LINE_COMMENT.test(lineText(top)) && !DOC_LINE.test(lineText(top)))
      header = { first: top, last: runOf(top, LINE_COMMENT) };
  }
  if (which.fileHeader && header && header.last > header.first) out.push(range(header.first, header.last));
  if (which.imports) {
    const given = folds.find((f) => f.kind === "imports" && f.startLine < f.endLine && f.endLine < doc.lines);
    const found = given ? { first: given.startLine, last: given.endLine } : importBlock(doc);
    if (found && found.last > found.first) out.push(range(found.first, found.last));
  }
  if (which.docComments) {
    for (const f of comments)
      if (f.startLine !== header?.first && /^\s*\/\*[*!](?!\/)/.test(lineText(f.startLine)))
        out.push(range(f.startLine, f.endLine));
    for (let n = 0; n < doc.lines; n++) {
      if (!DOC_LINE.test(lineText(n)) || n === header?.first) continue;
      const last = runOf(n, DOC_LINE);
      if (last > n) out.push(range(n, last));
      n = last;
    }
  }
  return out.sort((a, b) => a.from - b.from);
}

// The first block of top-level import lines: blank and comment lines between imports belong to it,
// and an import's open brackets take in the lines up to their close.
function importBlock(doc: Text): { first: number; last: number } | null {
  let n = 0;
  while (n < doc.lines && !IMPORT_LINE.test(doc.line(n + 1).text)) n++;
  if (n >= doc.lines) return null;
  const first = n;
  let last = n;
  let depth = 0;
  for (; n < doc.lines; n++) {
    const t = doc.line(n + 1).text;
    if (depth > 0 || IMPORT_LINE.test(t)) {
      depth = Math.max(0, depth + openBrackets(t));
      last = n;
    } else if (t.trim() !== "" && !LINE_COMMENT.test(t)) break;
  }
  return { first, last };
}

const markOpened = StateEffect.define<null>();
// Whether the folds of opening were made: a view made again from the state folds nothing, and what
// the user unfolded stays so.
const openedField = StateField.define<boolean>({
  create: () => false,
  update: (done, tr) => done || tr.effects.some((e) => e.is(markOpened)),
});

// Asks for the structure on creation and after each pause in typing.
function refresher(source: StructureSource, foldAtOpen: FoldAtOpen | undefined) {
  return ViewPlugin.fromClass(
    class {
      private epoch = 0;
      private readonly timer = deadline(() => void this.refresh());
      // What the grammar offers, asked once: a document without a grammar folds only at region
      // markers and has neither outline nor errors.
      private support: Promise<SyntaxSupport | null>;
      constructor(readonly view: EditorView) {
        this.support = syntaxSupport(source.doc).catch(orAbsent(null));
        this.schedule(0);
      }
      update(u: ViewUpdate) {
        if (!u.docChanged) return;
        this.epoch++;
        this.schedule(DEBOUNCE_MS);
      }
      schedule(ms: number) {
        this.timer.ask(ms);
      }
      async refresh() {
        const epoch = this.epoch;
        try {
          await source.whenSynced();
          if (epoch !== this.epoch) return;
          const support = await this.support;
          if (epoch !== this.epoch) return;
          const grammar = support === null || support.grammar !== undefined;
          // Asked at this version, the back end does not walk a tree the typing has already left.
          const version = source.version();
          const [folds, outline, errors] = await Promise.all([
            docFolding(source.doc, version),
            support?.outline === false ? [] : docOutline(source.doc, version),
            grammar ? syntaxErrors(source.doc, version) : [],
          ]);
          if (epoch !== this.epoch) return;
          this.view.dispatch({ effects: setStructure.of(structureOf(this.view.state.doc, folds, outline, errors)) });
          if (!this.view.state.field(openedField)) {
            // A file opened at a place keeps that place in view.
            const carets = this.view.state.selection.ranges;
            const made = (foldAtOpen ? foldsAtOpen(this.view.state.doc, folds, foldAtOpen) : []).filter(
              (r) => !carets.some((c) => c.head > r.from && c.head <= r.to),
            );
            this.view.dispatch({ effects: [markOpened.of(null), ...made.map((r) => foldEffect.of(r))] });
          }
          tellStructureListeners({ doc: source.doc, view: this.view, outline, folds });
        } catch (e) {
          if (epoch === this.epoch) logFailure(`the structure of ${source.path} is unavailable`, e);
        }
      }
      destroy() {
        this.timer.cancel();
        this.epoch++;
      }
    },
  );
}

const backEndFolds = foldService.of((state: EditorState, _lineStart: number, lineEnd: number) => {
  const to = state.field(structureField, false)?.folds.endOfStartAt(lineEnd) ?? -1;
  return to < 0 ? null : { from: lineEnd, to };
});

// Expand and shrink: each expansion remembers the selection it replaced; an edit or any other
// selection change forgets them.
const pushSelection = StateEffect.define<EditorSelection>();
const popSelection = StateEffect.define<null>();

const selectionStack = StateField.define<EditorSelection[]>({
  create: () => [],
  update(stack, tr) {
    for (const e of tr.effects) {
      if (e.is(pushSelection)) return [...stack, e.value];
      if (e.is(popSelection)) return stack.slice(0, -1);
    }
    return tr.docChanged || tr.selection ? [] : stack;
  },
});

function expandSelection(source: StructureSource) {
  return (view: EditorView): boolean => {
    const before = view.state.selection;
    const epoch = view.state.doc;
    void (async () => {
      try {
        await source.whenSynced();
        const chains = await docSelectionRanges(
          source.doc,
          before.ranges.map((r) => r.from),
        );
        if (view.state.doc !== epoch || !view.state.selection.eq(before)) return;
        const ranges = before.ranges.map((r, i) => {
          const grown = (chains[i] ?? []).find(
            (c) => c.from <= r.from && c.to >= r.to && (c.from < r.from || c.to > r.to),
          );
          return grown ? EditorSelection.range(grown.from, Math.min(grown.to, view.state.doc.length)) : r;
        });
        view.dispatch({
          selection: EditorSelection.create(ranges, before.mainIndex),
          effects: pushSelection.of(before),
          userEvent: "select.expand",
        });
      } catch (e) {
        logFailure(`selection ranges of ${source.path} are unavailable`, e);
      }
    })();
    return true;
  };
}

function shrinkSelection(view: EditorView): boolean {
  const stack = view.state.field(selectionStack, false) ?? [];
  const previous = stack[stack.length - 1];
  if (!previous) return false;
  view.dispatch({ selection: previous, effects: popSelection.of(null), userEvent: "select.shrink" });
  return true;
}

// Made apart from the render that draws it: a handler made there would share its scope, and keep the
// state it was drawn from (its document, tree and fields) alive for as long as the line is shown.
function stickyButton(view: EditorView, n: number, line: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "cm-tk-stickyLine";
  b.textContent = line;
  b.title = text("editor.structure.goToLine", { line: n });
  b.setAttribute("aria-label", b.title);
  b.addEventListener("mousedown", (e) => e.preventDefault());
  b.addEventListener("click", () => {
    const at = view.state.doc.line(Math.min(n, view.state.doc.lines)).from;
    view.dispatch({
      selection: { anchor: at },
      effects: EditorView.scrollIntoView(at, { y: "start" }),
      userEvent: "select.reveal",
    });
    view.focus();
  });
  return b;
}

// The first lines (numbers, the last STICKY_MAX) of the ranges that start on a line above `topLine`
// and end on it or below. Drawn at every scroll and edit above the top: only the ranges around the top
// line's start are visited.
/** @testOnly */
export function stickyLines(doc: Text, sets: readonly Spans[], topLine: number, max = STICKY_MAX): number[] {
  const at = doc.line(topLine).from;
  const starts = new Set<number>();
  for (const set of sets)
    set.at(at, (from) => {
      // On a line before `topLine`, and on it or after.
      if (from < at) starts.add(doc.lineAt(from).number);
    });
  return [...starts].sort((a, b) => a - b).slice(-max);
}

const stickyMax = Facet.define<number, number>({ combine: (v) => v[0] ?? STICKY_MAX });

// The first lines of the multi-line scopes around the top visible line, above the text.
const stickyScroll = ViewPlugin.fromClass(
  class {
    readonly dom: HTMLElement;
    private shown = "";
    // The scroller's offsets and the content's left edge (from the editor's) where the last draw read
    // them, the edge followed since through sideways scrolls.
    private top = -1;
    // Where the top line started at the last draw, moved with the edits since.
    private topAt = -1;
    private scrollLeft = 0;
    private left = -1;
    constructor(readonly view: EditorView) {
      this.dom = document.createElement("div");
      this.dom.className = "cm-tk-sticky";
      this.dom.setAttribute("role", "group");
      this.dom.setAttribute("aria-label", text("editor.structure.sticky"));
      this.dom.hidden = true;
      view.dom.appendChild(this.dom);
      this.onScroll = this.onScroll.bind(this);
      view.scrollDOM.addEventListener("scroll", this.onScroll);
    }
    // A sideways scroll (one at every key past the editor's width) leaves the top line as it was and
    // moves the content's edge by what it scrolled: followed here, without a measure of the view. The
    // edge goes left of the editor's once the text is scrolled past the gutters, so only the top
    // (-1 until the first draw) tells whether anything was read yet.
    onScroll() {
      const { scrollTop, scrollLeft } = this.view.scrollDOM;
      if (scrollTop !== this.top) return this.draw();
      if (scrollLeft === this.scrollLeft) return;
      this.left += this.scrollLeft - scrollLeft;
      this.scrollLeft = scrollLeft;
      this.dom.style.paddingLeft = `${Math.max(0, this.left)}px`;
    }
    // Each draw asks for a measure, and one asked for from the view's own measuring makes it measure
    // the whole view again: only what moves the top line, the lines' texts or the content's left edge
    // draws. The view's update from its measuring comes with the layout just read, so the left edge
    // costs nothing to look at there; the completion's answer (an effect at every key) draws nothing.
    update(u: ViewUpdate) {
      // An edit maps the structure anew: only a new one from the back end, or one (re)configured,
      // draws by itself.
      const structure =
        u.startState.field(structureField, false) !== u.state.field(structureField, false) &&
        (!u.docChanged || u.transactions.some((tr) => tr.effects.some((e) => e.is(setStructure))));
      const changed =
        (u.docChanged && this.edited(u)) ||
        u.viewportMoved ||
        u.heightChanged ||
        structure ||
        u.startState.facet(stickyMax) !== u.state.facet(stickyMax);
      if (
        changed ||
        (u.geometryChanged && u.transactions.length === 0 && Math.abs(this.leftOf(u.view) - this.left) > 0.5)
      )
        this.draw();
    }
    // Whether an edit can change the lines drawn: they are the first lines of ranges that start above
    // the top line and reach it, and their texts, which an edit after the top line leaves where they
    // were (typing below the top, the usual case, draws nothing). The top line is the one the last
    // draw found, moved with the edits since (the layout is not read during an update); a line more
    // is taken for a top read between two lines.
    edited(u: ViewUpdate): boolean {
      const at = this.topAt;
      if (at < 0) return true;
      this.topAt = u.changes.mapPos(at);
      const doc = u.startState.doc;
      const top = doc.lineAt(Math.min(at, doc.length));
      const end = top.number < doc.lines ? doc.line(top.number + 1).to : top.to;
      return u.changes.touchesRange(0, end) !== false;
    }
    leftOf(view: EditorView): number {
      return view.contentDOM.getBoundingClientRect().left - view.dom.getBoundingClientRect().left;
    }
    draw() {
      this.view.requestMeasure({
        key: this,
        // The top line is found while the layout may be read: the write phase may not read it.
        read: (view) => {
          const { scrollTop, scrollLeft } = view.scrollDOM;
          return { scrollTop, scrollLeft, top: view.lineBlockAtHeight(scrollTop).from, left: this.leftOf(view) };
        },
        write: (m) => {
          this.top = m.scrollTop;
          this.topAt = m.top;
          this.scrollLeft = m.scrollLeft;
          this.left = m.left;
          this.render(m.top, m.left);
        },
      });
    }
    render(topFrom: number, left: number) {
      const view = this.view;
      const state = view.state;
      const s = state.field(structureField, false);
      const lines = stickyLines(
        state.doc,
        s ? [s.scopes, s.folds] : [],
        state.doc.lineAt(topFrom).number,
        state.facet(stickyMax),
      );
      this.dom.style.paddingLeft = `${Math.max(0, left)}px`;
      const key = lines.map((n) => `${n}:${state.doc.line(n).text}`).join("\n");
      if (key === this.shown) return;
      this.shown = key;
      this.dom.replaceChildren(...lines.map((n) => stickyButton(view, n, state.doc.line(n).text)));
      this.dom.hidden = lines.length === 0;
    }
    destroy() {
      this.view.scrollDOM.removeEventListener("scroll", this.onScroll);
      this.dom.remove();
    }
  },
);

const syntaxErrorMarks = EditorView.decorations.from(structureField, (s) => s.errorMarks);
const methodSeparators = EditorView.decorations.from(structureField, (s) => s.separators);

const structureTheme = EditorView.baseTheme({
  ".cm-tk-sticky": {
    position: "absolute",
    top: 0,
    left: 0,
    right: 0,
    zIndex: 3,
    display: "flex",
    flexDirection: "column",
    background: "var(--tk-editor-bg, var(--tk-background))",
    borderBottom: "1px solid var(--tk-border, rgba(127,127,127,.35))",
    fontFamily: "var(--cm-font-family)",
    lineHeight: "var(--cm-line-height, 22px)",
  },
  ".cm-tk-sticky[hidden]": { display: "none" },
  ".cm-tk-stickyLine": {
    all: "unset",
    whiteSpace: "pre",
    overflow: "hidden",
    textOverflow: "ellipsis",
    padding: "0 2px 0 6px",
    cursor: "pointer",
  },
  ".cm-tk-stickyLine:hover": { background: "var(--tk-editor-current-line, rgba(127,127,127,.12))" },
  ".cm-tk-syntaxError": { textDecoration: "underline wavy var(--tk-error, #e5484d)", textUnderlineOffset: "3px" },
  ".cm-tk-methodSeparator": { borderTop: "1px solid var(--tk-editor-method-separator, rgba(127,127,127,.45))" },
});

// The structure layer of a view: nothing for a document too large for the back end to parse.
export function structureExtensions(source: StructureSource, opts: StructureOptions, large: boolean): Extension {
  if (large) return [];
  return [
    structureField,
    selectionStack,
    backEndFolds,
    openedField,
    refresher(source, opts.foldAtOpen),
    structureTheme,
    syntaxErrorMarks,
    opts.stickyScroll ? [stickyScroll, stickyMax.of(opts.stickyMax ?? STICKY_MAX)] : [],
    opts.methodSeparators ? methodSeparators : [],
    Prec.high(
      keymap.of([
        { key: "Alt-Shift-ArrowRight", run: expandSelection(source) },
        { key: "Alt-Shift-ArrowLeft", run: shrinkSelection },
      ]),
    ),
  ];
}
