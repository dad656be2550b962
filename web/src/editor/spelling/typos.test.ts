import { EditorState, Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it, test } from "vitest";
import type { EditorContext } from "../service";
import { withWord } from "./dictionary";
import type { Typo } from "./api";
import {
  inScope,
  renamedIdentifier,
  setTypos,
  spellingChoices,
  spellScope,
  typoAt,
  typoField,
  typoItems,
  type TypoMark,
} from "./typos";

const ctx = (readOnly = false): EditorContext => ({
  doc: 1,
  path: "notes.md",
  root: "/r",
  threadId: "t1",
  language: "markdown",
  uiMode: null,
  readOnly,
  large: false,
  virtual: false,
  isDirty: () => false,
});

function withTypos(doc: string, marks: TypoMark[]): EditorState {
  const state = EditorState.create({ doc, extensions: [typoField] });
  return state.update({ effects: setTypos.of(marks) }).state;
}

describe("typos", () => {
  const wrod: TypoMark = { from: 2, to: 6, word: "wrod", context: "prose" };

  test("move with edits before them and go when their own text changes", () => {
    let state = withTypos("a wrod here", [wrod]);
    expect(typoAt(state, 4)?.word).toBe("wrod");
    expect(typoAt(state, 6)?.word).toBe("wrod");
    expect(typoAt(state, 8)).toBeNull();
    state = state.update({ changes: { from: 0, insert: "xx " } }).state;
    expect(typoAt(state, 6)).toMatchObject({ from: 5, to: 9 });
    state = state.update({ changes: { from: 6, to: 7, insert: "o" } }).state;
    expect(typoAt(state, 6)).toBeNull();
  });

  test("the text menu offers Change to… for a typo at the caret outside code and read-only text, and saving it anywhere", () => {
    const at = { x: 0, y: 0 };
    const view = (state: EditorState) => ({ state }) as unknown as EditorView;
    const labels = (state: EditorState, readOnly = false) =>
      spellingChoices(view(state), ctx(readOnly), at).map((i) => (i.kind === "item" ? i.label : ""));
    const saves = ["Save 'wrod' to the project dictionary", "Save 'wrod' to the application dictionary"];
    const prose = withTypos("a wrod here", [wrod]).update({ selection: { anchor: 3 } }).state;
    expect(labels(prose)).toEqual(["Change to…", ...saves]);
    expect(labels(prose, true)).toEqual(saves);
    const away = prose.update({ selection: { anchor: 9 } }).state;
    expect(spellingChoices(view(away), ctx(), at)).toEqual([]);
    const code = withTypos("a wrod here", [{ ...wrod, context: "code" }]).update({ selection: { anchor: 3 } }).state;
    expect(labels(code)).toEqual(saves);
  });
});

describe("saving a word to a dictionary", () => {
  it("stores it lower-cased, once, sorted", () => {
    expect(withWord(["zeta", "Alpha"], "Foo")).toEqual(["alpha", "foo", "zeta"]);
    expect(withWord(["foo"], "FOO")).toEqual(["foo"]);
    expect(withWord([3, "bar"], "Foo")).toEqual(["bar", "foo"]);
  });
});

describe("typos as problems", () => {
  test("the profile's spelling entry gives the check's scope, or none when it is off", () => {
    const cases: [Parameters<typeof spellScope>[0], ReturnType<typeof spellScope>][] = [
      [{}, { code: true, literals: true, comments: true }],
      [{ "builtin:spelling": { options: { processCode: false } } }, { code: false, literals: true, comments: true }],
      [
        { "builtin:spelling": { severity: "error", options: { processComments: false, processLiterals: false } } },
        { code: true, literals: false, comments: false },
      ],
      [{ "builtin:spelling": { enabled: false } }, null],
    ];
    for (const [profile, want] of cases) expect(spellScope(profile)).toEqual(want);
  });

  test("findings of an excluded context are dropped, prose always kept", () => {
    const t = (word: string, context: Typo["context"]): Typo => ({ word, context, start: 0, end: word.length });
    const found = [t("a", "code"), t("b", "literal"), t("c", "comment"), t("d", "prose")];
    const words = (scope: { code: boolean; literals: boolean; comments: boolean }) =>
      inScope(found, scope).map((x) => x.word);
    expect(words({ code: false, literals: true, comments: false })).toEqual(["b", "d"]);
    expect(words({ code: true, literals: false, comments: true })).toEqual(["a", "c", "d"]);
  });

  test("each typo becomes a hint 'Typo: in word' at its line and column", () => {
    const doc = Text.of(["first line", "a wrod here"]);
    expect(typoItems(doc, [{ from: 13, to: 17, word: "wrod", context: "prose" }])).toEqual([
      {
        range: { start: { line: 1, character: 2 }, end: { line: 1, character: 6 } },
        severity: "hint",
        message: "Typo: in word 'wrod'",
        source: "builtin:spelling",
      },
    ]);
  });
});

describe("a typo inside an identifier", () => {
  test.each([
    // identifier, the typo's part, suggestion, the new identifier
    ["getMesage", [3, 9], "message", "getMessage"],
    ["MESAGE_LIMIT", [0, 6], "message", "MESSAGE_LIMIT"],
    ["mesage_count", [0, 6], "message", "message_count"],
    ["getMesage", [3, 9], "mes age", null],
    ["getMesage", [3, 9], "mes-age", null],
    ["recieve", [0, 7], "recieve", null],
  ] as const)("%s with %s changed to %s", (identifier, [from, to], suggestion, want) => {
    expect(renamedIdentifier(identifier, from, to, suggestion)).toBe(want);
  });
});
