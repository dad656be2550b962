// The diff that ignores white space: each line stripped of all white space becomes one code unit,
// the coded texts are diffed line against line, and only the changed blocks are diffed again
// character by character. A line that only changed its indentation is then no difference.
import { Change, diff, type DiffConfig } from "@codemirror/merge";

// Code units from 256 up, skipping the surrogate range: index 55040 would land on U+D800.
const FIRST_CODE = 256;
const SURROGATE_FROM_INDEX = 55040;
const SURROGATE_SKIP = 2048;
const LAST_CODE = 65535;

// Start offsets of each line, and the text's length at the end.
export function lineStarts(s: string): number[] {
  const starts = [0];
  for (let i = s.indexOf("\n"); i >= 0; i = s.indexOf("\n", i + 1)) starts.push(i + 1);
  starts.push(s.length);
  return starts;
}

function lineAt(s: string, starts: readonly number[], i: number): string {
  return s.slice(starts[i], starts[i + 1]);
}

// One code unit per line of each text, equal units for lines equal without white space; null when
// there are more distinct lines than code units.
export function codeLines(a: string, b: string): { a: string; b: string } | null {
  const codes = new Map<string, string>();
  const code = (line: string): string | null => {
    const stripped = line.replace(/\s+/g, "");
    let c = codes.get(stripped);
    if (c === undefined) {
      const index = codes.size;
      const unit = index + FIRST_CODE + (index >= SURROGATE_FROM_INDEX ? SURROGATE_SKIP : 0);
      if (unit > LAST_CODE) return null;
      c = String.fromCharCode(unit);
      codes.set(stripped, c);
    }
    return c;
  };
  const coded = (s: string): string | null => {
    const starts = lineStarts(s);
    let out = "";
    for (let i = 0; i + 1 < starts.length; i++) {
      const c = code(lineAt(s, starts, i));
      if (c === null) return null;
      out += c;
    }
    return out;
  };
  const ca = coded(a);
  const cb = ca === null ? null : coded(b);
  return ca === null || cb === null ? null : { a: ca, b: cb };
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
