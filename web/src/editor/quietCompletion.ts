// Completion sources left out at a caret where they are known to find nothing. CodeMirror marks every
// source pending at each letter typed and asks it again from a timer; its answer is a transaction of
// its own, an update of every extension, even when it holds nothing and nothing was shown. A source
// whose answer for the word being typed matched none of its options, with a result that stays valid
// while the word grows, matches none for the longer word either: while only that word is typed on,
// the source is not listed at the caret, so the key's own transaction is the only one.
import type { CompletionContext, CompletionResult, CompletionSource } from "@codemirror/autocomplete";
import { StateField, Text, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import { isSubsequence } from "../floor/subsequence";
import { typedOn } from "./typedOn";

const WORD_CHARS = /^[\p{L}\p{N}_$]*$/u;
const WORD_BEFORE = /[\p{L}\p{N}_$]+/u;
// Lower-casing outside ASCII can change a text's length, so only ASCII words are matched here.
const ASCII = /^[\x20-\x7e]*$/;

// An explicit request (Basic Completion) asks every source again, whatever it answered before.
let asked = 0;
export function completionAskedExplicitly(): void {
  asked++;
}

interface Nothing {
  doc: Text;
  pos: number;
  from: number;
  asked: number;
  result: CompletionResult;
}

// Whether the list shows none of the result's options for the typed text: CodeMirror's filter keeps
// only labels that hold the typed characters in order, in either case.
/** @testOnly */
export function matchesNone(result: CompletionResult, typed: string): boolean {
  if (result.options.length === 0) return true;
  if (result.filter === false || !ASCII.test(typed)) return false;
  return !result.options.some((o) => isSubsequence(typed, o.label));
}

// Whether the result still answers for the text from its start to `to`, as CodeMirror would keep it
// rather than ask again: its `validFor`, or for one that updates itself, a word.
function staysValid(result: CompletionResult, state: EditorState, from: number, to: number): boolean {
  const text = state.sliceDoc(from, to);
  const valid = result.validFor;
  if (valid) return typeof valid === "function" ? valid(text, from, to, state) : valid.test(text);
  return result.update !== undefined && WORD_CHARS.test(text);
}

interface QuietSource {
  source: CompletionSource;
  // Whether the source has nothing for the caret at `pos` of `state`.
  quiet(state: EditorState, pos: number): boolean;
  // What follows the text's changes away from the word, for `carried`; part of the view's extensions.
  follow: Extension;
}

// Whether what a source found for the word at `from`-`to` of the text before `tr` (the caret at `to`)
// stays the same over the transaction's changes, none of which touches the word.
/** @testOnly */
export type CarriedOver = (tr: Transaction, from: number, to: number) => boolean;

// `nothing` over `tr`: the same answer, its text and places moved along with the changes, when none
// touches its word and `carried` lets it; null when it does not hold. Its text stays the text before
// the word was typed on, so that the keys typed since and after still read as typed on.
function carriedNothing(n: Nothing, tr: Transaction, carried: CarriedOver): Nothing | null {
  const before = tr.startState.doc;
  const end = n.pos + (before.length - n.doc.length);
  if (!typedOn(n.doc, n.pos, before, end)) return null;
  let touched = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (toA >= n.from && fromA <= end) touched = true;
  });
  // Typed on at the caret, which the check at the caret takes; any other change there it refuses.
  if (touched) return n;
  if (!carried(tr, n.from, end)) return null;
  const pos = tr.changes.mapPos(n.pos);
  return {
    ...n,
    doc: tr.newDoc.replace(pos, tr.changes.mapPos(end), Text.empty),
    pos,
    from: tr.changes.mapPos(n.from),
  };
}

// `nullHolds`: the source's null for a word before the caret stays null while that word is typed on.
// `carried`: a change away from the word keeps what it found, where it says so; any other asks again.
export function quietWhenNothing(
  inner: CompletionSource,
  { nullHolds = false, carried }: { nullHolds?: boolean; carried?: CarriedOver } = {},
): QuietSource {
  let nothing: Nothing | null = null;
  // `nothing` as it stands in each state, while it is the source's last answer (`of`).
  const follow = carried
    ? StateField.define<{ of: Nothing | null; n: Nothing | null }>({
        create: () => ({ of: nothing, n: nothing }),
        update(value, tr) {
          const n = value.of === nothing ? value.n : nothing;
          if (!tr.docChanged || !n) return value.of === nothing && value.n === n ? value : { of: nothing, n };
          return { of: nothing, n: carriedNothing(n, tr, carried) };
        },
      })
    : null;
  const current = (state: EditorState): Nothing | null => {
    const f = follow && state.field(follow, false);
    return f && f.of === nothing ? f.n : nothing;
  };
  let last: { doc: Text; pos: number; asked: number; of: Nothing; quiet: boolean } | null = null;
  const held = (ctx: CompletionContext, result: CompletionResult | null): CompletionResult | null => {
    if (result || !nullHolds) return result;
    const word = ctx.matchBefore(WORD_BEFORE);
    return word && word.from < ctx.pos ? { from: word.from, options: [], validFor: WORD_CHARS } : null;
  };
  const note = (ctx: CompletionContext, answer: CompletionResult | null) => {
    const result = ctx.explicit || ctx.aborted ? null : held(ctx, answer);
    nothing =
      result && result.from <= ctx.pos && matchesNone(result, ctx.state.sliceDoc(result.from, ctx.pos))
        ? { doc: ctx.state.doc, pos: ctx.pos, from: result.from, asked, result }
        : null;
    last = null;
    return answer;
  };
  const source: CompletionSource = (ctx) => {
    const answer = inner(ctx);
    return answer instanceof Promise ? answer.then((r) => note(ctx, r)) : note(ctx, answer);
  };
  const quiet = (state: EditorState, pos: number): boolean => {
    const n = current(state);
    if (!n || n.asked !== asked) return false;
    if (last && last.doc === state.doc && last.pos === pos && last.asked === asked && last.of === n) return last.quiet;
    const q = typedOn(n.doc, n.pos, state.doc, pos) && staysValid(n.result, state, n.from, pos);
    last = { doc: state.doc, pos, asked, of: n, quiet: q };
    return q;
  };
  return { source, quiet, follow: follow ?? [] };
}
