// How the answers of a thread's roots become one list: merged by score, and a name cut into the
// runs of matched and unmatched characters that the list shows.

interface Scored {
  score: number;
}

// The hits of every root, best first; equal scores keep the roots' order. At most `limit`.
export function mergeByScore<T extends Scored>(
  perRoot: { root: string; hits: T[] }[],
  limit: number,
): (T & { root: string })[] {
  const all = perRoot.flatMap(({ root, hits }, r) => hits.map((h, i) => ({ hit: { ...h, root }, r, i })));
  all.sort((a, b) => b.hit.score - a.hit.score || a.r - b.r || a.i - b.i);
  return all.slice(0, limit).map((x) => x.hit);
}

interface Segment {
  text: string;
  matched: boolean;
}

// The text in runs; `indices` count characters (code points), as the back end does.
export function segments(text: string, indices: number[]): Segment[] {
  const marked = new Set(indices);
  const out: Segment[] = [];
  let i = 0;
  for (const ch of text) {
    const matched = marked.has(i++);
    const last = out[out.length - 1];
    if (last && last.matched === matched) last.text += ch;
    else out.push({ text: ch, matched });
  }
  return out;
}

// Where the letters of `query` fall in `name` (counted in characters), ignoring case: the first run
// that holds the whole query, else each letter at the first place after the previous one; none when
// they do not all appear. A language server matches by its own rules; this only marks the list.
export function matchedIndices(name: string, query: string): number[] {
  const chars = [...name.toLowerCase()];
  const want = [...query.trim().toLowerCase()];
  if (want.length === 0) return [];
  for (let start = 0; start + want.length <= chars.length; start++)
    if (want.every((ch, i) => chars[start + i] === ch)) return want.map((_, i) => start + i);
  const out: number[] = [];
  let from = 0;
  for (const ch of want) {
    const at = chars.indexOf(ch, from);
    if (at < 0) return [];
    out.push(at);
    from = at + 1;
  }
  return out;
}
