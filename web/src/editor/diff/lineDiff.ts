// The line diff behind the change markers: the common head and tail are cut off first, so an edit
// in a long file only diffs the lines around it; the rest is Myers' O(ND) walk, which gives up past
// `limit` steps and marks what is left as one change.
import type { Text } from "@codemirror/state";

export type HunkKind = "added" | "modified" | "deleted";

// [fromA, toA) lines of the base, [fromB, toB) lines of the document (0-based).
export interface LineHunk {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

// A hunk as the gutter shows it: its lines, its place in the document and the base lines it replaced.
export interface ChangeHunk extends LineHunk {
  from: number;
  to: number;
  kind: HunkKind;
  oldLines: string[];
}

export const DIFF_STEP_LIMIT = 2000;

export function lineDiff(a: readonly string[], b: readonly string[], limit = DIFF_STEP_LIMIT): LineHunk[] {
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tailA = a.length;
  let tailB = b.length;
  while (tailA > head && tailB > head && a[tailA - 1] === b[tailB - 1]) {
    tailA--;
    tailB--;
  }
  if (head === tailA && head === tailB) return [];
  if (head === tailA || head === tailB) return [{ fromA: head, toA: tailA, fromB: head, toB: tailB }];
  const script = myers(a, b, head, tailA, head, tailB, limit);
  if (!script) return [{ fromA: head, toA: tailA, fromB: head, toB: tailB }];
  return script;
}

// The hunks of the middle [a0, a1) × [b0, b1), or null past the step limit.
function myers(
  a: readonly string[],
  b: readonly string[],
  a0: number,
  a1: number,
  b0: number,
  b1: number,
  limit: number,
): LineHunk[] | null {
  const n = a1 - a0;
  const m = b1 - b0;
  const max = Math.min(n + m, limit);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= max && found < 0; d++) {
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x =
        k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[a0 + x] === b[b0 + y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;
  // Back from (n, m): each step is one deleted or inserted line; runs of them make the hunks.
  const edits: { a: number; b: number }[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const prev = trace[d];
    const at = (k: number) => prev[k + d + 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      x--;
      y--;
    }
    edits.push(down ? { a: -1, b: prevY } : { a: prevX, b: -1 });
    x = prevX;
    y = prevY;
  }
  edits.reverse();
  const hunks: LineHunk[] = [];
  // Replay forwards, tracking the position in both sides.
  let ia = 0;
  let ib = 0;
  let current: LineHunk | null = null;
  let ei = 0;
  while (ei < edits.length) {
    const e = edits[ei];
    const ta = e.a >= 0 ? e.a : null;
    const tb = e.b >= 0 ? e.b : null;
    // Skip the snake before this edit.
    const skip = ta !== null ? ta - ia : (tb as number) - ib;
    if (skip > 0) {
      if (current) hunks.push(current);
      current = null;
      ia += skip;
      ib += skip;
    }
    if (!current) current = { fromA: a0 + ia, toA: a0 + ia, fromB: b0 + ib, toB: b0 + ib };
    if (ta !== null) {
      ia++;
      current.toA++;
    } else {
      ib++;
      current.toB++;
    }
    ei++;
  }
  if (current) hunks.push(current);
  return hunks;
}

export function splitLines(text: string): string[] {
  return text.replace(/\r\n?/g, "\n").split("\n");
}

export function docLines(doc: Text): string[] {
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
