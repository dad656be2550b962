import { describe, expect, it } from "vitest";
import { codeLineList, diffLines, LINE_CODE_COUNT, type LineRange } from "./lineCodes";

// The other side rebuilt from one side and the ranges.
function apply(a: readonly string[], b: readonly string[], ranges: LineRange[]): string[] {
  const out: string[] = [];
  let at = 0;
  for (const r of ranges) {
    out.push(...a.slice(at, r.fromA), ...b.slice(r.fromB, r.toB));
    at = r.toA;
  }
  return [...out, ...a.slice(at)];
}

const spans = (ranges: LineRange[]) => ranges.map((r) => `${r.fromA}-${r.toA} ${r.fromB}-${r.toB}`);

describe("line diff over coded lines", () => {
  it("finds the changed lines, equal by the key it is given", () => {
    const cases: [string, string[], string[], ((l: string) => string) | undefined, string[]][] = [
      ["same", ["a", "b"], ["a", "b"], undefined, []],
      ["one added", ["a", "b", "c"], ["a", "X", "b", "c"], undefined, ["1-1 1-2"]],
      ["one changed", ["a", "b", "c"], ["a", "B", "c"], undefined, ["1-2 1-2"]],
      ["all gone", ["a", "b"], [], undefined, ["0-2 0-0"]],
      ["indentation only, keyed without it", ["f {", "  x", "}"], ["f {", "\tx", "}"], (l) => l.trim(), []],
      ["indentation only, keyed as it stands", ["f {", "  x", "}"], ["f {", "\tx", "}"], undefined, ["1-2 1-2"]],
    ];
    for (const [name, a, b, key, want] of cases) expect(spans(diffLines(a, b, {}, key)), name).toEqual(want);
  });

  it("stays exact past the last code unit, where two lines share a code", () => {
    const count = LINE_CODE_COUNT + 100;
    const a = Array.from({ length: count }, (_, i) => `line ${i}`);
    const b = [...a];
    // Lines 10 and 10 + LINE_CODE_COUNT share a code: swapped, their coded texts are the same.
    [b[10], b[10 + LINE_CODE_COUNT]] = [a[10 + LINE_CODE_COUNT], a[10]];
    b[0] = "first";
    b[count - 1] = "last";
    const coded = codeLineList(a, b, (l) => l, true);
    expect(coded?.shared).toBe(true);
    expect(codeLineList(a, b, (l) => l, false)).toBeNull();
    const ranges = diffLines(a, b);
    expect(apply(a, b, ranges)).toEqual(b);
    const last = LINE_CODE_COUNT + 10;
    expect(spans(ranges)).toEqual([
      "0-1 0-1",
      "10-11 10-11",
      `${last}-${last + 1} ${last}-${last + 1}`,
      `${count - 1}-${count} ${count - 1}-${count}`,
    ]);
  });

  it("every answer rebuilds the other side, within the scan limit and past it", () => {
    let seed = 11;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let round = 0; round < 200; round++) {
      const a = Array.from({ length: rand(40) }, () => "abcde"[rand(5)]);
      const b = Array.from({ length: rand(40) }, () => "abcde"[rand(5)]);
      expect(apply(a, b, diffLines(a, b))).toEqual(b);
      expect(apply(a, b, diffLines(a, b, { scanLimit: 1 }))).toEqual(b);
    }
  });
});
