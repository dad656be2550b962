import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import {
  ageText,
  carriedUsages,
  entitiesOf,
  lastChange,
  usagesText,
  visionLines,
  visionStale,
  type BlameRange,
} from "./codeVision";
import type { OutlineEntry as OutlineSymbol } from "../refactor/api";

const sym = (name: string, kind: string, line: number, end = line, children: OutlineSymbol[] = []): OutlineSymbol => ({
  name,
  kind,
  range: { start: { line, col: 0 }, end: { line: end, col: 1 } },
  selectionRange: { start: { line, col: 4 }, end: { line, col: 4 + name.length } },
  children,
});

describe("code vision", () => {
  it("speaks of named types, functions and methods, one per line, nested ones too", () => {
    const outline = [
      sym("Shape", "class", 2, 9, [sym("area", "method", 3), sym("w", "field", 4), sym("<lambda>", "function", 5)]),
      sym("main", "function", 11),
      sym("twin", "function", 11),
      sym("onClick callback", "function", 13),
      sym("", "function", 14),
      sym("N", "variable", 15),
    ];
    expect(entitiesOf(outline).map((s) => s.name)).toEqual(["Shape", "area", "main"]);
  });

  it("names the latest change touching the entity's lines, past uncommitted ones", () => {
    const blame: BlameRange[] = [
      { line: 0, count: 2, commit: "a".repeat(40), author: "Ana", time: 100 },
      { line: 2, count: 3, commit: "b".repeat(40), author: "Bo", time: 300 },
      { line: 5, count: 1, commit: "0".repeat(40), author: "Not Committed Yet", time: 900 },
      { line: 6, count: 1, commit: "c".repeat(40), author: "Cy", time: 200 },
    ];
    expect(lastChange(blame, 0, 1)?.author).toBe("Ana");
    expect(lastChange(blame, 1, 2)?.author).toBe("Bo");
    expect(lastChange(blame, 5, 6)?.author).toBe("Cy");
    expect(lastChange(blame, 5, 5)).toBeNull();
    expect(lastChange(blame, 20, 30)).toBeNull();
  });

  it.each([
    [30, "just now"],
    [60, "1 minute ago"],
    [59 * 60, "59 minutes ago"],
    [3600, "1 hour ago"],
    [86400 * 2, "2 days ago"],
    [86400 * 45, "1 month ago"],
    [86400 * 400, "1 year ago"],
    [-50, "just now"],
  ])("an age of %i s reads %s", (age, expected) => {
    expect(ageText(1_000_000_000 - age, 1_000_000_000)).toBe(expected);
  });

  it("carries each entity's count to where it stands now, by name and kind, the n-th of a name to the n-th", () => {
    const before = [
      sym("main", "function", 1),
      sym("twin", "function", 5),
      sym("twin", "function", 9),
      sym("Shape", "class", 12),
    ];
    const usages = new Map([
      [1, 3],
      [5, 1],
      [9, 2],
    ]);
    // A line added at the top, one "twin" gone (the one left takes the first count until counted
    // again), "Shape" now a struct, "fresh" new.
    const after = [
      sym("main", "function", 2),
      sym("twin", "function", 10),
      sym("Shape", "struct", 13),
      sym("fresh", "function", 15),
    ];
    expect([...carriedUsages(before, usages, after)]).toEqual([
      [2, 3],
      [10, 1],
    ]);
    expect(carriedUsages(before, new Map(), after).size).toBe(0);
  });

  it("counts usages in words", () => {
    expect([0, 1, 7].map(usagesText)).toEqual(["No usages", "1 usage", "7 usages"]);
  });

  it("covers the viewport's lines and 200 on each side, and is laid again near the covered edge", () => {
    const doc = Text.of(Array.from({ length: 5000 }, (_, i) => `line ${i}`));
    const at = (line: number) => doc.line(line + 1).from;
    const view = (first: number, last: number) => ({ from: at(first), to: at(last) });
    expect(visionLines(doc, view(0, 40))).toEqual({ from: 0, to: 240 });
    expect(visionLines(doc, view(4980, 4999))).toEqual({ from: 4780, to: 4999 });
    const covered = visionLines(doc, view(1000, 1040));
    expect(covered).toEqual({ from: 800, to: 1240 });
    const cases: [number, number, boolean][] = [
      [1000, 1040, false],
      [901, 941, false],
      [899, 939, true],
      [1100, 1139, false],
      [1101, 1141, true],
      [3000, 3040, true],
    ];
    for (const [first, last, stale] of cases)
      expect([first, visionStale(doc, covered, view(first, last))]).toEqual([first, stale]);
    // At the document's ends nothing lies beyond the covered lines.
    expect(visionStale(doc, visionLines(doc, view(0, 40)), view(0, 60))).toBe(false);
    expect(visionStale(doc, visionLines(doc, view(4960, 4999)), view(4940, 4999))).toBe(false);
  });
});
