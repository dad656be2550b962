import { describe, expect, it } from "vitest";
import {
  autocompletion,
  CompletionContext,
  completionStatus,
  type CompletionResult,
  type CompletionSource,
} from "@codemirror/autocomplete";
import { javascript } from "@codemirror/lang-javascript";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, type Transaction } from "@codemirror/state";
import { bringsWord } from "./edit/expandWord";
import { completionAskedExplicitly, matchesNone, quietWhenNothing, type CarriedOver } from "./quietCompletion";
import { templatesCarried } from "./templates/expand";

const WORD = /^\w*$/;

// A state with the quiet source listed as CodeMirror's languageData lists it, the caret at the end.
function editor(doc: string, quiet: ReturnType<typeof quietWhenNothing>) {
  const listed = [{ autocomplete: quiet.source }];
  return EditorState.create({
    doc,
    selection: { anchor: doc.length },
    extensions: [
      autocompletion(),
      EditorState.languageData.of((s, pos) => (quiet.quiet(s, pos) ? [] : listed)),
      quiet.follow,
    ],
  });
}

const type = (state: EditorState, text: string) =>
  state.update({ ...state.replaceSelection(text), userEvent: "input.type" }).state;

async function answer(source: CompletionSource, state: EditorState, explicit = false) {
  return source(new CompletionContext(state, state.selection.main.head, explicit));
}

describe("a completion source that found nothing for the typed word", () => {
  const result =
    (labels: string[], more: Partial<CompletionResult> = { validFor: WORD }) =>
    (ctx: CompletionContext): CompletionResult | null => {
      const word = ctx.matchBefore(/\w+/);
      return word ? { from: word.from, options: labels.map((label) => ({ label })), ...more } : null;
    };

  // Each: the source, the text it answered for, what is typed next, and whether the source is then
  // left out (the typed key asks it nothing) or pending again.
  const cases: [string, CompletionSource, { nullHolds?: boolean }, string, string, boolean][] = [
    ["options none of which holds the word", result(["alpha", "beta"]), {}, "x k", "k", true],
    ["an empty answer", result([]), {}, "x k", "kk", true],
    ["an option that holds the word", result(["kick"]), {}, "x k", "k", false],
    ["an option that holds it in the other case", result(["KK"]), {}, "x k", "k", false],
    ["a space typed after it", result(["alpha"]), {}, "x k", " ", false],
    ["a result that is asked again at each key", result(["alpha"], {}), {}, "x k", "k", false],
    ["a result that updates itself", result(["alpha"], { update: (r) => r }), {}, "x k", "k", true],
    ["a list not filtered by the word", result(["alpha"], { filter: false, validFor: WORD }), {}, "x k", "k", false],
    ["null, which may find more", () => null, {}, "x k", "k", false],
    ["null from a source whose null holds", () => null, { nullHolds: true }, "x k", "k", true],
    ["null with no word before the caret", () => null, { nullHolds: true }, "x ", "k", false],
  ];
  it.each(cases)("%s", async (_name, inner, options, doc, typed, quiet) => {
    const q = quietWhenNothing(inner, options);
    const before = editor(doc, q);
    await answer(q.source, before);
    const after = type(before, typed);
    expect(q.quiet(after, after.selection.main.head)).toBe(quiet);
    expect(completionStatus(after)).toBe(quiet ? null : "pending");
  });

  it("is asked again once the text changes elsewhere, or on an explicit request", async () => {
    const q = quietWhenNothing(result(["alpha"]));
    let state = editor("x k", q);
    await answer(q.source, state);
    state = type(state, "k");
    expect(q.quiet(state, state.selection.main.head)).toBe(true);
    const elsewhere = state.update({ changes: { from: 0, insert: "y" } }).state;
    expect(q.quiet(elsewhere, elsewhere.selection.main.head)).toBe(false);
    completionAskedExplicitly();
    expect(q.quiet(state, state.selection.main.head)).toBe(false);
    // An explicit answer keeps nothing: the next key asks again.
    await answer(q.source, state, true);
    expect(q.quiet(type(state, "k"), state.selection.main.head + 1)).toBe(false);
  });

  it("keeps the inner source's answer, sync or not", async () => {
    const found = { from: 2, options: [{ label: "alpha" }], validFor: WORD };
    const state = editor(
      "x k",
      quietWhenNothing(() => null),
    );
    expect(await answer(quietWhenNothing(() => found).source, state)).toBe(found);
    expect(await answer(quietWhenNothing(() => Promise.resolve(found)).source, state)).toBe(found);
  });
});

describe("a source that found nothing, over another writer's text", () => {
  const none = (ctx: CompletionContext): CompletionResult | null => {
    const word = ctx.matchBefore(/\w+/);
    return word ? { from: word.from, options: [{ label: "alpha" }], validFor: WORD } : null;
  };
  const words: CarriedOver = (tr, from, to) => !bringsWord(tr.changes, tr.newDoc, tr.startState.sliceDoc(from, to));
  const at = (state: EditorState) => state.selection.main.head;
  const change = (state: EditorState, edit: { from: number; to?: number; insert?: string }) =>
    state.update({ changes: edit }).state;

  // Each: whether the source lets a change away from the word keep its answer, the change, and
  // whether the next key typed on the word then asks it nothing.
  const cases: [string, CarriedOver | undefined, { from: number; to?: number; insert?: string }, boolean][] = [
    ["a line written above, the source carrying", words, { from: 0, insert: "y\n" }, true],
    ["a line taken away above", words, { from: 0, to: 2 }, true],
    ["a line written after the word's", words, { from: 9, insert: "more\n" }, true],
    ["a source that does not carry", undefined, { from: 0, insert: "y\n" }, false],
    ["the source saying the change matters", () => false, { from: 0, insert: "y\n" }, false],
    ["a word the source would offer", words, { from: 0, insert: "kkkk\n" }, false],
    ["a letter written before the word", words, { from: 5, insert: "z" }, false],
    ["a letter of the word replaced", words, { from: 5, to: 6, insert: "j" }, false],
  ];
  it.each(cases)("%s", async (_name, carried, edit, quiet) => {
    const q = quietWhenNothing(none, { carried });
    let state = editor("x\n\nx kk\n", q);
    state = state.update({ selection: { anchor: 7 } }).state;
    await answer(q.source, state);
    state = change(type(state, "k"), edit);
    const after = type(state, "k");
    expect(q.quiet(after, at(after))).toBe(quiet);
    expect(completionStatus(after)).toBe(quiet ? null : "pending");
  });

  it("holds over changes and keys in turn, and gives way to an explicit request and the answer after it", async () => {
    const q = quietWhenNothing(none, { carried: words });
    let state = editor("x\nx kk", q);
    await answer(q.source, state);
    for (let i = 0; i < 5; i++) {
      state = type(change(state, { from: 0, insert: "y" }), "k");
      expect(q.quiet(state, at(state))).toBe(true);
    }
    completionAskedExplicitly();
    expect(q.quiet(state, at(state))).toBe(false);
    await answer(q.source, state);
    const next = type(change(state, { from: 0, insert: "y" }), "k");
    expect(q.quiet(next, at(next))).toBe(true);
  });
});

describe("templates over a change away from the word", () => {
  const state = (doc: string) => EditorState.create({ doc, extensions: javascript() });
  // Both trees parsed whole: a state's first parse has a time budget, which a loaded machine spends
  // before the end of even these lines.
  const carriedOver = (doc: string, caret: number, edit: { from: number; to?: number; insert?: string }) => {
    const start = state(doc);
    ensureSyntaxTree(start, start.doc.length, 60_000);
    const tr: Transaction = start.update({ changes: edit });
    ensureSyntaxTree(tr.state, tr.state.doc.length, 60_000);
    return templatesCarried(tr, caret - 2, caret);
  };
  // The caret at the end of "kk" on the last line.
  const doc = "let a = 1;\nlet b = 2;\nkk";
  const cases: [string, { from: number; to?: number; insert?: string }, boolean][] = [
    ["a statement written above", { from: 0, insert: "let c = 3;\n" }, true],
    ["a line changed above", { from: 8, to: 9, insert: "4" }, true],
    ["the caret's line changed before the word", { from: 22, insert: "x." }, false],
    ["a comment opened above the caret", { from: 0, insert: "/*" }, false],
    ["a string opened above the caret", { from: 11, insert: "`" }, false],
  ];
  it.each(cases)("%s", (_name, edit, carried) => {
    expect(carriedOver(doc, doc.length, edit)).toBe(carried);
  });
});

describe("whether a result shows none of its options for the typed text", () => {
  const cases: [string, CompletionResult, string, boolean][] = [
    ["no options", { from: 0, options: [] }, "k", true],
    ["letters in order", { from: 0, options: [{ label: "kick" }] }, "kk", false],
    ["letters out of order", { from: 0, options: [{ label: "ab" }] }, "ba", true],
    ["a list shown unfiltered", { from: 0, options: [{ label: "ab" }], filter: false }, "z", false],
    ["a word outside ASCII", { from: 0, options: [{ label: "ab" }] }, "é", false],
  ];
  it.each(cases)("%s", (_name, result, typed, none) => {
    expect(matchesNone(result, typed)).toBe(none);
  });
});
