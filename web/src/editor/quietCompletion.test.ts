import { describe, expect, it } from "vitest";
import {
  autocompletion,
  CompletionContext,
  completionStatus,
  type CompletionResult,
  type CompletionSource,
} from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { completionAskedExplicitly, matchesNone, quietWhenNothing } from "./quietCompletion";

const WORD = /^\w*$/;

// A state with the quiet source listed as CodeMirror's languageData lists it, the caret at the end.
function editor(doc: string, quiet: ReturnType<typeof quietWhenNothing>) {
  const listed = [{ autocomplete: quiet.source }];
  return EditorState.create({
    doc,
    selection: { anchor: doc.length },
    extensions: [autocompletion(), EditorState.languageData.of((s, pos) => (quiet.quiet(s, pos) ? [] : listed))],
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
