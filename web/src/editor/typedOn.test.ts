import { describe, expect, it } from "vitest";
import { EditorState, Text } from "@codemirror/state";
import { typedOn } from "./typedOn";

describe("a text with a word typed on at the caret", () => {
  // A large text, so the edits below share most of its tree with it.
  const lines = Array.from({ length: 3000 }, (_, i) => `line ${i} of the text`);
  lines[1500] = "  al";
  const before = Text.of(lines);
  const caret = before.line(1501).to;
  const edit = (from: number, to: number, insert: string) => before.replace(from, to, Text.of(insert.split("\n")));
  const cases: [string, Text, number, boolean][] = [
    ["the same text", before, caret, true],
    ["letters typed at the caret", edit(caret, caret, "pha_2"), caret + 5, true],
    ["the same text built anew", Text.of(lines), caret, true],
    ["a space typed", edit(caret, caret, "a b"), caret + 3, false],
    ["a line break typed", edit(caret, caret, "a\nb"), caret + 3, false],
    ["a letter taken away", edit(caret - 1, caret, ""), caret - 1, false],
    ["the caret's letters replaced", edit(caret - 2, caret, "be"), caret, false],
    ["an edit elsewhere beside the typing", edit(caret, caret, "p").replace(10, 11, Text.of(["X"])), caret + 1, false],
    ["an edit elsewhere of the same length", edit(5, 6, "Y"), caret, false],
    ["typed, the caret elsewhere", edit(caret, caret, "pha"), caret + 2, false],
  ];
  it.each(cases)("%s", (_name, now, pos, expected) => {
    expect(typedOn(before, caret, now, pos)).toBe(expected);
  });

  it("holds across the transactions of an editor", () => {
    let state = EditorState.create({ doc: before, selection: { anchor: caret } });
    for (const letter of "pha") state = state.update(state.replaceSelection(letter)).state;
    expect(typedOn(before, caret, state.doc, state.selection.main.head)).toBe(true);
  });
});

describe("a text with a word typed on, built in other shapes", () => {
  // Texts of the same content whose trees share nothing, or share all but the caret's chunk.
  const lines = Array.from({ length: 500 }, (_, i) => `line ${i}`);
  const before = Text.of(lines);
  const caret = before.line(250).to;
  const cases: [string, Text, number, boolean][] = [
    ["built anew with the word", Text.of(lines.map((l, i) => (i === 249 ? `${l}ab` : l))), caret + 2, true],
    [
      "built anew, a letter elsewhere changed",
      Text.of(lines.map((l, i) => (i === 3 ? "Line 3" : i === 249 ? `${l}ab` : l))),
      caret + 2,
      false,
    ],
    [
      "built anew, the last line changed",
      Text.of(lines.map((l, i) => (i === 499 ? "line 49X" : i === 249 ? `${l}ab` : l))),
      caret + 2,
      false,
    ],
    ["typed at the text's start", before.replace(0, 0, Text.of(["xy"])), 2, false],
    [
      "a line joined elsewhere, the length kept",
      before.replace(5, 6, Text.of(["", ""])).replace(caret, caret, Text.of(["a"])),
      caret + 1,
      false,
    ],
  ];
  it.each(cases)("%s", (_name, now, pos, expected) => {
    expect(typedOn(before, caret, now, pos)).toBe(expected);
  });

  it("at the text's start and end", () => {
    expect(typedOn(before, 0, before.replace(0, 0, Text.of(["xy"])), 2)).toBe(true);
    expect(
      typedOn(before, before.length, before.replace(before.length, before.length, Text.of(["xy"])), before.length + 2),
    ).toBe(true);
    expect(typedOn(Text.empty, 0, Text.of(["abc"]), 3)).toBe(true);
    expect(typedOn(Text.of(["a"]), 1, Text.of(["ab"]), 2)).toBe(true);
    expect(typedOn(Text.of(["a"]), 1, Text.of(["bb"]), 2)).toBe(false);
  });
});

describe("a text with a word typed on, the two compared leaf by leaf", () => {
  // Texts of a few lines are one leaf each, made apart: their lines are compared as strings.
  const cases: [string, string[], number, string[], number, boolean][] = [
    ["the same lines", ["ab", "cd", "ef"], 5, ["ab", "cdx", "ef"], 6, true],
    ["a line before the caret's changed", ["ab", "cd", "ef"], 5, ["aB", "cdx", "ef"], 6, false],
    ["a line after the caret's changed", ["ab", "cd", "ef"], 5, ["ab", "cdx", "eF"], 6, false],
    ["the caret's line changed before it", ["ab", "cd", "ef"], 5, ["ab", "Cdx", "ef"], 6, false],
    ["the caret's line changed after it", ["ab", "cd ee", "ef"], 5, ["ab", "cdx eE", "ef"], 6, false],
    ["a line break moved", ["ab", "cd", "ef"], 5, ["abc", "dx", "ef"], 6, false],
    ["typed at a line's start", ["ab", "cd"], 3, ["ab", "xcd"], 4, true],
    ["typed at a line's end before a break", ["ab", "cd"], 2, ["abx", "cd"], 3, true],
  ];
  it.each(cases)("%s", (_name, before, bp, now, np, expected) => {
    expect(typedOn(Text.of(before), bp, Text.of(now), np)).toBe(expected);
  });
});

describe("a text with a word typed on, against putting the word in and comparing", () => {
  // What the answer means, written out: `before` with the typed text put in is `now`.
  const expected = (before: Text, bp: number, now: Text, np: number) => {
    if (np < bp || bp > before.length || np > now.length || now.length - np !== before.length - bp) return false;
    const typed = now.sliceString(bp, np);
    return /^[\p{L}\p{N}_$]*$/u.test(typed) && before.replace(bp, bp, Text.of([typed])).eq(now);
  };
  it("agrees over edits of every kind near and away from the caret", () => {
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const pieces = ["", "a", "b_1", "x y", "\n", "q\nr", "é"];
    const base = Text.of(Array.from({ length: 700 }, (_, i) => `l${i % 13} ${"z".repeat(i % 5)}`));
    for (let round = 0; round < 400; round++) {
      const bp = rand(base.length + 1);
      let now = base;
      let np = bp;
      // The typing, then an edit somewhere that may undo the claim.
      const typed = pieces[rand(pieces.length)];
      now = now.replace(bp, bp, Text.of(typed.split("\n")));
      np = bp + typed.length;
      if (rand(2)) {
        const at = rand(now.length + 1);
        const to = Math.min(now.length, at + rand(3));
        const put = pieces[rand(pieces.length)];
        now = now.replace(at, to, Text.of(put.split("\n")));
        if (at < np) np = Math.max(at, np + put.length - (to - at));
      }
      expect(typedOn(base, bp, now, np), `round ${round}`).toBe(expected(base, bp, now, np));
    }
  });
});
