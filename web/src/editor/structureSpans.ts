// The structure's ranges (folds, scopes) as they move with the text. A range set moves over an edit
// by copying every chunk of it the edit touches, up to 250 ranges each: hundreds of ranges a key
// in a long file. Text typed in only moves ranges, never empties one, so insertions are kept apart
// instead, composed into one change since the set was last moved, and the few ranges a read finds
// are moved through it as they are read. Any other edit, or a long run of insertions, moves the set.
import { RangeSet, RangeSetBuilder, RangeValue, type ChangeDesc } from "@codemirror/state";

// A range: its ends move outward over an edit at them, so text typed at a scope's first or last
// character stays inside it.
/** @testOnly */
export class Span extends RangeValue {
  constructor(readonly kind = "") {
    super();
  }
}
Span.prototype.startSide = -1;
Span.prototype.endSide = 1;

// Insertions held before the set itself is moved: each read maps through them.
const HELD_MAX = 200;

// A set moved over an edit, without the ranges it emptied.
/** @testOnly */
export function moved<T extends RangeValue>(set: RangeSet<T>, changes: ChangeDesc): RangeSet<T> {
  let out = set.map(changes);
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (toA > fromA) out = out.update({ filter: (from, to) => to > from, filterFrom: fromB, filterTo: toB });
  });
  return out;
}

function insertsOnly(changes: ChangeDesc): boolean {
  let only = true;
  changes.iterChangedRanges((fromA, toA) => {
    if (toA > fromA) only = false;
  });
  return only;
}

// The one query running, read by `probeRange` (queries do not nest).
const probe: { at: number; held: ChangeDesc | null; end: number } = { at: 0, held: null, end: -1 };

function probeRange(from: number, to: number): false | void {
  const held = probe.held;
  if ((held ? held.mapPos(from, -1) : from) !== probe.at) return;
  const end = held ? held.mapPos(to, 1) : to;
  if (end <= probe.at) return;
  probe.end = end;
  return false;
}

export class Spans {
  static readonly empty = new Spans(RangeSet.empty, null, 0);

  // The held insertions taken back, from the text now to the set's.
  private back: ChangeDesc | null = null;

  private constructor(
    private readonly set: RangeSet<Span>,
    // What was inserted since the set was moved, composed; null when nothing was.
    private readonly held: ChangeDesc | null,
    private readonly count: number,
  ) {}

  static of(set: RangeSet<Span>): Spans {
    return set.size ? new Spans(set, null, 0) : Spans.empty;
  }

  // Ranges in any order.
  static from(ranges: readonly { from: number; to: number; kind?: string }[]): Spans {
    return Spans.of(
      RangeSet.of(
        ranges.map((r) => new Span(r.kind).range(r.from, r.to)),
        true,
      ),
    );
  }

  // Ranges already sorted by start, then longest first.
  static sorted(ranges: Iterable<{ from: number; to: number }>): Spans {
    const b = new RangeSetBuilder<Span>();
    for (const r of ranges) b.add(r.from, r.to, new Span());
    return Spans.of(b.finish());
  }

  map(changes: ChangeDesc): Spans {
    if (changes.empty || this === Spans.empty) return this;
    if (this.count < HELD_MAX && insertsOnly(changes))
      return new Spans(this.set, this.held ? this.held.composeDesc(changes) : changes, this.count + 1);
    return new Spans(moved(this.held ? this.set.map(this.held) : this.set, changes), null, 0);
  }

  // Calls `f` with the ranges that hold or touch `at`, by start (the longest first at one start);
  // `f` answering false stops it.
  at(at: number, f: (from: number, to: number, kind: string) => false | void): void {
    const held = this.held;
    if (!held) {
      this.set.between(at, at, (from, to, v) => f(from, to, v.kind));
      return;
    }
    // Inserted text maps back to the place it went in. A range's start (kept before text typed at
    // it) is at or before `at` exactly when it was at or before that place, its end (kept after)
    // at or after `at` exactly when it was at or after it: the ranges found are the ones wanted.
    const base = (this.back ??= held.invertedDesc).mapPos(at);
    this.set.between(base, base, (from, to, v) => f(held.mapPos(from, -1), held.mapPos(to, 1), v.kind));
  }

  // The end of the longest range that starts at `at`, or -1. Asked for every line the fold gutter
  // draws, at every key: it makes nothing but the answer.
  endOfStartAt(at: number): number {
    probe.at = at;
    probe.held = this.held;
    probe.end = -1;
    const base = this.held ? (this.back ??= this.held.invertedDesc).mapPos(at) : at;
    this.set.between(base, base, probeRange);
    probe.held = null;
    return probe.end;
  }

  // Every range, moved to the text now.
  ranges(): RangeSet<Span> {
    return this.held ? this.set.map(this.held) : this.set;
  }
}
