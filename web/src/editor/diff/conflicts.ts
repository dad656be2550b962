// Conflict markers in a text: the regions git writes ("<<<<<<<", an optional "|||||||" base part,
// "=======", ">>>>>>>"), and what each resolution puts in a region's place.
import type { Text } from "@codemirror/state";
import { rangesMeet } from "../../vcs/diff/hunks";
import { lineDiff, splitLines } from "./lineDiff";

interface ConflictRegion {
  // 1-based lines of the markers; `baseLine` null without a base part.
  startLine: number;
  baseLine: number | null;
  sepLine: number;
  endLine: number;
  // Document positions: the start of the first marker line and the end of the last one's break.
  from: number;
  to: number;
  ours: string;
  base: string;
  theirs: string;
}

export type Resolution = "ours" | "theirs" | "both" | "base";

const START = /^<{7}(?:\s|$)/;
const BASE = /^\|{7}(?:\s|$)/;
const SEP = /^={7}$/;
const END = /^>{7}(?:\s|$)/;

// A line that could be one of the four markers: seven of one marker character at its start.
const MARKER_CHARS = new Set(["<", "|", "=", ">"]);
function markerLike(line: string): boolean {
  return line.length >= 7 && MARKER_CHARS.has(line[0]) && line.startsWith(line[0].repeat(7));
}

// Whether the lines [fromLine, toLine] (1-based) of a text hold a line that could be a marker.
export function hasMarkerLine(doc: Text, fromLine: number, toLine: number): boolean {
  for (const it = doc.iterLines(fromLine, toLine + 1); !it.next().done;) if (markerLike(it.value)) return true;
  return false;
}

// Texts known to hold no line that starts with a region's first marker. Reading a text line by line
// costs tens of milliseconds at a million lines, where one look through the string it was opened
// from costs one or two: a text opened without one is known at once to hold no region.
const withoutStart = new WeakSet<Text>();
const START_CHARS = "<<<<<<<";

// Whether a line of `lines` starts with seven "<": one look at each line's first character.
export function linesHoldStart(lines: readonly string[]): boolean {
  for (let n = 0; n < lines.length; n++)
    if (lines[n].charCodeAt(0) === 60 && lines[n].startsWith(START_CHARS)) return true;
  return false;
}

// Notes `doc`, made from `source` (its text, its lines, or lines already looked through with
// `linesHoldStart` as they came), when no line of it starts with seven "<".
export function noteOpenedText(doc: Text, source: string | readonly string[] | { holdsStart: boolean }): void {
  if (Array.isArray(source)) {
    if (linesHoldStart(source)) return;
  } else if (typeof source === "object") {
    if ((source as { holdsStart: boolean }).holdsStart) return;
  } else {
    for (let at = source.indexOf(START_CHARS); at >= 0; at = source.indexOf(START_CHARS, at + 1))
      if (at === 0 || source.charCodeAt(at - 1) === 10) return;
  }
  withoutStart.add(doc);
}

// `after` is known to hold no start as `before` was, when the change between them wrote none: the
// lines it touched are read by the caller (`hasMarkerLine`), the others kept their starts.
export function carryNoStart(before: Text, after: Text): void {
  if (withoutStart.has(before)) withoutStart.add(after);
}

export function conflictRegions(doc: Text): ConflictRegion[] {
  const out: ConflictRegion[] = [];
  if (withoutStart.has(doc)) return out;
  let start: number | null = null;
  let base: number | null = null;
  let sep: number | null = null;
  let n = 0;
  for (const it = doc.iterLines(); !it.next().done;) {
    n++;
    const line = it.value;
    // Most lines are no marker: one look at the first character rules them out.
    if (!markerLike(line)) continue;
    if (START.test(line)) {
      start = n;
      base = null;
      sep = null;
    } else if (start !== null && sep === null && base === null && BASE.test(line)) base = n;
    else if (start !== null && sep === null && SEP.test(line)) sep = n;
    else if (start !== null && sep !== null && END.test(line)) {
      const part = (from: number, to: number) => {
        let s = "";
        for (let i = from; i < to; i++) s += `${doc.line(i).text}\n`;
        return s;
      };
      out.push({
        startLine: start,
        baseLine: base,
        sepLine: sep,
        endLine: n,
        from: doc.line(start).from,
        to: n < doc.lines ? doc.line(n + 1).from : doc.length,
        ours: part(start + 1, base ?? sep),
        base: base === null ? "" : part(base + 1, sep),
        theirs: part(sep + 1, n),
      });
      start = base = sep = null;
    }
  }
  return out;
}

// What replaces the region; a region that closes the text keeps it without a final break.
export function resolvedText(region: ConflictRegion, how: Resolution, doc: Text): string {
  const both = region.ours + (region.ours !== "" && !region.ours.endsWith("\n") ? "\n" : "") + region.theirs;
  const t = how === "ours" ? region.ours : how === "theirs" ? region.theirs : how === "base" ? region.base : both;
  return region.to === doc.length && !doc.sliceString(region.to - 1, region.to).includes("\n") && t.endsWith("\n")
    ? t.slice(0, -1)
    : t;
}

// The region that holds a position (its closing line counts).
export function regionAt(regions: readonly ConflictRegion[], doc: Text, pos: number): ConflictRegion | null {
  const line = doc.lineAt(pos).number;
  return regions.find((r) => r.startLine <= line && line <= r.endLine) ?? null;
}

// The next region after the caret's line (else the first), or the previous one before it (else the last).
export function neighbourRegion(
  regions: readonly ConflictRegion[],
  doc: Text,
  pos: number,
  forward: boolean,
): ConflictRegion | null {
  if (regions.length === 0) return null;
  const line = doc.lineAt(pos).number;
  if (forward) return regions.find((r) => r.startLine > line) ?? regions[0];
  return [...regions].reverse().find((r) => r.endLine < line) ?? regions[regions.length - 1];
}

// Lines of one side that changed against the base, and among them those that meet a change of
// the other side with other text (0-based lines of the side).
export function sideMarks(base: string, side: string, other: string): { changed: number[]; conflict: number[] } {
  const b = splitLines(base);
  const mine = lineDiff(b, splitLines(side));
  const theirs = lineDiff(b, splitLines(other));
  const sideLines = splitLines(side);
  const otherLines = splitLines(other);
  const changed: number[] = [];
  const conflict: number[] = [];
  for (const h of mine) {
    const clash = theirs.some(
      (t) =>
        rangesMeet(h.fromA, h.toA, t.fromA, t.toA) &&
        sideLines.slice(h.fromB, h.toB).join("\n") !== otherLines.slice(t.fromB, t.toB).join("\n"),
    );
    for (let n = h.fromB; n < Math.max(h.toB, h.fromB + 1) && n < sideLines.length; n++)
      (clash ? conflict : changed).push(n);
  }
  return { changed, conflict };
}
