// Completion sources left out at a caret where they are known to find nothing. CodeMirror marks every
// source pending at each letter typed and asks it again from a timer; its answer is a transaction of
// its own, an update of every extension, even when it holds nothing and nothing was shown. A source
// whose answer for the word being typed matched none of its options, with a result that stays valid
// while the word grows, matches none for the longer word either: while only that word is typed on,
// the source is not listed at the caret, so the key's own transaction is the only one.
import type { CompletionContext, CompletionResult, CompletionSource } from "@codemirror/autocomplete";
import type { EditorState, Text } from "@codemirror/state";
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

export interface QuietSource {
  source: CompletionSource;
  // Whether the source has nothing for the caret at `pos` of `state`.
  quiet(state: EditorState, pos: number): boolean;
}

// `nullHolds`: the source's null for a word before the caret stays null while that word is typed on.
export function quietWhenNothing(inner: CompletionSource, { nullHolds = false } = {}): QuietSource {
  let nothing: Nothing | null = null;
  let last: { doc: Text; pos: number; asked: number; quiet: boolean } | null = null;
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
    const n = nothing;
    if (!n || n.asked !== asked) return false;
    if (last && last.doc === state.doc && last.pos === pos && last.asked === asked) return last.quiet;
    const q = typedOn(n.doc, n.pos, state.doc, pos) && staysValid(n.result, state, n.from, pos);
    last = { doc: state.doc, pos, asked, quiet: q };
    return q;
  };
  return { source, quiet };
}
