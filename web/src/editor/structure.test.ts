import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { stickyLines } from "./structure";

// The lines as each range's two ends are read by line, the way sticky scroll first chose them.
function byLookup(doc: Text, lists: { from: number; to: number }[][], topLine: number): number[] {
  const starts = new Set<number>();
  const candidates: number[] = [];
  for (const list of lists)
    for (const { from, to } of list) {
      const first = doc.lineAt(from).number;
      const last = doc.lineAt(to).number;
      if (first < topLine && last >= topLine && last > first && !starts.has(first)) {
        starts.add(first);
        candidates.push(first);
      }
    }
  return candidates.sort((a, b) => a - b).slice(-5);
}

describe("sticky scroll's lines", () => {
  it("are those of the ranges read by line, for every top line and ranges ending anywhere on a line", () => {
    let seed = 12345;
    const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
    const doc = Text.of(Array.from({ length: 60 }, (_, i) => (i % 7 === 3 ? "" : `line ${i} ${"x".repeat(i % 5)}`)));
    const point = () => {
      // A line's start, its end, or inside it: where the two readings could part.
      const line = doc.line(1 + random(doc.lines));
      return [line.from, line.to, line.from + random(line.length + 1)][random(3)];
    };
    for (let round = 0; round < 300; round++) {
      const lists = [0, 1].map(() =>
        Array.from({ length: random(12) }, () => {
          const a = point();
          const b = point();
          return { from: Math.min(a, b), to: Math.max(a, b) };
        }),
      );
      for (let top = 1; top <= doc.lines; top++)
        expect(stickyLines(doc, lists, top), `round ${round}, top ${top}`).toEqual(byLookup(doc, lists, top));
    }
  });

  it("keeps the innermost five of deeper nesting", () => {
    const doc = Text.of(Array.from({ length: 20 }, (_, i) => `l${i + 1}`));
    const nested = [1, 2, 3, 4, 5, 6, 7].map((n) => ({ from: doc.line(n).from, to: doc.line(20 - n).to }));
    expect(stickyLines(doc, [nested, [nested[0]]], 10)).toEqual([3, 4, 5, 6, 7]);
    expect(stickyLines(doc, [nested], 1)).toEqual([]);
  });
});
