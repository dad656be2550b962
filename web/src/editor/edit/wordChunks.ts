// The document's words read a piece at a time and kept across keys: a piece of the text is one of
// CodeMirror's own nodes, which an edit replaces only along its path, so a key reads again the
// piece it changed and keeps every other. The nearest words are taken piece by piece outward from
// the caret, and a piece that holds no word not already taken is passed over whole.
import type { Text } from "@codemirror/state";

const WORDS = /[\p{L}\p{N}_$]+/gu;

// A piece's distinct words sorted; for a leaf also by where each stands last and first.
interface Piece {
  sorted: string[];
  byLast: string[] | null;
  byFirst: string[] | null;
}

// The candidates found, and whether they are all the text holds (false once `limit` cut them).
interface Nearest {
  words: string[];
  complete: boolean;
}

function lowerBound(sorted: readonly string[], key: string): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid] < key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function readLeaf(text: string): Piece {
  const last = new Map<string, number>();
  const first: string[] = [];
  let i = 0;
  for (const m of text.matchAll(WORDS)) {
    if (!last.has(m[0])) first.push(m[0]);
    last.set(m[0], i++);
  }
  const byLast = [...last.keys()].sort((a, b) => (last.get(b) ?? 0) - (last.get(a) ?? 0));
  return { sorted: [...first].sort(), byLast, byFirst: first };
}

// Leaves read lately by their text: an edit may rebuild a leaf beside the one it changed with the
// same lines, and that one is not read again. Only short leaves are kept so, a few of them.
const RECENT_LEAVES = 64;
const RECENT_LENGTH = 16 * 1024;

export class WordChunks {
  private readonly pieces = new WeakMap<Text, Piece>();
  private readonly recent = new Map<string, Piece>();

  private leaf(node: Text): Piece {
    const text = node.toString();
    let p = this.recent.get(text);
    if (p) return p;
    p = readLeaf(text);
    if (text.length > RECENT_LENGTH) return p;
    if (this.recent.size >= RECENT_LEAVES) this.recent.delete(this.recent.keys().next().value ?? "");
    this.recent.set(text, p);
    return p;
  }

  private piece(node: Text): Piece {
    let p = this.pieces.get(node);
    if (p) return p;
    if (!node.children) p = this.leaf(node);
    else {
      const all = new Set<string>();
      for (const child of node.children) for (const w of this.piece(child).sorted) all.add(w);
      p = { sorted: [...all].sort(), byLast: null, byFirst: null };
    }
    this.pieces.set(node, p);
    return p;
  }

  // The words longer than `prefix` (the text from `from` to `pos`) that start with it, the word at
  // `from` left out: those before it nearest first, then those after it in order, each once, at
  // most `limit` of them.
  nearest(doc: Text, from: number, pos: number, prefix: string, limit: number): Nearest {
    const seen = new Set<string>();
    const words: string[] = [];
    const full = () => words.length >= limit;
    const take = (w: string) => {
      if (w.length > prefix.length && w.startsWith(prefix) && !seen.has(w)) {
        seen.add(w);
        words.push(w);
      }
    };
    // Whether a piece holds a word not taken yet.
    const holdsNew = (node: Text) => {
      const sorted = this.piece(node).sorted;
      for (let i = lowerBound(sorted, prefix); i < sorted.length && sorted[i].startsWith(prefix); i++)
        if (sorted[i].length > prefix.length && !seen.has(sorted[i])) return true;
      return false;
    };
    const visit = (node: Text, backward: boolean) => {
      if (full() || !holdsNew(node)) return;
      if (!node.children) {
        const p = this.piece(node);
        for (const w of (backward ? p.byLast : p.byFirst) ?? []) {
          take(w);
          if (full()) return;
        }
        return;
      }
      const kids = node.children;
      for (let i = 0; i < kids.length; i++) visit(kids[backward ? kids.length - 1 - i : i], backward);
    };

    // The path from the root to the leaf that holds the caret, each node with the child taken.
    const path: { node: Text; index: number }[] = [];
    let node = doc;
    let start = 0;
    while (node.children) {
      const kids: readonly Text[] = node.children;
      let i = 0;
      while (i < kids.length - 1 && pos > start + kids[i].length) start += kids[i++].length + 1;
      path.push({ node, index: i });
      node = kids[i];
    }
    // The caret's own leaf is read each time: it is the piece being typed in.
    const before: string[] = [];
    const after: string[] = [];
    for (const m of node.toString().matchAll(WORDS)) {
      const at = start + (m.index ?? 0);
      if (at !== from) (at < from ? before : after).push(m[0]);
    }
    for (let i = before.length - 1; i >= 0 && !full(); i--) take(before[i]);
    for (let level = path.length - 1; level >= 0 && !full(); level--) {
      const { node: up, index } = path[level];
      const kids = up.children ?? [];
      for (let i = index - 1; i >= 0; i--) visit(kids[i], true);
    }
    for (let i = 0; i < after.length && !full(); i++) take(after[i]);
    for (let level = path.length - 1; level >= 0 && !full(); level--) {
      const { node: up, index } = path[level];
      const kids = up.children ?? [];
      for (let i = index + 1; i < kids.length; i++) visit(kids[i], false);
    }
    return { words, complete: !full() };
  }
}
