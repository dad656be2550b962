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

/** @testOnly */
export const FIND_LIMIT = 2_000;

const WORD_CHAR = /[\p{L}\p{N}_$]/u;

function escapeRegex(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// The query as a regular expression: null for an empty query, "bad" for one that is not valid.
function queryRegex(query: string, options: FindOptions): RegExp | null | "bad" {
  if (query === "") return null;
  try {
    return new RegExp(options.regex ? query : escapeRegex(query), `g${options.matchCase ? "" : "i"}u`);
  } catch {
    return "bad";
  }
}

// The matches of one line in order, at most `room`; false when there is one more.
function lineMatches(
  re: RegExp,
  words: boolean,
  text: string,
  room: number,
  take: (start: number, end: number) => void,
): boolean {
  re.lastIndex = 0;
  let taken = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const start = m.index;
    const end = start + m[0].length;
    if (end === start) {
      re.lastIndex = start + 1;
      continue;
    }
    if (words && (WORD_CHAR.test(text[start - 1] ?? "") || WORD_CHAR.test(text[end] ?? ""))) continue;
    if (taken === room) return false;
    take(start, end);
    taken++;
  }
  return true;
}

/** @testOnly */
export function findInLines(lines: readonly string[], query: string, options: FindOptions): FindResult {
  const re = queryRegex(query, options);
  if (re === null || re === "bad") return { matches: [], capped: false, badRegex: re === "bad" };
  const matches: FindMatch[] = [];
  for (let line = 0; line < lines.length; line++) {
    const room = FIND_LIMIT - matches.length;
    if (!lineMatches(re, options.words, lines[line], room, (start, end) => matches.push({ line, start, end })))
      return { matches, capped: true, badRegex: false };
  }
  return { matches, capped: false, badRegex: false };
}

// The match to show first: the first at or after the first visible line, else the first. While find
// is still reading (`done` false; it reads in line order) and none so far lies at or after that line,
// the choice waits (-1).
export function firstMatchFrom(matches: readonly FindMatch[], firstVisible: number, done = true): number {
  if (matches.length === 0) return -1;
  const i = matches.findIndex((m) => m.line >= firstVisible);
  return i >= 0 ? i : done ? 0 : -1;
}

// What find reads of a console: its lines by index, with ids that are never reused.
interface FindSource {
  readonly count: number;
  idAt(i: number): number;
  textAt(i: number): string;
}

// Find over a console that grows while it is open: lines once read keep their matches (only the
// last line may still change, and is read again), dropped lines take theirs along, and a pass reads
// for a bounded time, going on where it stopped at the next one. Its answer is the whole search's.
export class ConsoleFind {
  private key = "";
  private re: RegExp | null = null;
  private badRegex = false;
  private words = false;
  // The matches of the lines read so far but the last, by line id.
  private ids: number[] = [];
  private starts: number[] = [];
  private ends: number[] = [];
  // The id of the first line not yet read.
  private next = 0;
  private last: FindResult | null = null;
  private lastState = "";

  // done: false when the pass ran out of time before the end (call again on the next frame).
  update(source: FindSource, query: string, options: FindOptions, budgetMs = 8): { result: FindResult; done: boolean } {
    const key = `${options.matchCase}${options.words}${options.regex}:${query}`;
    if (key !== this.key) this.reset(key, query, options);
    if (!this.re) return { result: { matches: [], capped: false, badRegex: this.badRegex }, done: true };
    const count = source.count;
    const first = count > 0 ? source.idAt(0) : this.next;
    // Matches of dropped lines go.
    let gone = 0;
    while (gone < this.ids.length && this.ids[gone] < first) gone++;
    if (gone > 0) {
      this.ids.splice(0, gone);
      this.starts.splice(0, gone);
      this.ends.splice(0, gone);
    }
    if (this.next < first) this.next = first;
    const began = performance.now();
    let done = true;
    let read = 0;
    // Every line but the last is read once, until the cap is passed.
    for (let i = this.next - first; i < count - 1 && this.ids.length <= FIND_LIMIT; i++) {
      // At least a batch of lines a pass, so that every pass gets on.
      if (++read % 256 === 0 && performance.now() - began > budgetMs) {
        done = false;
        break;
      }
      const id = source.idAt(i);
      // A line the cap cut short is read again whole.
      while (this.ids.length > 0 && this.ids[this.ids.length - 1] === id) {
        this.ids.pop();
        this.starts.pop();
        this.ends.pop();
      }
      const room = FIND_LIMIT + 1 - this.ids.length;
      if (this.scan(source.textAt(i), id, this.ids, this.starts, this.ends, room)) this.next = id + 1;
    }
    const tail: { ids: number[]; starts: number[]; ends: number[] } = { ids: [], starts: [], ends: [] };
    const lastId = count > 0 ? source.idAt(count - 1) : -1;
    if (done && count > 0 && this.next <= lastId && this.ids.length <= FIND_LIMIT)
      this.scan(source.textAt(count - 1), lastId, tail.ids, tail.starts, tail.ends, FIND_LIMIT + 1 - this.ids.length);
    const total = this.ids.length + tail.ids.length;
    const state = `${first}:${count}:${this.next}:${total}:${tail.starts.join(",")}/${tail.ends.join(",")}`;
    if (this.last && state === this.lastState) return { result: this.last, done };
    const matches: FindMatch[] = [];
    const n = Math.min(total, FIND_LIMIT);
    for (let k = 0; k < n; k++) {
      const inTail = k >= this.ids.length;
      const j = inTail ? k - this.ids.length : k;
      matches.push({
        line: (inTail ? tail.ids[j] : this.ids[j]) - first,
        start: inTail ? tail.starts[j] : this.starts[j],
        end: inTail ? tail.ends[j] : this.ends[j],
      });
    }
    this.last = { matches, capped: total > FIND_LIMIT, badRegex: false };
    this.lastState = state;
    return { result: this.last, done };
  }

  private reset(key: string, query: string, options: FindOptions): void {
    this.key = key;
    this.ids = [];
    this.starts = [];
    this.ends = [];
    this.next = 0;
    this.last = null;
    this.lastState = "";
    this.words = options.words;
    const re = queryRegex(query, options);
    this.re = re === "bad" ? null : re;
    this.badRegex = re === "bad";
  }

  // Up to `room` matches of one line; false when there is one more.
  private scan(text: string, id: number, ids: number[], starts: number[], ends: number[], room: number): boolean {
    return lineMatches(this.re!, this.words, text, room, (start, end) => {
      ids.push(id);
      starts.push(start);
      ends.push(end);
    });
  }
}
