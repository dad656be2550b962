// Matching for the find bar: the query's matches in a scope (at most 9,999), the counter's text, and
// the replacement of one match (groups expanded, Preserve Case).
import { language as languageFacet, syntaxTree } from "@codemirror/language";
import { SearchQuery } from "@codemirror/search";
import { StateEffect, StateField, type EditorState } from "@codemirror/state";
import { logFailure } from "../../floor/notifications";

/** @testOnly */
export const MATCH_CAP = 9999;
export const DRAW_CAP = 2000;

export interface FindOptions {
  search: string;
  replace: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  regexp: boolean;
  preserveCase: boolean;
  // The kind of text a match must start in.
  context?: SearchContext;
}

export const SEARCH_CONTEXTS = [
  "any",
  "inComments",
  "inStringLiterals",
  "exceptComments",
  "exceptStringLiterals",
  "exceptCommentsAndStringLiterals",
] as const;
export type SearchContext = (typeof SEARCH_CONTEXTS)[number];

type TextKind = "comment" | "string" | "code";

// For a document without a CodeMirror language: the comment and string ranges of the back end's
// colouring, in order, mapped through the edits made since (null: not read).
export interface KindRange {
  from: number;
  to: number;
  kind: "comment" | "string";
}
export const setBackendKinds = StateEffect.define<readonly KindRange[] | null>();
export const backendKinds = StateField.define<readonly KindRange[] | null>({
  create: () => null,
  update(ranges, tr) {
    for (const e of tr.effects) if (e.is(setBackendKinds)) return e.value;
    if (!ranges || !tr.docChanged) return ranges;
    return ranges
      .map((r) => ({ ...r, from: tr.changes.mapPos(r.from, 1), to: tr.changes.mapPos(r.to, -1) }))
      .filter((r) => r.to > r.from);
  },
});

// The back end's colouring kinds that count as comments or strings.
const KIND_OF: Record<string, "comment" | "string"> = {
  comment: "comment",
  docComment: "comment",
  string: "string",
  stringSpecial: "string",
  escape: "string",
};

// The colouring triples (from, to, kind index) as comment and string ranges, in order.
export function kindRanges(answer: { kinds: string[]; data: number[] }, length: number): KindRange[] {
  const out: KindRange[] = [];
  for (let i = 0; i + 2 < answer.data.length; i += 3) {
    const from = answer.data[i];
    const to = Math.min(answer.data[i + 1], length);
    const kind = KIND_OF[answer.kinds[answer.data[i + 2]] ?? ""];
    if (kind && Number.isInteger(from) && from >= 0 && to > from) out.push({ from, to, kind });
  }
  return out.sort((a, b) => a.from - b.from || a.to - b.to);
}

// Whether the document has no CodeMirror language, so the back end's colouring tells the kinds.
export const withoutLanguage = (state: EditorState) => state.facet(languageFacet) === null;

function backendKindAt(ranges: readonly KindRange[], pos: number): TextKind {
  let lo = 0;
  let hi = ranges.length - 1;
  let found: TextKind = "code";
  // The last range starting at or before `pos`, and the ranges before it that still hold it.
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (ranges[mid].from <= pos) lo = mid + 1;
    else hi = mid - 1;
  }
  for (let i = hi; i >= 0 && i >= hi - 8; i--)
    if (ranges[i].from <= pos && pos < ranges[i].to) {
      found = ranges[i].kind;
      break;
    }
  return found;
}

// What the text at `pos` is: by the syntax tree, or, without a CodeMirror language, by the back end's
// colouring (code until it is read).
export function textKindAt(state: EditorState, pos: number): TextKind {
  if (withoutLanguage(state)) {
    const ranges = state.field(backendKinds, false);
    return ranges ? backendKindAt(ranges, pos) : "code";
  }
  for (
    let n: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(pos, 1);
    n;
    n = n.parent
  ) {
    if (/comment/i.test(n.name)) return "comment";
    if (/string|template/i.test(n.name)) return "string";
  }
  return "code";
}

export function inContext(kind: "comment" | "string" | "code", context: SearchContext): boolean {
  switch (context) {
    case "any":
      return true;
    case "inComments":
      return kind === "comment";
    case "inStringLiterals":
      return kind === "string";
    case "exceptComments":
      return kind !== "comment";
    case "exceptStringLiterals":
      return kind !== "string";
    case "exceptCommentsAndStringLiterals":
      return kind === "code";
  }
}

export const DEFAULT_FIND: FindOptions = {
  search: "",
  replace: "",
  caseSensitive: false,
  wholeWord: false,
  regexp: false,
  preserveCase: false,
};

export interface Range {
  from: number;
  to: number;
}

export interface MatchList {
  matches: Range[];
  capped: boolean;
  invalid: boolean;
}

export function queryOf(o: FindOptions): SearchQuery {
  return new SearchQuery({
    search: o.search,
    replace: o.replace,
    caseSensitive: o.caseSensitive,
    wholeWord: o.wholeWord,
    regexp: o.regexp,
    literal: !o.regexp,
  });
}

// Every non-empty match inside the scope (or the whole document), at most `cap`.
export function collectMatches(state: EditorState, o: FindOptions, scope: Range | null, cap = MATCH_CAP): MatchList {
  if (!o.search) return { matches: [], capped: false, invalid: false };
  const q = queryOf(o);
  if (!q.valid) return { matches: [], capped: false, invalid: true };
  const from = scope?.from ?? 0;
  const to = scope?.to ?? state.doc.length;
  const cursor = q.getCursor(state, from, to);
  const matches: Range[] = [];
  const context = o.context ?? "any";
  for (let r = cursor.next(); !r.done; r = cursor.next()) {
    const { from: f, to: t } = r.value;
    if (t === f) continue;
    if (context !== "any" && !inContext(textKindAt(state, f), context)) continue;
    if (matches.length === cap) return { matches, capped: true, invalid: false };
    matches.push({ from: f, to: t });
  }
  return { matches, capped: false, invalid: false };
}

// "{current}/{total}", "+" when capped, "No results", empty without a search.
export function counterText(
  list: MatchList,
  selection: Range,
  search: string,
  texts: { noResults: string; invalid: string; counter?: string; counterCapped?: string },
): string {
  if (!search) return "";
  if (list.invalid) return texts.invalid;
  if (list.matches.length === 0) return texts.noResults;
  const i = list.matches.findIndex((m) => m.from === selection.from && m.to === selection.to);
  const form =
    (list.capped ? texts.counterCapped : texts.counter) ?? (list.capped ? "{current}/{total}+" : "{current}/{total}");
  return form.replace("{current}", String(i + 1)).replace("{total}", String(list.matches.length));
}

// Preserve Case: an all-upper match (more than one letter) upper-cases the replacement; otherwise the
// replacement's first character follows the case of the match's first letter.
/** @testOnly */
export function preserveCase(match: string, replacement: string): string {
  const letters = match.replace(/[^\p{L}]/gu, "");
  if (letters.length > 1 && letters === letters.toUpperCase() && letters !== letters.toLowerCase())
    return replacement.toUpperCase();
  const first = letters.charAt(0);
  if (!first || !replacement) return replacement;
  const head = first === first.toUpperCase() ? replacement[0].toUpperCase() : replacement[0].toLowerCase();
  return head + replacement.slice(1);
}

// What replaces one match: regular-expression groups expanded, then Preserve Case.
export function replacementFor(state: EditorState, o: FindOptions, m: Range): string {
  let out = o.replace;
  if (o.regexp) {
    const flags = o.caseSensitive ? "u" : "iu";
    try {
      const re = new RegExp(o.wholeWord ? `\\b(?:${o.search})\\b` : o.search, flags);
      const text = state.sliceDoc(m.from, m.to);
      const hit = re.exec(text);
      if (hit)
        out = o.replace.replace(/\$(\$|&|\d+)/g, (all, g: string) =>
          g === "$" ? "$" : g === "&" ? hit[0] : (hit[Number(g)] ?? all),
        );
    } catch (error) {
      // An invalid query never gets here: it has no matches.
      logFailure("the replacement's groups could not be expanded", error);
    }
  }
  return o.preserveCase ? preserveCase(state.sliceDoc(m.from, m.to), out) : out;
}

// The matches grouped per line, for the Find window.
export function groupByLine(
  state: EditorState,
  matches: readonly Range[],
): { line: number; text: string; ranges: Range[] }[] {
  const out: { line: number; text: string; ranges: Range[] }[] = [];
  for (const m of matches) {
    const line = state.doc.lineAt(m.from);
    const last = out[out.length - 1];
    if (last && last.line === line.number) last.ranges.push(m);
    else out.push({ line: line.number, text: line.text, ranges: [m] });
  }
  return out;
}

// Search history: the last 20 distinct entries per kind, newest first.
export class SearchHistory {
  private lists = { find: [] as string[], replace: [] as string[] };
  add(kind: "find" | "replace", value: string): void {
    if (!value) return;
    const list = this.lists[kind].filter((x) => x !== value);
    list.unshift(value);
    this.lists[kind] = list.slice(0, 20);
  }
  list(kind: "find" | "replace"): readonly string[] {
    return this.lists[kind];
  }
}
