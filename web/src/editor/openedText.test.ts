import { Text } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import { conflictRegions, noteOpenedText } from "./diff/conflicts";
import { openedTextFold } from "./openedText";
import { DETECT_LINES } from "./prefs";

// The runs of whole lines the answer's reader hands over: `lines` cut every `size` lines.
function folded(lines: string[], size: number) {
  const fold = openedTextFold();
  for (let at = 0; at < lines.length; at += size) fold.add(lines.slice(at, at + size));
  return fold.done();
}

describe("a file's text made into the document as it is read", () => {
  const region = "<<<<<<< HEAD\na\n=======\nb\n>>>>>>> other";
  const cases: [string, string, boolean][] = [
    ["empty", "", false],
    ["one line", "a", false],
    ["ending in a line feed", "a\n", false],
    ["blank lines only", "\n\n\n", false],
    ["characters of several units", "caf\u00e9\n\u{1F600} x\n\u4e2d", false],
    ["the first marker mid-line only", "a <<<<<<< HEAD\nb", false],
    ["a region on the first line", region, true],
    ["a region after other lines", `x\ny\n${region}\nz`, true],
  ];
  test.each(cases)("%s: the same document as the lines built at once, in runs of any size", (_, text, holdsStart) => {
    const lines = text.split("\n");
    for (const size of [1, 2, 3, lines.length]) {
      const opened = folded(lines, size);
      expect(opened.doc.toString(), `runs of ${size}`).toBe(text);
      expect(opened.doc.lines, `runs of ${size}`).toBe(lines.length);
      expect(opened.doc.eq(Text.of(lines)), `runs of ${size}`).toBe(true);
      expect(opened.head, `runs of ${size}`).toEqual(lines);
      expect(opened.holdsStart, `runs of ${size}`).toBe(holdsStart);
      // Noted from the look taken as it came, the conflict tints agree with a line-by-line read.
      noteOpenedText(opened.doc, opened);
      expect(conflictRegions(opened.doc).length, `runs of ${size}`).toBe(holdsStart ? 1 : 0);
    }
  });

  test("a long file keeps only its first lines for the indentation and is whole in its tree", () => {
    const lines = Array.from({ length: 50_000 }, (_, i) => `${"  ".repeat(i % 3)}line ${i}`);
    for (const size of [999, 18_000]) {
      const opened = folded(lines, size);
      expect(opened.head).toEqual(lines.slice(0, DETECT_LINES));
      expect(opened.doc.lines).toBe(lines.length);
      expect(opened.doc.line(31_337).text).toBe(lines[31_336]);
      expect(opened.doc.toString()).toBe(lines.join("\n"));
    }
  });
});
