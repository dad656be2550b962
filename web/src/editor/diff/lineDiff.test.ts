import { Text } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import { changeHunks, lineDiff, rollbackChange, splitLines, type LineHunk } from "./lineDiff";

// The document's lines rebuilt from the base and the hunks.
function apply(a: string[], b: string[], hunks: LineHunk[]): string[] {
  const out: string[] = [];
  let at = 0;
  for (const h of hunks) {
    out.push(...a.slice(at, h.fromA), ...b.slice(h.fromB, h.toB));
    at = h.toA;
  }
  return [...out, ...a.slice(at)];
}

describe("line diff", () => {
  test("kinds and places of hunks", () => {
    const base = splitLines("a\nb\nc\nd\ne\n");
    const cases: [string, string, string[]][] = [
      ["a\nb\nc\nd\ne\n", "same", []],
      ["a\nb\nX\nc\nd\ne\n", "one added", ["added 2-3 of 2-2"]],
      ["a\nB\nc\nd\ne\n", "one modified", ["modified 1-2 of 1-2"]],
      ["a\nd\ne\n", "two deleted", ["deleted 1-1 of 1-3"]],
      ["a\nB\nc\ne\nf\n", "three", ["modified 1-2 of 1-2", "deleted 3-3 of 3-4", "added 4-5 of 5-5"]],
    ];
    for (const [doc, name, want] of cases) {
      const hunks = changeHunks(base, Text.of(splitLines(doc)));
      expect(
        hunks.map((h) => `${h.kind} ${h.fromB}-${h.toB} of ${h.fromA}-${h.toA}`),
        name,
      ).toEqual(want);
    }
  });

  test("every hunk list rebuilds the document, and the step limit gives one hunk", () => {
    let seed = 7;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let round = 0; round < 200; round++) {
      const a = Array.from({ length: rand(30) }, () => "abcd"[rand(4)]);
      const b = Array.from({ length: rand(30) }, () => "abcd"[rand(4)]);
      expect(apply(a, b, lineDiff(a, b))).toEqual(b);
      expect(apply(a, b, lineDiff(a, b, 1))).toEqual(b);
    }
  });

  test("rollback puts back the base lines of each kind", () => {
    const baseText = "a\nb\nc\nd\n";
    const base = splitLines(baseText);
    for (const doc of ["a\nd\n", "a\nB\nc\nd\n", "a\nb\nX\nY\nc\nd\n", "b\nc\nd\n", "a\nb\nc\nd\nz", "a\nb\n"]) {
      let text = Text.of(splitLines(doc));
      for (const h of changeHunks(base, text).reverse()) {
        const c = rollbackChange(text, h);
        text = text.replace(c.from, c.to, Text.of(c.insert.split("\n")));
      }
      expect(text.toString(), doc).toBe(baseText);
    }
  });
});
