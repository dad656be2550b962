// Change lists as the document commands carry them: {from, to, insert} in UTF-16 offsets of the
// text before the list, ascending; and the minimal changes between two texts.
import { ChangeSet } from "@codemirror/state";
import { lineDiff } from "./diff/lineDiff";

export interface WireChange {
  from: number;
  to: number;
  insert: string;
}

export function toWire(changes: ChangeSet): WireChange[] {
  const out: WireChange[] = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    out.push({ from: fromA, to: toA, insert: inserted.toString() });
  });
  return out;
}

// Throws when a change does not fit a text of `length` or the list is out of order.
export function fromWire(changes: readonly WireChange[], length: number): ChangeSet {
  let last = 0;
  for (const c of changes) {
    if (!(c.from >= last && c.to >= c.from && c.to <= length)) throw new RangeError("change out of range");
    last = c.to;
  }
  return ChangeSet.of(
    changes.map((c) => ({ from: c.from, to: c.to, insert: c.insert })),
    length,
  );
}

// Common prefix and suffix in UTF-16 units; the middle replaced. None when the texts are equal.
/** @testOnly */
export function minimalChange(from: string, to: string): WireChange | null {
  if (from === to) return null;
  const max = Math.min(from.length, to.length);
  let start = 0;
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

// Above this many changed characters the middle is compared line by line.
const LINE_DIFF_FROM = 4096;

// The changes from one text to the other, as few and as small as a line diff finds: an edit near
// each end of a long text gives two small changes, not one that replaces everything between them,
// so that the views keep their selection, their scroll position and what they parsed and drew.
export function minimalChanges(from: string, to: string): WireChange[] {
  const one = minimalChange(from, to);
  if (!one || one.to - one.from + one.insert.length <= LINE_DIFF_FROM) return one ? [one] : [];
  // The middles, each with a line break added so that every line, the last too, ends in one.
  const a = `${from.slice(one.from, one.to)}\n`;
  const b = `${one.insert}\n`;
  const aLines = a.split("\n").slice(0, -1);
  const bLines = b.split("\n").slice(0, -1);
  const starts = (lines: string[]) => {
    const out = [0];
    for (const l of lines) out.push(out[out.length - 1] + l.length + 1);
    return out;
  };
  const offA = starts(aLines);
  const offB = starts(bLines);
  const out: WireChange[] = [];
  for (const h of lineDiff(aLines, bLines)) {
    let start = offA[h.fromA];
    let end = offA[h.toA];
    let insert = b.slice(offB[h.fromB], offB[h.toB]);
    // The added line break is never part of a change.
    if (end === a.length) {
      end--;
      insert = insert.slice(0, -1);
    }
    const part = minimalChange(a.slice(start, end), insert);
    if (!part) continue;
    start += one.from;
    out.push({ from: start + part.from, to: start + part.to, insert: part.insert });
  }
  return out;
}
