// Occurrence selection: Add Selection for Next Occurrence, Select All Occurrences and Unselect
// Occurrence, with the memory of whole words and of a press that found nothing (any other edit or
// caret move forgets it).
import { Annotation, EditorSelection, StateEffect, StateField, type SelectionRange } from "@codemirror/state";
import { EditorView, type Command } from "@codemirror/view";

interface Memory {
  wholeWords: boolean;
  notFound: boolean;
}

const FORGOTTEN: Memory = { wholeWords: false, notFound: false };
const remember = StateEffect.define<Memory>();
const ours = Annotation.define<boolean>();

export const occurrenceMemory = StateField.define<Memory>({
  create: () => FORGOTTEN,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(remember)) return e.value;
    if (tr.annotation(ours)) return value;
    return tr.docChanged || tr.selection ? FORGOTTEN : value;
  },
});

// A Unicode letter, a Unicode digit, `_` or `$`.
const WORD = /[\p{L}\p{N}_$]/u;
export const isWordChar = (ch: string) => ch !== "" && WORD.test(ch);

function wordAround(text: string, pos: number): { from: number; to: number } | null {
  let from = pos;
  let to = pos;
  while (from > 0 && isWordChar(text[from - 1])) from--;
  while (to < text.length && isWordChar(text[to])) to++;
  return from === to ? null : { from, to };
}

// Whether a match at [from, to) neither starts nor ends inside a word.
function wholeAt(text: string, from: number, to: number): boolean {
  return !isWordChar(text[from - 1] ?? "") && !isWordChar(text[to] ?? "");
}

function next(text: string, needle: string, from: number, whole: boolean): number {
  for (let at = text.indexOf(needle, from); at >= 0; at = text.indexOf(needle, at + 1))
    if (!whole || wholeAt(text, at, at + needle.length)) return at;
  return -1;
}

function rangeLike(model: SelectionRange, from: number, to: number): SelectionRange {
  return model.anchor > model.head ? EditorSelection.range(to, from) : EditorSelection.range(from, to);
}

export const selectNextOccurrence: Command = (view) => {
  const state = view.state;
  const main = state.selection.main;
  const text = state.doc.toString();
  if (main.empty) {
    const w = wordAround(text, main.head);
    if (!w) return false;
    const ranges = state.selection.ranges.map((r, i) =>
      i === state.selection.mainIndex ? EditorSelection.range(w.from, w.to) : r,
    );
    view.dispatch({
      selection: EditorSelection.create(ranges, state.selection.mainIndex),
      effects: remember.of({ wholeWords: true, notFound: false }),
      annotations: ours.of(true),
      userEvent: "select",
    });
    return true;
  }
  const memory = state.field(occurrenceMemory, false) ?? FORGOTTEN;
  const needle = state.sliceDoc(main.from, main.to);
  const at = next(text, needle, memory.notFound ? 0 : main.to, memory.wholeWords);
  if (at < 0) {
    view.dispatch({ effects: remember.of({ ...memory, notFound: true }), annotations: ours.of(true) });
    return true;
  }
  const end = at + needle.length;
  if (state.selection.ranges.some((r) => r.from === at && r.to === end)) {
    view.dispatch({ effects: remember.of({ ...memory, notFound: false }), annotations: ours.of(true) });
    return true;
  }
  const ranges = [...state.selection.ranges, rangeLike(main, at, end)];
  view.dispatch({
    selection: EditorSelection.create(ranges, ranges.length - 1),
    effects: [remember.of({ ...memory, notFound: false }), EditorView.scrollIntoView(at)],
    annotations: ours.of(true),
    userEvent: "select",
  });
  return true;
};

export const selectAllOccurrences: Command = (view) => {
  const state = view.state;
  const main = state.selection.main;
  const text = state.doc.toString();
  let model: SelectionRange = main;
  let whole = false;
  if (main.empty) {
    const w = wordAround(text, main.head);
    if (!w) return false;
    model = EditorSelection.range(w.from, w.to);
    whole = true;
  }
  const needle = text.slice(model.from, model.to);
  const ranges: SelectionRange[] = [];
  let mainIndex = 0;
  for (let at = next(text, needle, 0, whole); at >= 0; at = next(text, needle, at + needle.length, whole)) {
    if (at === model.from) mainIndex = ranges.length;
    ranges.push(rangeLike(main, at, at + needle.length));
  }
  if (ranges.length === 0) return false;
  view.dispatch({
    selection: EditorSelection.create(ranges, mainIndex),
    effects: remember.of({ wholeWords: whole, notFound: false }),
    annotations: ours.of(true),
    userEvent: "select",
  });
  return true;
};

export const unselectOccurrence: Command = (view) => {
  const sel = view.state.selection;
  const main = sel.main;
  const memory = view.state.field(occurrenceMemory, false) ?? FORGOTTEN;
  if (sel.ranges.length === 1) {
    view.dispatch({ selection: EditorSelection.cursor(main.head), annotations: ours.of(true), userEvent: "select" });
    return true;
  }
  const rest = sel.ranges.filter((_, i) => i !== sel.mainIndex);
  let mainIndex = rest.length - 1;
  for (let i = rest.length - 1; i >= 0; i--)
    if (rest[i].from < main.from) {
      mainIndex = i;
      break;
    }
  view.dispatch({
    selection: EditorSelection.create(rest, mainIndex),
    effects: [remember.of({ ...memory, notFound: false }), EditorView.scrollIntoView(rest[mainIndex].head)],
    annotations: ours.of(true),
    userEvent: "select",
  });
  return true;
};
