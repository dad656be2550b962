// The search of the project lists: a project matches by its name or, failing that, by its shown path;
// name matches come first. Answers the indices of the matched characters for highlighting.

const WORD_SEPARATORS = new Set([" ", "_", "-", ".", "/", "\\", ":"]);

function wordStart(text: string, i: number): boolean {
  if (i === 0) return true;
  if (WORD_SEPARATORS.has(text[i - 1])) return true;
  const c = text[i];
  const p = text[i - 1];
  return c !== c.toLowerCase() && c === c.toUpperCase() && p === p.toLowerCase() && p !== p.toUpperCase();
}

/** @testOnly */
export function matchText(query: string, text: string): number[] | null {
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  if (q === "") return [];
  const at = t.indexOf(q);
  if (at >= 0) return Array.from({ length: q.length }, (_, k) => at + k);
  const starts = byWordStarts(q, t, text);
  if (starts) return starts;
  const any: number[] = [];
  let from = 0;
  for (const c of q) {
    const i = t.indexOf(c, from);
    if (i < 0) return null;
    any.push(i);
    from = i + 1;
  }
  return any;
}

// Every character follows the previous matched one directly or starts a word; the first starts one.
function byWordStarts(q: string, t: string, original: string): number[] | null {
  const search = (qi: number, from: number, prev: number): number[] | null => {
    if (qi === q.length) return [];
    for (let i = from; i < t.length; i++) {
      if (t[i] !== q[qi]) continue;
      const ok = qi === 0 ? wordStart(original, i) : i === prev + 1 || wordStart(original, i);
      if (!ok) continue;
      const rest = search(qi + 1, i + 1, i);
      if (rest) return [i, ...rest];
    }
    return null;
  };
  return search(0, 0, -1);
}

// A path match counts only when its characters are close together.
function compactEnough(indices: readonly number[]): boolean {
  if (indices.length < 2) return true;
  return indices[indices.length - 1] - indices[0] < 6 * indices.length;
}

interface Matched<T> {
  item: T;
  name: number[];
  path: number[];
}

export function searchProjects<T>(
  query: string,
  items: readonly T[],
  name: (t: T) => string,
  path: (t: T) => string,
): Matched<T>[] {
  if (query === "") return items.map((item) => ({ item, name: [], path: [] }));
  const byName: Matched<T>[] = [];
  const byPath: Matched<T>[] = [];
  for (const item of items) {
    const n = matchText(query, name(item));
    if (n) {
      byName.push({ item, name: n, path: [] });
      continue;
    }
    const p = matchText(query, path(item));
    if (p && compactEnough(p)) byPath.push({ item, name: [], path: p });
  }
  return [...byName, ...byPath];
}

// A root inside the home folder is shown from "~".
export function shownPath(root: string, home: string | null): string {
  if (!home || home === "/") return root;
  const h = home.replace(/\/+$/, "");
  if (root === h) return "~";
  if (root.startsWith(h + "/")) return "~" + root.slice(h.length);
  return root;
}

// Roots compare with slashes for backslashes and no trailing slash.
export function sameRoot(a: string, b: string): boolean {
  const norm = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");
  return norm(a) === norm(b);
}
