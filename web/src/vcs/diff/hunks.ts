// Line hunks as the back end computes them, and how a change shown in the diff view maps onto them.
import { text } from "../../i18n";
import type { LineHunk } from "../commit/hunkKeys";

export type { LineHunk };

// A change of the diff view as line ranges: [from, to) in the new text and [oldFrom, oldTo) in the
// old one (an empty range is an insertion or deletion point).
export interface ChangeRange {
  from: number;
  to: number;
  oldFrom: number;
  oldTo: number;
}

// The back end diffs text with "\n" line ends; a file read from disk is brought to the same form.
export function normalizeLineEndings(s: string): string {
  return s.replace(/\r\n?/g, "\n");
}

// Two line ranges meet when they overlap; an empty range (an insertion point) meets a range that
// holds its line, and another empty range at the same line. A neighbour that merely ends there does not.
export function rangesMeet(aFrom: number, aTo: number, bFrom: number, bTo: number): boolean {
  const aEmpty = aFrom === aTo;
  const bEmpty = bFrom === bTo;
  if (aEmpty && bEmpty) return aFrom === bFrom;
  if (aEmpty) return bFrom <= aFrom && aFrom < bTo;
  if (bEmpty) return aFrom <= bFrom && bFrom < aTo;
  return aFrom < bTo && bFrom < aTo;
}

// The indices of the hunks whose new or old line range meets the change.
export function hunksMeeting(hunks: readonly LineHunk[], change: ChangeRange): number[] {
  const out: number[] = [];
  hunks.forEach((h, i) => {
    if (
      rangesMeet(h.start, h.start + h.lines, change.from, change.to) ||
      rangesMeet(h.oldStart, h.oldStart + h.oldLines, change.oldFrom, change.oldTo)
    )
      out.push(i);
  });
  return out;
}

// What `vcs_stage_hunks` checks a hunk against: its range and its old lines as shown.
export function shownHunk(h: LineHunk) {
  return { start: h.start, lines: h.lines, oldStart: h.oldStart, oldLines: h.oldLines, oldText: h.oldText };
}

// The label of a revision side: "HEAD", the index, a short commit id, or the revision as written.
export function revisionLabel(rev: string): string {
  if (rev === "HEAD") return text("vcs.diff.head");
  if (rev === ":0" || rev === ":") return text("vcs.diff.staged");
  if (/^[0-9a-f]{40}$/i.test(rev)) return rev.slice(0, 8);
  return rev;
}

// The refusal `vcs_stage_hunks` answers when the file moved on since its hunks were shown.
export function isStaleHunkRefusal(message: string): boolean {
  return /hunk (no longer exists|changed since it was shown)/.test(message);
}
