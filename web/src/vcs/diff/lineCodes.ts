// Line diffs through the merge view's own diff: each line becomes one code unit, equal lines (by a
// key) equal units, so a diff of the coded texts is a diff of the lines. The diff view's white
// space option and the editor's change markers both compare lines this way.
import { diff, type DiffConfig } from "@codemirror/merge";

// Code units from 256 up, skipping the surrogate range: index 55040 would land on U+D800.
const FIRST_CODE = 256;
const SURROGATE_FROM_INDEX = 55040;
const SURROGATE_SKIP = 2048;
const LAST_CODE = 65535;
/** @testOnly */
export const LINE_CODE_COUNT = LAST_CODE + 1 - FIRST_CODE - SURROGATE_SKIP;

function unitOf(index: number): string {
  return String.fromCharCode(index + FIRST_CODE + (index >= SURROGATE_FROM_INDEX ? SURROGATE_SKIP : 0));
}

interface CodedLines {
  a: string;
  b: string;
  // More distinct keys than code units: some units stand for more than one key.
  shared: boolean;
}

// One code unit per line of each side. Past the last unit the codes start again from the first
// when `reuse` is set (equal units then no longer prove equal lines), else the answer is null.
export function codeLineList(
  a: readonly string[],
  b: readonly string[],
  key: (line: string) => string,
  reuse: boolean,
): CodedLines | null {
  const codes = new Map<string, string>();
  let shared = false;
  const coded = (lines: readonly string[]): string | null => {
    let out = "";
    for (const line of lines) {
      const k = key(line);
      let c = codes.get(k);
      if (c === undefined) {
        let index = codes.size;
        if (index >= LINE_CODE_COUNT) {
          if (!reuse) return null;
          shared = true;
          index %= LINE_CODE_COUNT;
        }
        c = unitOf(index);
        codes.set(k, c);
      }
      out += c;
    }
    return out;
  };
  const ca = coded(a);
  const cb = ca === null ? null : coded(b);
  return ca === null || cb === null ? null : { a: ca, b: cb, shared };
}

// [fromA, toA) lines of one side, [fromB, toB) of the other (0-based).
export interface LineRange {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

// The changed line ranges between two lists of lines, equal by `key`. The common head and tail are
// cut off first, so an edit in a long file only codes the lines around it; `scanLimit` bounds the
// search as in the merge view, past which what is left is marked more coarsely.
export function diffLines(
  a: readonly string[],
  b: readonly string[],
  config: DiffConfig = {},
  key: (line: string) => string = (line) => line,
): LineRange[] {
  let head = 0;
  while (head < a.length && head < b.length && key(a[head]) === key(b[head])) head++;
  let tailA = a.length;
  let tailB = b.length;
  while (tailA > head && tailB > head && key(a[tailA - 1]) === key(b[tailB - 1])) {
    tailA--;
    tailB--;
  }
  if (head === tailA && head === tailB) return [];
  if (head === tailA || head === tailB) return [{ fromA: head, toA: tailA, fromB: head, toB: tailB }];
  const midA = a.slice(head, tailA);
  const midB = b.slice(head, tailB);
  const coded = codeLineList(midA, midB, key, true) as CodedLines;
  const ranges: LineRange[] = [];
  const push = (r: LineRange) => {
    const last = ranges[ranges.length - 1];
    if (last && last.toA === r.fromA && last.toB === r.fromB) {
      last.toA = r.toA;
      last.toB = r.toB;
    } else ranges.push(r);
  };
  // Lines the diff took as equal that share a code but not a key become changes of one line.
  const unequal = (fromA: number, toA: number, fromB: number) => {
    if (!coded.shared) return;
    for (let i = 0; i < toA - fromA; i++)
      if (key(midA[fromA + i]) !== key(midB[fromB + i]))
        push({
          fromA: head + fromA + i,
          toA: head + fromA + i + 1,
          fromB: head + fromB + i,
          toB: head + fromB + i + 1,
        });
  };
  let atA = 0;
  let atB = 0;
  for (const c of diff(coded.a, coded.b, config)) {
    unequal(atA, c.fromA, atB);
    push({ fromA: head + c.fromA, toA: head + c.toA, fromB: head + c.fromB, toB: head + c.toB });
    atA = c.toA;
    atB = c.toB;
  }
  unequal(atA, midA.length, atB);
  return ranges;
}
