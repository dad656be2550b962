// Links in a terminal's line: web and `file:` addresses, and references to files with a line.

export type TerminalLink =
  | { kind: "url"; start: number; end: number; text: string }
  | { kind: "file"; start: number; end: number; text: string; path: string; line: number; col: number | null };

const URL_RE = /\b(?:https?|file):\/\/[^\s"'<>`]+/g;
const PAIRS: Record<string, string> = { ")": "(", "]": "[", "}": "{" };

// Trailing punctuation goes, and so do closing brackets that have no opening one.
function trimUrl(url: string): string {
  let u = url;
  for (;;) {
    const last = u[u.length - 1];
    if (!last) return u;
    if (/[.,;:!?'"]/.test(last)) {
      u = u.slice(0, -1);
      continue;
    }
    const open = PAIRS[last];
    if (open) {
      const opens = [...u].filter((c) => c === open).length;
      const closes = [...u].filter((c) => c === last).length;
      if (closes > opens) {
        u = u.slice(0, -1);
        continue;
      }
    }
    return u;
  }
}

const SEGMENT = "[A-Za-z0-9_.@+-]+";
const FILE_RE = new RegExp(
  `(?:~|\\.{1,2})?(?:/)?(?:${SEGMENT}/)*${SEGMENT}\\.[A-Za-z][A-Za-z0-9]{0,9}` +
    `(?::(\\d+)(?::(\\d+))?|\\((\\d+)(?:[,:](\\d+))?\\))`,
  "g",
);

export function findLinks(line: string): TerminalLink[] {
  const links: TerminalLink[] = [];
  for (const m of line.matchAll(URL_RE)) {
    const text = trimUrl(m[0]);
    links.push({ kind: "url", start: m.index!, end: m.index! + text.length, text });
  }
  const overlaps = (s: number, e: number) => links.some((l) => l.kind === "url" && s < l.end && e > l.start);
  for (const m of line.matchAll(FILE_RE)) {
    const start = m.index!;
    const before = start > 0 ? line[start - 1] : "";
    if (/[\w/.~-]/.test(before)) continue;
    const end = start + m[0].length;
    if (overlaps(start, end)) continue;
    const lineNo = Number(m[1] ?? m[3]);
    const colText = m[2] ?? m[4];
    const suffix = m[0].search(/[:(]\d/);
    links.push({
      kind: "file",
      start,
      end,
      text: m[0],
      path: m[0].slice(0, suffix),
      line: lineNo,
      col: colText !== undefined ? Number(colText) : null,
    });
  }
  return links.sort((a, b) => a.start - b.start);
}

// Only web addresses open outside the program.
export function opensExternally(url: string): boolean {
  return /^https?:\/\//i.test(url);
}
