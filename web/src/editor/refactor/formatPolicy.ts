// What formatting leaves alone: files that match the "do not format" patterns, and the regions
// between the formatter's off and on tags.
import type { WireChange } from "../changes";

// A pattern ending in "/" holds everything below it; a leading "/" is ignored; a pattern with a "/"
// is matched against the path inside the root, else against the file name.
export function excludedFromFormatting(relative: string, patterns: readonly string[]): boolean {
  const name = relative.slice(relative.lastIndexOf("/") + 1);
  return patterns.some((raw) => {
    let p = raw.trim().replace(/^\/+/, "");
    if (!p) return false;
    if (p.endsWith("/")) p = `${p}**`;
    return globRegExp(p).test(p.includes("/") ? relative : name);
  });
}

function globRegExp(pattern: string): RegExp {
  let out = "";
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === "*" && pattern[i + 1] === "*") {
      if (pattern[i + 2] === "/") {
        out += "(?:.*/)?";
        i += 2;
      } else {
        out += ".*";
        i += 1;
      }
    } else if (c === "*") out += "[^/]*";
    else if (c === "?") out += "[^/]";
    else out += c.replace(/[.+^${}()|[\]\\]/g, "\\$&");
  }
  return new RegExp(`^${out}$`);
}

export interface FormatterTags {
  enabled: boolean;
  off: string;
  on: string;
  regexp: boolean;
}

// The protected regions as offsets: from the start of a line matching the off tag to the end of the
// next line matching the on tag, or to the end of the text.
export function protectedRegions(text: string, tags: FormatterTags): { from: number; to: number }[] {
  if (!tags.enabled || !tags.off) return [];
  const matcher = (tag: string) => {
    if (!tags.regexp) return (line: string) => line.includes(tag);
    try {
      const re = new RegExp(tag);
      return (line: string) => re.test(line);
    } catch {
      return () => false;
    }
  };
  const isOff = matcher(tags.off);
  const isOn = tags.on ? matcher(tags.on) : () => false;
  const regions: { from: number; to: number }[] = [];
  let start: number | null = null;
  let at = 0;
  for (const line of text.split("\n")) {
    const end = at + line.length;
    if (start === null && isOff(line)) start = at;
    else if (start !== null && isOn(line)) {
      regions.push({ from: start, to: end });
      start = null;
    }
    at = end + 1;
  }
  if (start !== null) regions.push({ from: start, to: text.length });
  return regions;
}

// The changes that touch no protected region.
export function outsideRegions(changes: WireChange[], regions: { from: number; to: number }[]): WireChange[] {
  return changes.filter((c) => !regions.some((r) => c.from <= r.to && c.to >= r.from));
}

const PLAIN_COUNT_CHARS = 4_000_000;
const PAIRING_CELLS = 1_000_000;

// How many lines a formatter changed between two texts of the replaced region: lines that differ
// only in their surrounding whitespace are paired, and a pair counts when its texts differ; lines
// left unpaired count as removed or added (the larger side). Very large regions are counted plainly.
export function countChangedLines(before: string, after: string): number {
  if (before === after) return 0;
  const a = before.split("\n");
  const b = after.split("\n");
  if (before.length + after.length > PLAIN_COUNT_CHARS) return Math.max(a.length, b.length);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let end = 0;
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end++;
  const x = a.slice(start, a.length - end);
  const y = b.slice(start, b.length - end);
  const n = x.length;
  const m = y.length;
  if ((n + 1) * (m + 1) > PAIRING_CELLS) return Math.max(n, m);
  const tx = x.map((l) => l.trim());
  const ty = y.map((l) => l.trim());
  // lcs[i][j]: the longest pairing of x[i..] with y[j..].
  const lcs = new Int32Array((n + 1) * (m + 1));
  const at = (i: number, j: number) => i * (m + 1) + j;
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      lcs[at(i, j)] = tx[i] === ty[j] ? lcs[at(i + 1, j + 1)] + 1 : Math.max(lcs[at(i + 1, j)], lcs[at(i, j + 1)]);
  let changed = 0;
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (tx[i] === ty[j]) {
      if (x[i] !== y[j]) changed++;
      i++;
      j++;
    } else if (lcs[at(i + 1, j)] >= lcs[at(i, j + 1)]) i++;
    else j++;
  }
  const paired = lcs[0];
  return changed + Math.max(n - paired, m - paired);
}

interface Indentation {
  tabSize: number;
  insertSpaces: boolean;
}

// What a formatter is asked to indent with: the language's own Code Style values where it sets any
// (its indent wins over its tab size when spaces indent), else the view's, which is what the file
// itself indents with (detected, or from .editorconfig) and what the status bar shows.
export function formattingOptions(
  own: { useTab?: boolean; tabSize?: number; indent?: number } | undefined,
  view: Indentation,
): Indentation {
  if (!own || (own.useTab === undefined && own.tabSize === undefined && own.indent === undefined)) return view;
  const insertSpaces = own.useTab !== undefined ? !own.useTab : view.insertSpaces;
  const tabSize = (insertSpaces ? (own.indent ?? own.tabSize) : own.tabSize) ?? view.tabSize;
  return { tabSize, insertSpaces };
}
