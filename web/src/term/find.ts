// The find bar's search over a pane's lines: plain or regular, with case and whole words, at most
// MAX_MATCHES matches; an invalid pattern finds nothing.

const MAX_MATCHES = 2000;

interface FindOptions {
  caseSensitive: boolean;
  regex: boolean;
  wholeWord: boolean;
}

export interface Match {
  row: number;
  col: number;
  length: number;
}

function patternOf(query: string, o: FindOptions): RegExp | null {
  if (!query) return null;
  const source = o.regex ? query : query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  try {
    return new RegExp(o.wholeWord ? `\\b(?:${source})\\b` : source, o.caseSensitive ? "g" : "gi");
  } catch {
    return null;
  }
}

export function findMatches(lines: readonly string[], query: string, o: FindOptions): Match[] {
  const re = patternOf(query, o);
  if (!re) return [];
  const out: Match[] = [];
  for (let row = 0; row < lines.length && out.length < MAX_MATCHES; row++) {
    re.lastIndex = 0;
    for (const m of lines[row].matchAll(re)) {
      if (m[0].length === 0) continue;
      out.push({ row, col: m.index!, length: m[0].length });
      if (out.length >= MAX_MATCHES) break;
    }
  }
  return out;
}

// "3/12", "12+" with no current match, or the text for none.
export function counterText(current: number | null, count: number, none: string): string {
  if (count === 0) return none;
  if (current === null) return `${count}+`;
  return `${current + 1}/${count}`;
}
