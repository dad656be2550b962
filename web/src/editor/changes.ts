// Change lists as the document commands carry them: {from, to, insert} in UTF-16 offsets of the
// text before the list, ascending; and the one minimal change between two texts.
import { ChangeSet } from "@codemirror/state";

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
export function minimalChange(from: string, to: string): WireChange | null {
  if (from === to) return null;
  const max = Math.min(from.length, to.length);
  let start = 0;
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}
