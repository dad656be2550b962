// The line diff behind the change markers, the three-way marks and the minimal changes of a
// reload: the diff view's own line diff (vcs/diff/lineCodes), past `limit` steps of its search
// marking what is left more coarsely.
import type { Text } from "@codemirror/state";
import { diffLines, type LineRange } from "../../vcs/diff/lineCodes";

type HunkKind = "added" | "modified" | "deleted";

// [fromA, toA) lines of the base, [fromB, toB) lines of the document (0-based).
/** @testOnly */
export type LineHunk = LineRange;

// A hunk as the gutter shows it: its lines, its place in the document and the base lines it replaced.
export interface ChangeHunk extends LineHunk {
  from: number;
  to: number;
  kind: HunkKind;
  oldLines: string[];
}

const DIFF_STEP_LIMIT = 2000;

export function lineDiff(a: readonly string[], b: readonly string[], limit = DIFF_STEP_LIMIT): LineHunk[] {
  return diffLines(a, b, { scanLimit: limit });
}

export function splitLines(text: string): string[] {
  return text.replace(/\r\n?/g, "\n").split("\n");
}

function docLines(doc: Text): string[] {
  const out: string[] = [];
  for (const it = doc.iterLines(); !it.next().done;) out.push(it.value);
  return out;
}

// The hunks of a document against its base, with their positions and kinds.
export function changeHunks(base: readonly string[], doc: Text, limit = DIFF_STEP_LIMIT): ChangeHunk[] {
  return lineDiff(base, docLines(doc), limit).map((h) => {
    const kind: HunkKind = h.fromB === h.toB ? "deleted" : h.fromA === h.toA ? "added" : "modified";
    const at = doc.line(Math.min(h.fromB + 1, doc.lines));
    const from = h.fromB < doc.lines ? at.from : doc.length;
    const to = kind === "deleted" ? from : doc.line(h.toB).to;
    return { ...h, from, to, kind, oldLines: base.slice(h.fromA, h.toA) };
  });
}

// The change that puts a hunk's base lines back.
export function rollbackChange(doc: Text, h: ChangeHunk): { from: number; to: number; insert: string } {
  const old = h.oldLines.join("\n");
  if (h.kind === "deleted") {
    if (h.fromB < doc.lines)
      return { from: doc.line(h.fromB + 1).from, to: doc.line(h.fromB + 1).from, insert: `${old}\n` };
    return { from: doc.length, to: doc.length, insert: `\n${old}` };
  }
  if (h.kind === "modified") return { from: h.from, to: h.to, insert: old };
  // Added lines go with one of their line breaks.
  if (h.toB < doc.lines) return { from: h.from, to: doc.line(h.toB + 1).from, insert: "" };
  if (h.fromB > 0) return { from: doc.line(h.fromB).to, to: h.to, insert: "" };
  return { from: 0, to: doc.length, insert: "" };
}
