// Colouring from the back end's tree-sitter grammar, for a document whose language has no
// CodeMirror mode: asked on creation and 300 ms after the last change once the back end holds the
// text, dropped when the text changed meanwhile, and mapped through later edits until the next.
// Each later ask names the version whose colouring is held, so a keystroke's answer is only what
// changed since, applied over the held marks.
import type { HighlightStyle } from "@codemirror/language";
import { RangeSetBuilder, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { tags as t, type Tag } from "@lezer/highlight";
import { logFailure } from "../floor/notifications";
import { docHighlights, type Highlights } from "./api";

interface ColourSource {
  threadId: string;
  root: string;
  path: string;
  whenSynced(): Promise<void>;
}

const DEBOUNCE_MS = 300;

// The back end's token kinds and the highlight tags they are drawn with.
export const KIND_TAGS: Record<string, Tag> = {
  keyword: t.keyword,
  string: t.string,
  stringSpecial: t.special(t.string),
  escape: t.escape,
  regexp: t.regexp,
  atom: t.atom,
  number: t.number,
  constant: t.constant(t.variableName),
  comment: t.lineComment,
  docComment: t.docComment,
  function: t.function(t.definition(t.variableName)),
  functionCall: t.function(t.variableName),
  builtin: t.standard(t.variableName),
  type: t.typeName,
  namespace: t.namespace,
  variable: t.variableName,
  selfVariable: t.self,
  property: t.propertyName,
  attribute: t.annotation,
  macro: t.macroName,
  label: t.labelName,
  tag: t.tagName,
  operator: t.operator,
  punctuation: t.punctuation,
};

// The triples as marks: `to` held to the text, empty ranges and unknown kinds skipped.
export function colourRanges(
  answer: { kinds: string[]; data: number[] },
  length: number,
  classOf: (kind: string) => string | null,
): { from: number; to: number; cls: string }[] {
  const out: { from: number; to: number; cls: string }[] = [];
  const { kinds, data } = answer;
  for (let i = 0; i + 2 < data.length; i += 3) {
    const from = data[i];
    const to = Math.min(data[i + 1], length);
    const kind = kinds[data[i + 2]];
    if (!Number.isInteger(from) || from < 0 || !(to > from) || kind === undefined) continue;
    const cls = classOf(kind);
    if (cls) out.push({ from, to, cls });
  }
  return out.sort((a, b) => a.from - b.from || a.to - b.to);
}

// The held marks with an answer of what changed applied: every mark that meets one of its ranges
// (ends counted in) goes, and the answer's runs come in. The held marks are the base version's,
// moved through the edits since; outside the ranges they are the new colouring's.
/** @testOnly */
export function applyColourChanges(
  held: DecorationSet,
  answer: Pick<Highlights, "kinds" | "data"> & { ranges: number[] },
  length: number,
  classOf: (kind: string) => string | null,
  markOf: (cls: string) => Decoration,
): DecorationSet {
  const { ranges } = answer;
  if (ranges.length < 2) return held;
  // The ranges ascend and stand apart: the last one starting at or before a mark's end decides.
  const meets = (from: number, to: number) => {
    let lo = 0;
    let hi = ranges.length / 2 - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (ranges[2 * mid] <= to) lo = mid + 1;
      else hi = mid - 1;
    }
    return hi >= 0 && ranges[2 * hi + 1] >= from;
  };
  return held.update({
    filter: (from, to) => !meets(from, to),
    filterFrom: ranges[0],
    filterTo: ranges[ranges.length - 1],
    add: colourRanges(answer, length, classOf).map((r) => markOf(r.cls).range(r.from, r.to)),
    sort: true,
  });
}

const setColours = StateEffect.define<DecorationSet>();
const changeColours = StateEffect.define<(held: DecorationSet) => DecorationSet>();

const coloursField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let out = tr.docChanged ? value.map(tr.changes) : value;
    for (const e of tr.effects) {
      if (e.is(setColours)) out = e.value;
      else if (e.is(changeColours)) out = e.value(out);
    }
    return out;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export function treeColouring(source: ColourSource, style: HighlightStyle): Extension {
  const marks = new Map<string, Decoration>();
  const classOf = (kind: string) => {
    const tag = KIND_TAGS[kind];
    return tag ? style.style([tag]) : null;
  };
  const markOf = (cls: string) => {
    let m = marks.get(cls);
    if (!m) marks.set(cls, (m = Decoration.mark({ class: cls })));
    return m;
  };
  const refresher = ViewPlugin.fromClass(
    class {
      private epoch = 0;
      private timer: ReturnType<typeof setTimeout> | undefined;
      // The version whose colouring the marks hold, moved through the edits since.
      private held: number | undefined;
      constructor(readonly view: EditorView) {
        this.schedule(0);
      }
      update(u: ViewUpdate) {
        if (!u.docChanged) return;
        this.epoch++;
        this.schedule(DEBOUNCE_MS);
      }
      schedule(ms: number) {
        clearTimeout(this.timer);
        this.timer = setTimeout(() => void this.refresh(), ms);
      }
      async refresh() {
        const epoch = this.epoch;
        try {
          await source.whenSynced();
          if (epoch !== this.epoch) return;
          const answer = await docHighlights(source.threadId, source.root, source.path, this.held);
          if (epoch !== this.epoch) return;
          const length = this.view.state.doc.length;
          if (answer.baseVersion !== undefined && answer.baseVersion === this.held && answer.ranges) {
            const changes = { ...answer, ranges: answer.ranges };
            this.view.dispatch({
              effects: changeColours.of((held) => applyColourChanges(held, changes, length, classOf, markOf)),
            });
          } else {
            const b = new RangeSetBuilder<Decoration>();
            for (const r of colourRanges(answer, length, classOf)) b.add(r.from, r.to, markOf(r.cls));
            this.view.dispatch({ effects: setColours.of(b.finish()) });
          }
          this.held = answer.version;
        } catch (e) {
          if (epoch === this.epoch) logFailure("tree-sitter highlights could not be read", e);
        }
      }
      destroy() {
        clearTimeout(this.timer);
        this.epoch++;
      }
    },
  );
  return [coloursField, refresher];
}

// The back end's colours over a range of the state, as class runs (rich-text copy draws them).
export function treeColourRuns(
  state: EditorState,
  from: number,
  to: number,
): { from: number; to: number; cls: string }[] {
  const set = state.field(coloursField, false);
  const out: { from: number; to: number; cls: string }[] = [];
  set?.between(from, to, (a, b, deco) => {
    const cls = (deco.spec as { class?: string }).class;
    if (cls) out.push({ from: a, to: b, cls });
  });
  return out;
}
