// The visual aids of a view and the caret's behaviour: whitespace drawn where asked, hard-wrap and
// visual guides, indentation markers, brackets coloured by depth, and the caret that glides, blinks
// softly or keeps itself in the middle of the view.
import { getIndentUnit, syntaxTree } from "@codemirror/language";
import { EditorState, RangeSetBuilder, StateEffect, type ChangeSet, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { part } from "./benchOff";
import { caretHold } from "./caretHold";
import { caretBlinkRate, type EditorPrefs } from "./prefs";

// Brackets are coloured in documents up to this size.
const RAINBOW_MAX_CHARS = 500_000;

type WhitespacePrefs = Pick<EditorPrefs, "whitespace">;

const spaceMark = Decoration.mark({ class: "cm-tk-ws-space" });
const tabMark = Decoration.mark({ class: "cm-tk-ws-tab" });
const indentMark = Decoration.mark({ class: "cm-tk-indent" });

// Where a line's leading whitespace ends and its trailing whitespace starts (a blank line is all
// leading and trailing).
function parts(line: string): { lead: number; trail: number } {
  const lead = line.length - line.replace(/^[ \t]+/, "").length;
  const trail = line.replace(/[ \t]+$/, "").length;
  return { lead, trail: Math.max(trail, lead === line.length ? 0 : trail) };
}

function whitespaceDecorations(view: EditorView, prefs: WhitespacePrefs): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  const { leading, inner, trailing } = prefs.whitespace;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = view.state.doc.lineAt(pos);
      const { lead, trail } = parts(line.text);
      const blank = lead === line.length;
      for (let i = 0; i < line.length; i++) {
        const ch = line.text[i];
        if (ch !== " " && ch !== "\t") continue;
        const shown = blank ? leading || trailing : i < lead ? leading : i >= trail ? trailing : inner;
        if (shown) b.add(line.from + i, line.from + i + 1, ch === " " ? spaceMark : tabMark);
      }
      pos = line.to + 1;
    }
  }
  return b.finish();
}

// Every indent unit of the leading whitespace starts with a thin line.
function indentDecorations(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  const unit = Math.max(1, getIndentUnit(view.state));
  const tab = view.state.tabSize;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = view.state.doc.lineAt(pos);
      let col = 0;
      for (let i = 0; i < line.length; i++) {
        const ch = line.text[i];
        if (ch !== " " && ch !== "\t") break;
        // A line that holds nothing but whitespace draws no guides.
        if (i === line.length - 1) break;
        if (col % unit === 0 && col > 0) b.add(line.from + i, line.from + i + 1, indentMark);
        col = ch === "\t" ? col + tab - (col % tab) : col + 1;
      }
      pos = line.to + 1;
    }
  }
  return b.finish();
}

const SKIPPED = /String|Comment|Regex|Template|Char/i;
const OPEN = "([{";
const CLOSE = ")]}";
const depthMarks = [0, 1, 2].map((d) => Decoration.mark({ class: `cm-tk-bracket-${d}` }));

// Matched brackets outside strings, comments, regular expressions and templates, by depth.
/** @testOnly */
export function bracketDepths(state: EditorState): { pos: number; depth: number }[] {
  const skip: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
    enter: (n) => {
      if (SKIPPED.test(n.name)) {
        skip.push({ from: n.from, to: n.to });
        return false;
      }
      return undefined;
    },
  });
  const text = state.doc.toString();
  const out: { pos: number; depth: number }[] = [];
  const stack: { pos: number; ch: string }[] = [];
  let s = 0;
  for (let i = 0; i < text.length; i++) {
    while (s < skip.length && skip[s].to <= i) s++;
    if (s < skip.length && skip[s].from <= i) {
      i = skip[s].to - 1;
      continue;
    }
    const ch = text[i];
    const open = OPEN.indexOf(ch);
    if (open >= 0) stack.push({ pos: i, ch });
    else {
      const close = CLOSE.indexOf(ch);
      if (close < 0) continue;
      const top = stack[stack.length - 1];
      if (top && OPEN.indexOf(top.ch) === close) {
        stack.pop();
        out.push({ pos: top.pos, depth: stack.length % 3 }, { pos: i, depth: stack.length % 3 });
      } else {
        // A closer that matches nothing resets nothing: it is simply not coloured.
      }
    }
  }
  return out.sort((a, b) => a.pos - b.pos);
}

// The coloured brackets of the whole text as marks. Mapped over an edit, a set moves only the chunks
// the edit touches and keeps the rest as they are, where a list of the brackets was copied whole at
// every key; a bracket the edit removed or replaced drops out (an emptied mark goes).
/** @testOnly */
export function bracketMarks(depths: readonly { pos: number; depth: number }[]): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  for (const d of depths) b.add(d.pos, d.pos + 1, depthMarks[d.depth]);
  return b.finish();
}

// The marks moved over an edit. A bracket that was replaced would keep its mark over what replaced
// it, and is dropped.
/** @testOnly */
export function moveMarks(marks: DecorationSet, changes: ChangeSet): DecorationSet {
  let moved = marks.map(changes);
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (toA > fromA && toB > fromB)
      moved = moved.update({ filter: (from, to) => from < fromB || to > toB, filterFrom: fromB, filterTo: toB });
  });
  return moved;
}

// The brackets a set of marks colours, by place.
/** @testOnly */
export function markedDepths(marks: DecorationSet): { pos: number; depth: number }[] {
  const out: { pos: number; depth: number }[] = [];
  for (let c = marks.iter(); c.value; c.next()) out.push({ pos: c.from, depth: depthMarks.indexOf(c.value) });
  return out;
}

// Depths are counted over the whole text, which in a long file costs more than the key's frame: while
// the text or its tree keeps changing, the colours move with the edits and are counted again once
// typing pauses, or every so often while it goes on.
const RECOUNT_PAUSE_MS = 150;
const RECOUNT_AT_MOST_MS = 1_000;
const recount = StateEffect.define<null>();

const rainbow = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    private timer: ReturnType<typeof setTimeout> | null = null;
    private staleSince = 0;
    constructor(readonly view: EditorView) {
      this.decorations = bracketMarks(bracketDepths(view.state));
    }
    update(u: ViewUpdate) {
      const treeChanged = syntaxTree(u.startState) !== syntaxTree(u.state);
      const asked = u.transactions.some((tr) => tr.effects.some((e) => e.is(recount)));
      if (asked) {
        this.decorations = bracketMarks(bracketDepths(u.state));
        this.staleSince = 0;
      } else if (u.docChanged || treeChanged) {
        if (u.docChanged) this.decorations = moveMarks(this.decorations, u.changes);
        this.schedule();
      }
    }
    private schedule() {
      const now = Date.now();
      if (!this.staleSince) this.staleSince = now;
      if (this.timer !== null) clearTimeout(this.timer);
      const wait = Math.max(0, Math.min(RECOUNT_PAUSE_MS, this.staleSince + RECOUNT_AT_MOST_MS - now));
      this.timer = setTimeout(() => {
        this.timer = null;
        this.view.dispatch({ effects: recount.of(null) });
      }, wait);
    }
    destroy() {
      if (this.timer !== null) clearTimeout(this.timer);
    }
  },
  { decorations: (v) => v.decorations },
);

function decorationsPlugin(make: (view: EditorView) => DecorationSet) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = make(view);
      }
      update(u: ViewUpdate) {
        if (
          u.docChanged ||
          u.viewportChanged ||
          u.startState.facet(EditorState.tabSize) !== u.state.facet(EditorState.tabSize)
        )
          this.decorations = make(u.view);
      }
    },
    { decorations: (v) => v.decorations },
  );
}

// Vertical lines at the hard-wrap column and every visual guide, laid in the content.
function guides(columns: number[]) {
  return ViewPlugin.fromClass(
    class {
      readonly dom: HTMLElement;
      constructor(readonly view: EditorView) {
        this.dom = document.createElement("div");
        this.dom.className = "cm-tk-guides";
        this.dom.setAttribute("aria-hidden", "true");
        for (const c of columns) {
          const line = document.createElement("div");
          line.className = "cm-tk-guide";
          line.dataset.column = String(c);
          this.dom.appendChild(line);
        }
        view.scrollDOM.appendChild(this.dom);
        this.place();
      }
      private placed = { left: -1, char: -1, height: -1 };
      // A measure asked for from the view's own measuring makes it measure the whole view again, and
      // every key changes the geometry (the text): the guides are placed again only when the content's
      // height, its character width or its left edge moved. The view knows the first two; its update
      // from its measuring comes with the layout just read, so the left edge costs nothing there.
      update(u: ViewUpdate) {
        if (!u.geometryChanged) return;
        const view = u.view;
        const p = this.placed;
        const left = u.transactions.length === 0 ? view.contentDOM.offsetLeft : p.left;
        if (left !== p.left || view.defaultCharacterWidth !== p.char || view.contentHeight !== p.height) this.place();
      }
      place() {
        this.view.requestMeasure({
          key: this,
          read: (view) => ({
            left: view.contentDOM.offsetLeft,
            char: view.defaultCharacterWidth,
            height: view.contentHeight,
          }),
          write: (m) => {
            this.placed = m;
            this.dom.style.height = `${m.height}px`;
            this.dom.querySelectorAll<HTMLElement>(".cm-tk-guide").forEach((g) => {
              // The content's lines start 6 px in.
              g.style.left = `${m.left + 6 + Number(g.dataset.column) * m.char}px`;
            });
          },
        });
      }
      destroy() {
        this.dom.remove();
      }
    },
  );
}

const visualTheme = EditorView.baseTheme({
  ".cm-tk-ws-space": {
    backgroundImage: "radial-gradient(circle at 50% 55%, var(--tk-editor-whitespace, #8888) 15%, transparent 20%)",
  },
  ".cm-tk-ws-tab": {
    backgroundImage:
      "linear-gradient(to right, transparent 10%, var(--tk-editor-whitespace, #8888) 10%, var(--tk-editor-whitespace, #8888) 90%, transparent 90%)",
    backgroundSize: "100% 1px",
    backgroundPosition: "0 55%",
    backgroundRepeat: "no-repeat",
  },
  ".cm-tk-indent": { boxShadow: "inset 1px 0 0 var(--tk-editor-indent-guide, #8884)" },
  ".cm-tk-guides": { position: "absolute", top: 0, left: 0, width: 0, pointerEvents: "none", zIndex: 0 },
  ".cm-tk-guide": {
    position: "absolute",
    top: 0,
    bottom: 0,
    width: "1px",
    background: "var(--tk-editor-guide, #8884)",
  },
  ".cm-tk-bracket-0": { color: "var(--tk-syn-keyword)" },
  ".cm-tk-bracket-1": { color: "var(--tk-syn-constant)" },
  ".cm-tk-bracket-2": { color: "var(--tk-syn-function)" },
});

// The aids a view draws, as the settings ask: a heavy document gets no indentation markers and no
// rainbow brackets.
export function visualAids(
  prefs: Pick<
    EditorPrefs,
    | "showWhitespace"
    | "whitespace"
    | "hardWrapGuides"
    | "hardWrapAt"
    | "visualGuides"
    | "indentGuides"
    | "rainbowBrackets"
  >,
  heavy: boolean,
  length: number,
): Extension {
  const columns = [...new Set([...(prefs.hardWrapGuides ? [prefs.hardWrapAt] : []), ...prefs.visualGuides])];
  return [
    visualTheme,
    prefs.showWhitespace ? decorationsPlugin((v) => whitespaceDecorations(v, prefs)) : [],
    columns.length > 0 ? part("visual.guides", guides(columns)) : [],
    heavy || !prefs.indentGuides ? [] : part("visual.indentGuides", decorationsPlugin(indentDecorations)),
    heavy || !prefs.rainbowBrackets || length > RAINBOW_MAX_CHARS ? [] : part("visual.rainbowBrackets", rainbow),
  ];
}

const reducedMotion = () =>
  typeof window !== "undefined" && window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true;

// Keyboard moves of the selection (not clicks, not reveals) keep the caret in the middle.
const centreOnMove = EditorState.transactionExtender.of((tr) => {
  if (!tr.selection || tr.docChanged) return null;
  if (!tr.isUserEvent("select") || tr.isUserEvent("select.pointer") || tr.isUserEvent("select.reveal")) return null;
  return { effects: EditorView.scrollIntoView(tr.selection.main.head, { y: "center" }) };
});

export function caretBehaviour(
  prefs: Pick<
    EditorPrefs,
    | "smoothCaretBlinking"
    | "smoothCaretMovement"
    | "caretMovementStyle"
    | "caretScroll"
    | "caretBlinking"
    | "caretBlinkPeriod"
  >,
): Extension {
  const glide = prefs.smoothCaretMovement && !reducedMotion();
  const ms = prefs.caretMovementStyle === "gliding" ? 180 : 110;
  return [
    prefs.caretScroll === "center" ? centreOnMove : [],
    // A smooth blink fades from its start, so it cannot be held without a change to see.
    prefs.smoothCaretBlinking
      ? EditorView.theme({ ".cm-cursorLayer": { animationTimingFunction: "ease-in-out" } })
      : caretHold(caretBlinkRate(prefs)),
    glide ? EditorView.theme({ ".cm-cursor": { transition: `left ${ms}ms ease-out, top ${ms}ms ease-out` } }) : [],
  ];
}

// Wrapped parts of a line start where its text does: each line hangs by its leading whitespace.
const hangCache = new Map<number, Decoration>();
function hang(columns: number): Decoration {
  let d = hangCache.get(columns);
  if (!d) {
    d = Decoration.line({
      attributes: { style: `padding-left: calc(${columns}ch + 6px); text-indent: -${columns}ch` },
    });
    hangCache.set(columns, d);
  }
  return d;
}

export const hangingIndent = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) this.decorations = this.build(u.view);
    }
    build(view: EditorView): DecorationSet {
      const b = new RangeSetBuilder<Decoration>();
      const tab = view.state.tabSize;
      for (const { from, to } of view.visibleRanges)
        for (let pos = from; pos <= to;) {
          const line = view.state.doc.lineAt(pos);
          let col = 0;
          for (const ch of line.text) {
            if (ch === " ") col++;
            else if (ch === "\t") col += tab - (col % tab);
            else break;
          }
          if (col > 0 && col < line.length) b.add(line.from, line.from, hang(Math.min(col, 200)));
          pos = line.to + 1;
        }
      return b.finish();
    }
  },
  { decorations: (v) => v.decorations },
);
