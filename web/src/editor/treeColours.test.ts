import { EditorState, type ChangeSpec } from "@codemirror/state";
import { Decoration, type DecorationSet } from "@codemirror/view";
import { describe, expect, test } from "vitest";
import { applyColourChanges, colourRanges } from "./treeColours";

// A colourer that stands for the back end's: `fn` a keyword, other words names, digits numbers.
const KINDS = ["keyword", "variable", "number", "unknownKind"];
function colour(text: string): number[] {
  const data: number[] = [];
  for (const m of text.matchAll(/[A-Za-z_]+|[0-9]+|@+/g)) {
    const kind = m[0] === "fn" ? 0 : /^[0-9]/.test(m[0]) ? 2 : m[0].startsWith("@") ? 3 : 1;
    data.push(m.index, m.index + m[0].length, kind);
  }
  return data;
}
// As the back end answers since a held version: the changed stretches widened to their lines, and
// every run of the new colouring that meets one.
function changesSince(text: string, changed: [number, number][]): { ranges: number[]; data: number[] } {
  const spans = changed
    .map(([from, to]): [number, number] => {
      const start = text.lastIndexOf("\n", from - 1) + 1;
      const end = text.indexOf("\n", to);
      return [start, end < 0 ? text.length : end];
    })
    .sort((a, b) => a[0] - b[0]);
  const ranges: number[] = [];
  for (const [from, to] of spans) {
    if (ranges.length && from <= ranges[ranges.length - 1])
      ranges[ranges.length - 1] = Math.max(ranges[ranges.length - 1], to);
    else ranges.push(from, to);
  }
  const all = colour(text);
  const data: number[] = [];
  for (let i = 0; i < all.length; i += 3)
    for (let r = 0; r < ranges.length; r += 2)
      if (all[i] <= ranges[r + 1] && all[i + 1] >= ranges[r]) {
        data.push(all[i], all[i + 1], all[i + 2]);
        break;
      }
  return { ranges, data };
}

const classOf = (kind: string) => (kind === "unknownKind" ? null : `tok-${kind}`);
const marks = new Map<string, Decoration>();
const markOf = (cls: string) => {
  let m = marks.get(cls);
  if (!m) marks.set(cls, (m = Decoration.mark({ class: cls })));
  return m;
};
const setOf = (data: number[], length: number): DecorationSet =>
  Decoration.set(
    colourRanges({ kinds: KINDS, data }, length, classOf).map((r) => markOf(r.cls).range(r.from, r.to)),
    true,
  );
const runsOf = (set: DecorationSet) => {
  const out: [number, number, string][] = [];
  set.between(0, 1e9, (from, to, deco) => {
    out.push([from, to, (deco.spec as { class: string }).class]);
  });
  return out;
};

const TEXT = "fn alpha() { beta(1) }\nfn gamma(x) { x + 22 }\n\nfn delta() { @@ }\nfn omega() {}\n";
const at = (piece: string) => TEXT.indexOf(piece);

describe("the back end's colouring applied as what changed", () => {
  const cases: [string, ChangeSpec][] = [
    ["a letter typed inside a name", { from: at("beta") + 2, insert: "x" }],
    ["a letter typed at a name's end", { from: at("gamma") + 5, insert: "s" }],
    ["a letter typed at a name's start", { from: at("gamma"), insert: "g" }],
    ["a space that splits a name", { from: at("alpha") + 2, insert: " " }],
    ["a name deleted", { from: at("beta"), to: at("beta") + 4 }],
    ["a line break deleted, joining two lines", { from: at("\nfn gamma"), to: at("\nfn gamma") + 1 }],
    ["lines pasted", { from: at("fn omega"), insert: "fn p1() { 7 }\nfn p2() {}\n" }],
    ["a digit typed at the very start", { from: 0, insert: "9" }],
    ["a name typed at the end", { from: TEXT.length, insert: "tail" }],
    [
      "two places in one transaction",
      [
        { from: at("alpha"), to: at("alpha") + 1, insert: "A" },
        { from: at("omega") + 1, insert: "mm" },
      ],
    ],
    ["everything replaced", { from: 0, to: TEXT.length, insert: "fn only() { 1 }\n" }],
  ];

  test.each(cases)("%s gives the whole new colouring", (_what, change) => {
    const before = EditorState.create({ doc: TEXT });
    const tr = before.update({ changes: change });
    const text = tr.state.doc.toString();
    const changed: [number, number][] = [];
    tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => changed.push([fromB, toB]));
    // The marks held for the old text, moved by the editor through the edit.
    const held = setOf(colour(TEXT), TEXT.length).map(tr.changes);
    const answer = { kinds: KINDS, ...changesSince(text, changed) };
    const got = applyColourChanges(held, answer, text.length, classOf, markOf);
    expect(runsOf(got)).toEqual(runsOf(setOf(colour(text), text.length)));
    // Only the changed lines' runs came in.
    if (text.length > 40) expect(answer.data.length).toBeLessThan(colour(text).length);
  });

  test("an answer with nothing changed keeps the marks held", () => {
    const held = setOf(colour(TEXT), TEXT.length);
    const got = applyColourChanges(held, { kinds: KINDS, data: [], ranges: [] }, TEXT.length, classOf, markOf);
    expect(got).toBe(held);
  });
});
