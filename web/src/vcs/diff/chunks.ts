// From the merge view's changed chunks (character positions) to line ranges the back end's hunks
// are compared with.
import type { Chunk } from "@codemirror/merge";
import type { Text } from "@codemirror/state";
import type { ChangeRange } from "./hunks";

// [first, end) 0-based lines of a chunk side; an empty side is the insertion point's line.
function sideLines(doc: Text, from: number, to: number, end: number): [number, number] {
  const first = doc.lineAt(Math.min(from, doc.length)).number - 1;
  if (from === to) return [first, first];
  return [first, doc.lineAt(Math.min(end, doc.length)).number];
}

export function chunkChange(chunk: Chunk, a: Text, b: Text): ChangeRange {
  const [oldFrom, oldTo] = sideLines(a, chunk.fromA, chunk.toA, chunk.endA);
  const [from, to] = sideLines(b, chunk.fromB, chunk.toB, chunk.endB);
  return { from, to, oldFrom, oldTo };
}

// The chunk at a position of the new side, else the first one after it, else the first.
export function chunkAt(chunks: readonly Chunk[], head: number): Chunk | null {
  return (
    chunks.find((c) => c.fromB <= head && head <= c.endB) ?? chunks.find((c) => c.fromB >= head) ?? chunks[0] ?? null
  );
}
