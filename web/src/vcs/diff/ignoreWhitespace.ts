// The diff that ignores white space: each line stripped of all white space becomes one code unit,
// the coded texts are diffed line against line, and only the changed blocks are diffed again
// character by character. A line that only changed its indentation is then no difference.
import { Change, diff, type DiffConfig } from "@codemirror/merge";
import { codeLineList } from "./lineCodes";

// Start offsets of each line, and the text's length at the end.
function lineStarts(s: string): number[] {
  const starts = [0];
  for (let i = s.indexOf("\n"); i >= 0; i = s.indexOf("\n", i + 1)) starts.push(i + 1);
  starts.push(s.length);
  return starts;
}

const stripped = (line: string) => line.replace(/\s+/g, "");

// One code unit per line of each text, equal units for lines equal without white space; null when
// there are more distinct lines than code units.
/** @testOnly */
export function codeLines(a: string, b: string): { a: string; b: string } | null {
  const coded = codeLineList(a.split("\n"), b.split("\n"), stripped, false);
  return coded && { a: coded.a, b: coded.b };
}

export function diffIgnoringWhitespace(
  a: string,
  b: string,
  config: Omit<DiffConfig, "override"> = {},
): readonly Change[] {
  const coded = codeLines(a, b);
  if (!coded) return diff(a, b, config);
  const startsA = lineStarts(a);
  const startsB = lineStarts(b);
  const out: Change[] = [];
  for (const block of diff(coded.a, coded.b, config)) {
    const fromA = startsA[block.fromA];
    const toA = startsA[block.toA];
    const fromB = startsB[block.fromB];
    const toB = startsB[block.toB];
    for (const c of diff(a.slice(fromA, toA), b.slice(fromB, toB), config))
      out.push(new Change(c.fromA + fromA, c.toA + fromA, c.fromB + fromB, c.toB + fromB));
  }
  return out;
}
