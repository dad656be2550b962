// How the branches popup matches a typed query against a name, case-insensitively: a substring first,
// else the query's characters at word starts in order, else any subsequence. The answer is the
// ranges to highlight, or null when the name does not match.

export type Ranges = Array<[number, number]>;

const SEPARATORS = new Set([" ", "\t", "_", "-", ".", "/", "\\", ":"]);

/** @testOnly */
export function isWordStart(name: string, i: number): boolean {
  if (i === 0) return true;
  const before = name[i - 1];
  if (SEPARATORS.has(before) || /\s/.test(before)) return true;
  const c = name[i];
  return (
    before !== before.toUpperCase() && before === before.toLowerCase() && c !== c.toLowerCase() && c === c.toUpperCase()
  );
}

function joined(positions: readonly number[]): Ranges {
  const out: Ranges = [];
  for (const p of positions) {
    const last = out[out.length - 1];
    if (last && last[1] === p) last[1] = p + 1;
    else out.push([p, p + 1]);
  }
  return out;
}

// The query's characters, in order, at the given positions of the name; greedy is enough to find
// whether an ordered match exists.
function inOrder(lower: string, query: string, positions: readonly number[]): number[] | null {
  const found: number[] = [];
  let q = 0;
  for (const p of positions) {
    if (q === query.length) break;
    if (lower[p] === query[q]) {
      found.push(p);
      q++;
    }
  }
  return q === query.length ? found : null;
}

export function matchName(name: string, query: string): Ranges | null {
  const q = query.trim().toLowerCase();
  if (q === "") return [];
  const lower = name.toLowerCase();
  const at = lower.indexOf(q);
  if (at >= 0) return [[at, at + q.length]];
  const all = [...lower].map((_, i) => i);
  const starts = all.filter((i) => isWordStart(name, i));
  const byWords = inOrder(lower, q, starts);
  if (byWords) return joined(byWords);
  const any = inOrder(lower, q, all);
  return any ? joined(any) : null;
}
