// The pickers' and filters' plain match: the query's characters appear in the text in order, with
// anything between them ("fb" in "feature/bar"). Case is ignored unless `matchCase`; white space
// typed in the query is skipped when `skipSpace`.
/** @testOnly */
export interface SubsequenceOptions {
  matchCase?: boolean;
  skipSpace?: boolean;
}

export function isSubsequence(query: string, text: string, options: SubsequenceOptions = {}): boolean {
  const q = options.matchCase ? query : query.toLowerCase();
  const t = options.matchCase ? text : text.toLowerCase();
  let at = 0;
  for (const c of q) {
    if (options.skipSpace && /\s/.test(c)) continue;
    const found = t.indexOf(c, at);
    if (found < 0) return false;
    at = found + c.length;
  }
  return true;
}
