// Find in a console: matches of a query over its lines, by regular expression, at most a bounded
// number so that a large console stays responsive.
export interface FindOptions {
  matchCase: boolean;
  words: boolean;
  regex: boolean;
}

export interface FindMatch {
  line: number;
  start: number;
  end: number;
}

export interface FindResult {
  matches: FindMatch[];
  capped: boolean;
  badRegex: boolean;
}

export const FIND_LIMIT = 2_000;

const WORD_CHAR = /[\p{L}\p{N}_$]/u;

function escapeRegex(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function findInLines(lines: readonly string[], query: string, options: FindOptions): FindResult {
  if (query === "") return { matches: [], capped: false, badRegex: false };
  let re: RegExp;
  try {
    re = new RegExp(options.regex ? query : escapeRegex(query), `g${options.matchCase ? "" : "i"}u`);
  } catch {
    return { matches: [], capped: false, badRegex: true };
  }
  const matches: FindMatch[] = [];
  for (let line = 0; line < lines.length; line++) {
    const text = lines[line];
    re.lastIndex = 0;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      const start = m.index;
      const end = start + m[0].length;
      if (end === start) {
        re.lastIndex = start + 1;
        continue;
      }
      if (options.words && (WORD_CHAR.test(text[start - 1] ?? "") || WORD_CHAR.test(text[end] ?? ""))) continue;
      if (matches.length === FIND_LIMIT) return { matches, capped: true, badRegex: false };
      matches.push({ line, start, end });
    }
  }
  return { matches, capped: false, badRegex: false };
}

// The match to show first: the first at or after the first visible line.
export function firstMatchFrom(matches: readonly FindMatch[], firstVisible: number): number {
  if (matches.length === 0) return -1;
  const i = matches.findIndex((m) => m.line >= firstVisible);
  return i < 0 ? 0 : i;
}
