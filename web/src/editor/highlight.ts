// Syntax colouring of the visible ranges from the syntax tree. CodeMirror's own tree highlighter
// reaches the viewport by stepping through every node before it, one sibling at a time: in a long
// file seen near its end that walk, redone at every change of the tree (each key, each patch),
// costs more than the colouring. This one enters each node at the first child that reaches the
// range, which descends through the tree's balancing nodes instead of along them; what it colours
// is the same.
import { syntaxTree, type HighlightStyle } from "@codemirror/language";
import { Prec, RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { NodeProp, type Tree, type TreeCursor } from "@lezer/common";
import { getStyleTags, type Highlighter, type Tag } from "@lezer/highlight";

const NO_TAGS: readonly Tag[] = [];

function classesOf(highlighters: readonly Highlighter[], tags: readonly Tag[]): string | null {
  let result: string | null = null;
  for (const h of highlighters) {
    const cls = h.style(tags);
    if (cls) result = result ? `${result} ${cls}` : cls;
  }
  return result;
}

class Builder {
  private at: number;
  private cls = "";
  constructor(
    from: number,
    readonly highlighters: readonly Highlighter[],
    private span: (from: number, to: number, cls: string) => void,
  ) {
    this.at = from;
  }

  startSpan(at: number, cls: string): void {
    if (cls === this.cls) return;
    this.flush(at);
    if (at > this.at) this.at = at;
    this.cls = cls;
  }

  flush(to: number): void {
    if (to > this.at && this.cls) this.span(this.at, to, this.cls);
  }

  range(cursor: TreeCursor, from: number, to: number, inherited: string, highlighters: readonly Highlighter[]): void {
    const { type, from: start, to: end } = cursor;
    if (start >= to || end <= from) return;
    if (type.isTop) highlighters = this.highlighters.filter((h) => !h.scope || h.scope(type));
    let cls = inherited;
    const rule = getStyleTags(cursor);
    const tagCls = classesOf(highlighters, rule?.tags ?? NO_TAGS);
    if (tagCls) {
      if (cls) cls += " ";
      cls += tagCls;
      if (rule!.inherit) inherited += (inherited ? " " : "") + tagCls;
    }
    this.startSpan(Math.max(from, start), cls);
    if (rule?.opaque) return;
    const mounted = cursor.tree?.prop(NodeProp.mounted);
    if (mounted?.overlay) {
      const inner = cursor.node.enter(mounted.overlay[0].from + start, 1)!;
      const innerHighlighters = this.highlighters.filter((h) => !h.scope || h.scope(mounted.tree.type));
      const hasChild = cursor.firstChild();
      for (let i = 0, pos = start; ; i++) {
        const next = i < mounted.overlay.length ? mounted.overlay[i] : null;
        const nextPos = next ? next.from + start : end;
        const rangeFrom = Math.max(from, pos);
        const rangeTo = Math.min(to, nextPos);
        if (rangeFrom < rangeTo && hasChild) {
          while (cursor.from < rangeTo) {
            this.range(cursor, rangeFrom, rangeTo, inherited, highlighters);
            this.startSpan(Math.min(rangeTo, cursor.to), cls);
            if (cursor.to >= nextPos || !cursor.nextSibling()) break;
          }
        }
        if (!next || nextPos > to) break;
        pos = next.to + start;
        if (pos > from) {
          this.range(inner.cursor(), Math.max(from, next.from + start), Math.min(to, pos), "", innerHighlighters);
          this.startSpan(Math.min(to, pos), cls);
        }
      }
      if (hasChild) cursor.parent();
    } else if (cursor.childAfter(from)) {
      if (mounted) inherited = "";
      do {
        if (cursor.from >= to) break;
        this.range(cursor, from, to, inherited, highlighters);
        this.startSpan(Math.min(to, cursor.to), cls);
      } while (cursor.nextSibling());
      cursor.parent();
    }
  }
}

// Calls `put` in order of position for every run of [from, to) that the highlighters give classes.
/** @testOnly */
export function highlightRange(
  tree: Tree,
  highlighter: Highlighter | readonly Highlighter[],
  put: (from: number, to: number, cls: string) => void,
  from = 0,
  to = tree.length,
): void {
  const highlighters = Array.isArray(highlighter) ? highlighter : [highlighter as Highlighter];
  const builder = new Builder(from, highlighters, put);
  builder.range(tree.cursor(), from, to, "", highlighters);
  builder.flush(to);
}

function visibleDecorations(
  view: EditorView,
  tree: Tree,
  highlighters: readonly Highlighter[],
  marks: Map<string, Decoration>,
) {
  if (!tree.length) return Decoration.none;
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges)
    highlightRange(
      tree,
      highlighters,
      (f, t, cls) => {
        let mark = marks.get(cls);
        if (!mark) marks.set(cls, (mark = Decoration.mark({ class: cls })));
        builder.add(f, t, mark);
      },
      from,
      to,
    );
  return builder.finish();
}

// The colouring of a view in `style`, redrawn when the tree or the viewport changes; while the parse
// has not reached the viewport yet, the colours move with the edits.
export function treeHighlighting(style: HighlightStyle): Extension {
  const highlighters = [style];
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      private tree: Tree;
      private decoratedTo: number;
      private marks = new Map<string, Decoration>();
      constructor(view: EditorView) {
        this.tree = syntaxTree(view.state);
        this.decorations = visibleDecorations(view, this.tree, highlighters, this.marks);
        this.decoratedTo = view.viewport.to;
      }
      update(u: ViewUpdate) {
        const tree = syntaxTree(u.state);
        const { viewport } = u.view;
        const mappedTo = u.changes.mapPos(this.decoratedTo, 1);
        if (tree.length < viewport.to && tree.type === this.tree.type && mappedTo >= viewport.to) {
          this.decorations = this.decorations.map(u.changes);
          this.decoratedTo = mappedTo;
        } else if (tree !== this.tree || u.viewportChanged) {
          this.tree = tree;
          this.decorations = visibleDecorations(u.view, tree, highlighters, this.marks);
          this.decoratedTo = viewport.to;
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
  return [style.module ? EditorView.styleModule.of(style.module) : [], Prec.high(plugin)];
}
