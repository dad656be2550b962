import { Text } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import {
  carryNoStart,
  conflictRegions,
  neighbourRegion,
  noteOpenedText,
  regionAt,
  resolvedText,
  sideMarks,
  type Resolution,
} from "./conflicts";

const doc = (s: string) => Text.of(s.split("\n"));

describe("conflict regions", () => {
  const text = doc(
    "top\n<<<<<<< HEAD\nmine\n||||||| base\nold\n=======\nyours\n>>>>>>> other\nmid\n<<<<<<< HEAD\na\n=======\nb\n>>>>>>> other",
  );

  test("finds each region with its parts", () => {
    const regions = conflictRegions(text);
    expect(regions.map((r) => [r.startLine, r.baseLine, r.sepLine, r.endLine, r.ours, r.base, r.theirs])).toEqual([
      [2, 4, 6, 8, "mine\n", "old\n", "yours\n"],
      [10, null, 12, 14, "a\n", "", "b\n"],
    ]);
  });

  test("each resolution, and the last region keeps the text without a final break", () => {
    const [first, last] = conflictRegions(text);
    const cases: [Resolution, string, string][] = [
      ["ours", "mine\n", "a"],
      ["theirs", "yours\n", "b"],
      ["base", "old\n", ""],
      ["both", "mine\nyours\n", "a\nb"],
    ];
    for (const [how, a, b] of cases) {
      expect(resolvedText(first, how, text), how).toBe(a);
      expect(resolvedText(last, how, text), how).toBe(b);
    }
  });

  test("both sides are split by a break when ours lacks one", () => {
    const r = { ...conflictRegions(text)[0], ours: "mine" };
    expect(resolvedText(r, "both", text)).toBe("mine\nyours\n");
  });

  test("the region at the caret, its closing line included, and the neighbours wrap around", () => {
    const regions = conflictRegions(text);
    expect(regionAt(regions, text, text.line(8).from)?.startLine).toBe(2);
    expect(regionAt(regions, text, text.line(9).from)).toBeNull();
    expect(neighbourRegion(regions, text, text.line(9).from, true)?.startLine).toBe(10);
    expect(neighbourRegion(regions, text, text.line(12).from, true)?.startLine).toBe(2);
    expect(neighbourRegion(regions, text, text.line(1).from, false)?.startLine).toBe(10);
  });

  test("a side's changes against the base, those meeting the other side's with other text as conflicts", () => {
    const base = "a\nb\nc\nd\ne\n";
    const ours = "a\nB\nc\nd\nE\n";
    // Both make the last line "E": the same text meets without a conflict.
    const theirs = "a\nb2\nc\nd\nE\n";
    expect(sideMarks(base, ours, theirs)).toEqual({ changed: [4], conflict: [1] });
    expect(sideMarks(base, theirs, ours)).toEqual({ changed: [4], conflict: [1] });
    expect(sideMarks(base, "a\nb\nc\nd\ne\nf\n", ours)).toEqual({ changed: [5], conflict: [] });
  });

  test("a text opened without a line starting with seven '<' is known to hold no region at once", () => {
    const cases: [string, string, number][] = [
      ["no marker at all", "a\nb\n", 0],
      ["the first marker only mid-line", "a <<<<<<< HEAD\n=======\nb\n>>>>>>> other\n", 0],
      ["a region on the first line", "<<<<<<< HEAD\na\n=======\nb\n>>>>>>> other", 1],
      ["a region after a mid-line look-alike", "x<<<<<<<\n<<<<<<< HEAD\na\n=======\nb\n>>>>>>> other\n", 1],
    ];
    for (const [name, source, count] of cases) {
      const opened = doc(source);
      noteOpenedText(opened, source);
      expect(conflictRegions(opened).length, name).toBe(count);
      // Noted from the lines it was made of, as the editor opens a file, the same.
      const lines = source.split("\n");
      const fromLines = Text.of(lines);
      noteOpenedText(fromLines, lines);
      expect(conflictRegions(fromLines).length, name).toBe(count);
      // The same text not noted is read line by line, and agrees.
      expect(conflictRegions(doc(source)).length, name).toBe(count);
    }
  });

  test("an edit carries the knowledge to the next text only as the caller was told", () => {
    const source = "a\nb\n";
    const opened = doc(source);
    noteOpenedText(opened, source);
    const edited = opened.replace(0, 1, doc("<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> other"));
    // Not carried (the edit wrote markers): the new text is read.
    expect(conflictRegions(edited).length).toBe(1);
    const typed = opened.replace(0, 0, doc("z"));
    carryNoStart(opened, typed);
    expect(conflictRegions(typed)).toEqual([]);
  });
});
