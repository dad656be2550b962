// Whether a text is an earlier one with only a word typed on at a caret: what the completion sources
// ask before they read or request again for a longer word. An edit keeps every untouched chunk of
// the text's tree, so the two texts are compared by walking their trees side by side, skipping the
// chunks both share and reading only around the caret. Several sources ask at every key: no text is
// built for the comparison (one with the word put in, as it once was, cost a few KB a key).
import type { Text } from "@codemirror/state";

const WORD_CHARS = /^[\p{L}\p{N}_$]*$/u;

// Whether `a` and `b` hold the same text from their starts (`fromEnd` false) or ends (true) over
// `len` characters. Children of a branch are whole lines, joined by a line break.
function sameEnds(a: Text, b: Text, len: number, fromEnd: boolean): boolean {
  if (len <= 0 || a === b) return true;
  const ac = a.children;
  const bc = b.children;
  if (!ac && !bc) return sameLeaves(a, b, len, fromEnd);
  // What both share from the compared end: a line boundary in both.
  let pos = 0;
  if (ac && bc) {
    for (let i = 0; i < ac.length && i < bc.length; i++) {
      const x = ac[fromEnd ? ac.length - 1 - i : i];
      const y = bc[fromEnd ? bc.length - 1 - i : i];
      if (x === y) {
        pos += x.length + 1;
        if (pos >= len) return true;
        continue;
      }
      // The first that differ start at the same place: within both, compare inside them.
      if (len - pos <= x.length && len - pos <= y.length) return sameEnds(x, y, len - pos, fromEnd);
      // A chunk rebuilt whole beside the edit: compared inside, then on past it.
      if (x.length !== y.length || !sameEnds(x, y, x.length, fromEnd)) break;
      pos += x.length + 1;
      if (pos >= len) return true;
    }
  }
  return sameLines(a, b, pos, len, fromEnd);
}

// The same for two leaves, by their lines: a leaf made again beside an edit (as a large text's
// are at every key) holds the same strings, so most lines compare at once.
function sameLeaves(a: Text, b: Text, len: number, fromEnd: boolean): boolean {
  if (a.length < len || b.length < len) return false;
  const x = leafLines(a);
  const y = leafLines(b);
  for (let i = 0, n = 0; n < len; i++) {
    const l = fromEnd ? x[x.length - 1 - i] : x[i];
    const m = fromEnd ? y[y.length - 1 - i] : y[i];
    const r = len - n;
    if (r <= l.length)
      return fromEnd ? l.slice(l.length - r) === m.slice(Math.max(0, m.length - r)) : l.slice(0, r) === m.slice(0, r);
    if (l !== m) return false;
    n += l.length + 1;
  }
  return true;
}

// The same read line by line, from `pos` on (counted from the compared end) to `len`: a line's text
// is the same string in both where the tree kept it.
function sameLines(a: Text, b: Text, pos: number, len: number, fromEnd: boolean): boolean {
  if (a.length < len || b.length < len) return false;
  const x = fromEnd ? a.iterRange(a.length - pos, a.length - len) : a.iterRange(pos, len);
  const y = fromEnd ? b.iterRange(b.length - pos, b.length - len) : b.iterRange(pos, len);
  for (;;) {
    x.next();
    y.next();
    if (x.done || y.done) return x.done === y.done;
    if (x.lineBreak !== y.lineBreak || x.value !== y.value) return false;
  }
}

// A leaf's lines, not to be changed: its own array where it shows one (CodeMirror's leaves do), so
// that two leaves compare without a copy of each.
export function leafLines(leaf: Text): readonly string[] {
  const text = (leaf as unknown as { text?: unknown }).text;
  return Array.isArray(text) && text.length === leaf.lines ? (text as string[]) : leaf.toJSON();
}

// `now` (its caret at `nowPos`) is `before` with word characters typed at `beforePos`.
export function typedOn(before: Text, beforePos: number, now: Text, nowPos: number): boolean {
  if (nowPos < beforePos || beforePos > before.length || nowPos > now.length) return false;
  if (now.length - nowPos !== before.length - beforePos) return false;
  if (now === before) return true;
  const typed = now.sliceString(beforePos, nowPos);
  if (typed.includes("\n") || !WORD_CHARS.test(typed)) return false;
  return sameEnds(before, now, beforePos, false) && sameEnds(before, now, before.length - beforePos, true);
}
