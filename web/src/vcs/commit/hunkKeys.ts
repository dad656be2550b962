// Keys that name a hunk of a file across recomputations of its diff: the user's exclusions are
// stored under them, so a hunk keeps its key while the lines above it move.

// A hunk as `vcs_diff_hunks` answers it (0-based line numbers).
export interface LineHunk {
  kind: "added" | "deleted" | "modified";
  start: number;
  lines: number;
  oldStart: number;
  oldLines: number;
  oldText: string;
}

// 32-bit FNV-1a over the text's UTF-16 code units.
/** @testOnly */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

// The text split as the back end splits it: line endings made "\n", each line without its end.
export function textLines(text: string): string[] {
  const normal = text.replace(/\r\n?/g, "\n");
  if (normal === "") return [];
  const lines = normal.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

// The text a hunk is known by: its old text, a NUL and its new lines, each line with its line feed
// as the old text has them (the text's last line has none when the text does not end with one).
function hunkText(
  hunk: Pick<LineHunk, "start" | "lines" | "oldText">,
  newLines: readonly string[],
  endsWithNewline: boolean,
): string {
  const end = hunk.start + hunk.lines;
  const taken = newLines.slice(hunk.start, end);
  const open = end >= newLines.length && !endsWithNewline;
  const lines = taken.length === 0 ? "" : taken.join("\n") + (open ? "" : "\n");
  return `${hunk.oldText}\0${lines}`;
}

// One key per hunk, in order: hash in base 36, ":", the hashed text's length, ":", and how many
// earlier hunks share the first two parts.
export function hunkKeys(hunks: readonly Pick<LineHunk, "start" | "lines" | "oldText">[], newText: string): string[] {
  const lines = textLines(newText);
  const endsWithNewline = /[\r\n]$/.test(newText);
  const seen = new Map<string, number>();
  return hunks.map((hunk) => {
    const hashed = hunkText(hunk, lines, endsWithNewline);
    const base = `${fnv1a(hashed).toString(36)}:${hashed.length}`;
    const earlier = seen.get(base) ?? 0;
    seen.set(base, earlier + 1);
    return `${base}:${earlier}`;
  });
}
