import type { ChangeDesc } from "@codemirror/state";

export type Span = { from: number; to: number };

// The spans of text edited since a save, moved over `changes` in place (with what they changed when
// `added`) and merged where they meet, so a run of keys keeps one span instead of one a key (each
// remapped at every later key). Bounded: past `most` spans far apart, one span over them all.
export function moveTouched(spans: Span[], changes: ChangeDesc, added: boolean, most = 2000): Span[] {
  for (const r of spans) {
    r.from = changes.mapPos(r.from, -1);
    r.to = changes.mapPos(r.to, 1);
  }
  if (added) changes.iterChangedRanges((_fa, _ta, from, to) => void spans.push({ from, to }));
  spans.sort((a, b) => a.from - b.from);
  let kept = 0;
  for (const r of spans) {
    const last = spans[kept - 1];
    if (last && r.from <= last.to) last.to = Math.max(last.to, r.to);
    else spans[kept++] = r;
  }
  spans.length = kept;
  return kept > most ? [{ from: spans[0].from, to: spans[kept - 1].to }] : spans;
}
