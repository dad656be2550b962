import { describe, expect, it } from "vitest";
import { chooseName, type NamedOccurrence } from "./names";

const r = (l1: number, c1: number, l2: number, c2: number) => ({
  start: { line: l1, col: c1 },
  end: { line: l2, col: c2 },
});
const def = (scope: ReturnType<typeof r>): NamedOccurrence => ({ range: r(0, 0, 0, 1), role: "definition", scope });
const use = (scope?: ReturnType<typeof r>): NamedOccurrence => ({ range: r(0, 0, 0, 1), role: "reference", scope });
const name: NamedOccurrence = { range: r(0, 0, 0, 1), role: "name" };

// The place of the declaration (line 1) and of a second occurrence it replaces (line 3).
const PLACES = [
  { line: 1, col: 2 },
  { line: 3, col: 4 },
];
const LOOP = "for (const value of items) {\n  x(value * scale);\n  {\n    y(value * scale);\n  }\n}\n";

describe("the name a new binding gets", () => {
  it.each<[string, string, string, Record<string, NamedOccurrence[]> | null, string[], string]>([
    ["a guess the file never spells", "value", "x(a * b);\n", {}, [], "value"],
    ["a guess spelled only where the tree lists no identifier", "value", "// value\nx(a * b);\n", {}, [], "value"],
    ["a longer word is not the guess", "value", "values.map(f);\n$value;\n", {}, [], "value"],
    [
      "the loop variable bound where it goes",
      "value",
      LOOP,
      { value: [def(r(0, 0, 5, 1)), use(r(0, 0, 5, 1))] },
      [],
      "value1",
    ],
    [
      "the next number too when it is bound",
      "value",
      `${LOOP}value1\n`,
      { value: [def(r(0, 0, 5, 1))], value1: [def(r(0, 0, 7, 0))] },
      [],
      "value2",
    ],
    ["a name bound outside the file (no scope)", "value", LOOP, { value: [use()] }, [], "value1"],
    ["a binding only in another function", "value", LOOP, { value: [def(r(8, 0, 12, 1))] }, [], "value"],
    ["a binding at a replaced occurrence only", "value", LOOP, { value: [def(r(2, 2, 4, 3))] }, [], "value1"],
    [
      "a tree without scopes: no identifier may spell it",
      "value",
      `${LOOP}value1\n`,
      { value: [name], value1: [name] },
      [],
      "value2",
    ],
    [
      "a member's name, which no scope holds",
      "size",
      "w.size;\n",
      { size: [{ ...name, kind: "property_identifier" }] },
      [],
      "size",
    ],
    ["a name another binding of the edit took", "item", "x(a);\n", {}, ["item"], "item1"],
    ["no tree: no word of the file may spell it", "value", "value value1 value3\n", null, [], "value2"],
  ])("%s", async (_, guess, text, tree, taken, want) => {
    const lookup = tree === null ? null : async (n: string) => tree[n] ?? [];
    expect(await chooseName(guess, { text, places: PLACES, taken: new Set(taken) }, lookup)).toBe(want);
  });
});
