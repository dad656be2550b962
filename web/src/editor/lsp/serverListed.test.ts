import { CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { EditorState, type Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it, vi } from "vitest";
import { listedNames, toCompletions } from "./completion";
import { afterServer, serverListed, withoutListed } from "./serverListed";

const words: CompletionResult = {
  from: 5,
  options: ["prepare", "prepare_auth", "prepared_body"].map((label) => ({ label, type: "text" })),
};
const context = (extensions: Extension = []) =>
  new CompletionContext(EditorState.create({ doc: "self.prep", extensions }), 9, false);
const labels = (r: CompletionResult | null) => r?.options.map((o) => o.label);

describe("the sources after the server", () => {
  it("takes the server's names: its labels, filter texts and plain texts put in, not a snippet's", () => {
    const names = listedNames(
      toCompletions([
        { label: "prepare_auth", kind: 2 },
        { label: " greet(int n)", insertText: "greet", kind: 3 },
        { label: "•size", filterText: "size", kind: 2 },
        { label: "loop", insertText: "for (${1:i}) {}", insertTextFormat: 2 },
      ]),
    );
    expect([...names].sort()).toEqual(["greet", "greet(int n)", "loop", "prepare_auth", "size", "•size"]);
  });

  it("leaves out what a server lists, and keeps the result whole when it lists none of it", () => {
    expect(labels(withoutListed(words, [new Set(["prepare_auth", "prepare"]), null]))).toEqual(["prepared_body"]);
    expect(withoutListed(words, [new Set(["other"]), null])).toBe(words);
    expect(withoutListed(words, [])).toBe(words);
  });

  it("answers at once in a view without a server, and after the server's answer in one with it", async () => {
    const source = afterServer(() => words);
    expect(source(context())).toBe(words);
    let answer: (names: Set<string>) => void = () => {};
    const asked = new Promise<Set<string>>((done) => (answer = done));
    const pending = source(context(serverListed.of(() => asked)));
    expect(pending).toBeInstanceOf(Promise);
    answer(new Set(["prepare_auth"]));
    expect(labels(await pending)).toEqual(["prepare", "prepared_body"]);
    // No answer known for the caret: the words stay.
    expect(labels(await source(context(serverListed.of(() => null))))).toEqual(labels(words));
  });

  it("leaves out of the words shown a server's names that come after them", async () => {
    vi.useFakeTimers();
    try {
      // The server's names once its answer is in, as the server's source gives them.
      let names: Set<string> | null = null;
      const listed = () => names ?? new Promise<null>(() => {});
      const state = EditorState.create({
        doc: "self.prep",
        selection: { anchor: 9 },
        extensions: serverListed.of(listed),
      });
      const view = { state } as unknown as EditorView;
      const pending = afterServer(() => words)(new CompletionContext(state, 9, false, view));
      await vi.advanceTimersByTimeAsync(1000);
      const shown = await pending;
      expect(labels(shown)).toEqual(labels(words));
      names = new Set(["prepare_auth", "prepare"]);
      expect(labels(shown)).toEqual(["prepared_body"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows the words without the server's list when the server is silent", async () => {
    vi.useFakeTimers();
    try {
      const pending = afterServer(() => words)(context(serverListed.of(() => new Promise<null>(() => {}))));
      await vi.advanceTimersByTimeAsync(1000);
      expect(labels(await pending)).toEqual(labels(words));
    } finally {
      vi.useRealTimers();
    }
  });
});
