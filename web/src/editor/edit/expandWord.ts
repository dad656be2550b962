// Cyclic Expand Word: the word before the caret expanded to the document's words that start with
// it, nearest first, then to those of the other open editors; each call takes the next one and the
// typed prefix comes back after the last.
import type { ChangeSet, Extension, Line, Text } from "@codemirror/state";
import type { Completion, CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import { EditorView } from "@codemirror/view";
import { typedOn } from "../typedOn";
import { isWordChar } from "./occurrences";
import { WordChunks } from "./wordChunks";
import { idle } from "../idleSlices";

const WORDS = /[\p{L}\p{N}_$]+/gu;
// The other editors' text read for candidates, in all.
const OTHER_BUDGET = 4 * 1024 * 1024;
// Word completion reads no document longer than this.
const COMPLETION_LIMIT = 8_000_000;
// The nearest words a key lists; past them the list is asked again as the word grows, so that a key
// costs the same in a file of any size.
const LISTED = 200;
// A text of more lines has its words read in idle slices from its first ask, not whole inside that
// key (a fifth of a second at 65,000 lines); until they are, a key lists the words of the lines
// around the caret, this many each side.
const WARM_FROM_LINES = 20_000;
const AROUND_LINES = 1_000;

/** @testOnly */
export function prefixBefore(text: string, pos: number): number {
  let from = pos;
  while (from > 0 && isWordChar(text[from - 1])) from--;
  return from;
}

// The words longer than the prefix and starting with it, the word at the caret left out: before
// the caret nearest first then after it (backward: after first, then before nearest first).
/** @testOnly */
export function candidates(text: string, from: number, to: number, backward: boolean, others: readonly string[] = []) {
  const prefix = text.slice(from, to);
  const before: string[] = [];
  const after: string[] = [];
  for (const m of text.matchAll(WORDS)) {
    const at = m.index ?? 0;
    if (at === from) continue;
    const w = m[0];
    if (w.length <= prefix.length || !w.startsWith(prefix)) continue;
    (at < from ? before : after).push(w);
  }
  before.reverse();
  const ordered = backward ? [...after, ...before] : [...before, ...after];
  let budget = OTHER_BUDGET;
  for (const other of others) {
    if (other.length > budget) continue;
    budget -= other.length;
    for (const m of other.matchAll(WORDS))
      if (m[0].length > prefix.length && m[0].startsWith(prefix)) ordered.push(m[0]);
  }
  return [...new Set(ordered)];
}

interface Cycle {
  doc: Text;
  head: number;
  from: number;
  prefix: string;
  list: string[];
  index: number;
}

const cycles = new WeakMap<EditorView, Cycle>();

type ExpandOutcome = "expanded" | "noWord" | "none";

export function expandWord(view: EditorView, backward: boolean, others: () => readonly string[]): ExpandOutcome {
  const state = view.state;
  const head = state.selection.main.head;
  let cycle = cycles.get(view);
  if (!cycle || cycle.doc !== state.doc || cycle.head !== head) {
    const text = state.doc.toString();
    const from = prefixBefore(text, head);
    if (from === head) return "noWord";
    const list = candidates(text, from, head, backward, others());
    if (list.length === 0) return "none";
    cycle = { doc: state.doc, head, from, prefix: text.slice(from, head), list, index: -1 };
  }
  const index = cycle.index + 1 >= cycle.list.length + 1 ? 0 : cycle.index + 1;
  const word = index === cycle.list.length ? cycle.prefix : cycle.list[index];
  view.dispatch({
    changes: { from: cycle.from, to: head, insert: word },
    selection: { anchor: cycle.from + word.length },
    userEvent: "input.complete",
    scrollIntoView: true,
  });
  cycles.set(view, { ...cycle, doc: view.state.doc, head: cycle.from + word.length, index });
  return "expanded";
}

// What a word that found no longer word says of its text: none but the one at `from` starts with
// `prefix` (the text from `from` to the caret at `pos`).
interface NoneFound {
  doc: Text;
  from: number;
  pos: number;
  prefix: string;
}

// Word completion: the document's words as entries while the typed text is a word. A word that
// found none finds none either once longer while the text around it stays the same: the keys typed
// after it read no words again. `follow` keeps that across the changes made away from the word
// (another writer's, the other views'), unless they bring a word that starts with it.
export function documentWords(large: () => boolean): {
  source: (ctx: CompletionContext) => CompletionResult | null;
  follow: Extension;
} {
  let none: NoneFound | null = null;
  const chunks = new WordChunks();
  // The text whose words are being read in idle slices.
  let warming: Text | null = null;
  const warm = () =>
    idle((ms) => {
      if (!warming) return;
      const end = performance.now() + ms;
      if (chunks.warm(warming, () => performance.now() < end)) warming = null;
      else warm();
    });
  // The last list's entries, given again while a word typed on lists the same words.
  let listed: { words: string[]; options: Completion[] } | null = null;
  const source = (ctx: CompletionContext): CompletionResult | null => {
    const doc = ctx.state.doc;
    if (large() || doc.length > COMPLETION_LIMIT) return null;
    // A word does not cross lines: its start is found in the caret's line, and the whole text is read
    // only when the word could find something.
    const line = doc.lineAt(ctx.pos);
    const from = line.from + prefixBefore(line.text, ctx.pos - line.from);
    if (from === ctx.pos && !ctx.explicit) return null;
    if (none && none.from === from && typedOn(none.doc, none.pos, doc, ctx.pos)) return null;
    none = null;
    if (!chunks.ready() && doc.lines > WARM_FROM_LINES) {
      if (!warming) {
        warming = doc;
        warm();
      }
      // Asked again at the next key: the words farther away may come once all are read.
      const words = aroundCaret(doc, line, from, ctx.pos);
      return words.length ? { from, options: optionsOf(words) } : null;
    }
    const found = chunks.nearest(
      doc,
      from,
      ctx.pos,
      line.text.slice(from - line.from, ctx.pos - line.from),
      LISTED,
      line,
    );
    const list = found.words;
    if (list.length === 0) {
      none = { doc, from, pos: ctx.pos, prefix: doc.sliceString(from, ctx.pos) };
      return null;
    }
    const options =
      listed &&
      (listed.words === list || (listed.words.length === list.length && listed.words.every((w, i) => w === list[i])))
        ? listed.options
        : optionsOf(list);
    listed = { words: list, options };
    return {
      from,
      options,
      validFor: found.complete ? /^[\p{L}\p{N}_$]*$/u : undefined,
    };
  };
  const follow = EditorView.updateListener.of((u) => {
    if (none && u.docChanged && none.doc === u.startState.doc) none = carriedNone(none, u.changes, u.state.doc);
  });
  return { source, follow };
}

// The list's entries, the nearest first.
const optionsOf = (words: readonly string[]): Completion[] =>
  words.map((label, i) => ({ label, type: "text", boost: -99 + Math.max(0, 50 - i) / 100 }));

// The words that start with the text from `from` to `pos` in the lines around the caret's `line`,
// before it nearest first, then after it.
function aroundCaret(doc: Text, line: Line, from: number, pos: number): string[] {
  const first = doc.line(Math.max(1, line.number - AROUND_LINES));
  const last = doc.line(Math.min(doc.lines, line.number + AROUND_LINES));
  const text = doc.sliceString(first.from, last.to);
  return candidates(text, from - first.from, pos - first.from, false).slice(0, LISTED);
}

const TYPED_ON = /^[\p{L}\p{N}_$]*$/u;
// A word's letter, or half of one outside the basic plane: a word is never cut between the two.
const inWord = (ch: string) => isWordChar(ch) || /[\uD800-\uDFFF]/.test(ch);

// `none` over `doc`, the text `changes` made of its own; null when they touch its word (but for word
// characters typed on at the caret) or bring a longer word that starts with its prefix. Only the
// words around each change are read.
/** @testOnly */
export function carriedNone(none: NoneFound, changes: ChangeSet, doc: Text): NoneFound | null {
  let kept = true;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    if (kept && toA >= none.from && fromA <= none.pos)
      kept = fromA === none.pos && toA === none.pos && inserted.lines === 1 && TYPED_ON.test(inserted.toString());
  });
  if (!kept || bringsWord(changes, doc, none.prefix, { from: none.from, to: none.pos })) return null;
  return { doc, from: changes.mapPos(none.from, -1), pos: changes.mapPos(none.pos, 1), prefix: none.prefix };
}

// Whether the words around the changes (read to their ends in `doc`, the text they made, so that two
// halves joined count) hold one longer than `prefix` that starts with it; changes at `skip` (the
// word itself, in the text before them) are not read.
export function bringsWord(
  changes: ChangeSet,
  doc: Text,
  prefix: string,
  skip: { from: number; to: number } | null = null,
): boolean {
  let found = false;
  changes.iterChanges((fromA, toA, fromB, toB) => {
    if (found || (skip && toA >= skip.from && fromA <= skip.to)) return;
    const around = doc.sliceString(wordEdge(doc, fromB, -1), wordEdge(doc, toB, 1));
    for (const m of around.matchAll(WORDS)) if (m[0].length > prefix.length && m[0].startsWith(prefix)) found = true;
  });
  return found;
}

// The start (`dir` -1) or the end (1) of the word `pos` touches in `doc`, read a piece at a time.
function wordEdge(doc: Text, pos: number, dir: -1 | 1): number {
  for (;;) {
    const far = dir < 0 ? Math.max(0, pos - 64) : Math.min(doc.length, pos + 64);
    const piece = dir < 0 ? doc.sliceString(far, pos) : doc.sliceString(pos, far);
    let n = 0;
    if (dir < 0) while (n < piece.length && inWord(piece[piece.length - 1 - n])) n++;
    else while (n < piece.length && inWord(piece[n])) n++;
    if (n < piece.length || far === pos) return pos + dir * n;
    pos = far;
  }
}
