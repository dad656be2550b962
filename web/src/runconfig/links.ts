// The links of a console line: web addresses, then, without overlapping them, Python and JVM stack
// frames and file references with a line (and a column).
export type ConsoleLink =
  | { start: number; end: number; kind: "web"; url: string }
  | { start: number; end: number; kind: "file"; path: string; line: number; column: number | null };

// Lines longer than this are not searched: a flood keeps the page responsive.
/** @testOnly */
export const LINK_LINE_LIMIT = 4_000;

const PATH = String.raw`(?:[A-Za-z]:[\\/]|~/|\.\.?[\\/]|/)?(?:[\w.$@+-]+[\\/])*[\w$@+-][\w.$@+-]*\.[A-Za-z0-9]{1,10}`;
const WEB = /https?:\/\/[^\s<>"'`]+/g;
const PYTHON = /File "([^"]+)", line (\d+)/g;
const JVM = /(?:([\w$]+(?:\.[\w$<>]+)+))?\(([\w$-]+\.(?:java|kts|kt|scala|groovy|clj)):(\d+)\)/g;
const PATH_LINE_COLUMN = new RegExp(String.raw`(?:file://)?(${PATH}):(\d+):(\d+)`, "g");
const PATH_LINE = new RegExp(String.raw`(?<![\w/.~-])(${PATH})(?::(\d+)(?::(\d+))?|\((\d+)(?:,\s*(\d+))?\))`, "g");

// Trailing punctuation and an unbalanced closing parenthesis are not part of an address.
function trimAddress(url: string): string {
  let u = url;
  for (;;) {
    const last = u[u.length - 1];
    if (last && ".,;:!?\"'".includes(last)) {
      u = u.slice(0, -1);
      continue;
    }
    if (last === ")") {
      const open = (u.match(/\(/g) ?? []).length;
      const close = (u.match(/\)/g) ?? []).length;
      if (close > open) {
        u = u.slice(0, -1);
        continue;
      }
    }
    return u;
  }
}

function overlaps(links: readonly ConsoleLink[], start: number, end: number): boolean {
  return links.some((l) => start < l.end && end > l.start);
}

// The class's package as folders: "com.acme.Main.run" with "Main.java" is "com/acme/Main.java".
function jvmPath(qualified: string | undefined, file: string): string {
  if (!qualified) return file;
  const parts = qualified.split(".");
  const pkg = parts.slice(0, -2);
  return pkg.length > 0 ? `${pkg.join("/")}/${file}` : file;
}

export function findLinks(line: string): ConsoleLink[] {
  if (line.length > LINK_LINE_LIMIT) return [];
  // Every form has a colon or a parenthesis but a Python frame: most lines are passed at once.
  if (!line.includes(":") && !line.includes("(") && !line.includes('File "')) return [];
  const links: ConsoleLink[] = [];
  const add = (link: ConsoleLink) => {
    if (link.end > link.start && !overlaps(links, link.start, link.end)) links.push(link);
  };
  for (const m of line.matchAll(WEB)) {
    const url = trimAddress(m[0]);
    add({ start: m.index!, end: m.index! + url.length, kind: "web", url });
  }
  for (const m of line.matchAll(PYTHON)) {
    add({ start: m.index!, end: m.index! + m[0].length, kind: "file", path: m[1], line: Number(m[2]), column: null });
  }
  for (const m of line.matchAll(JVM)) {
    // The link covers the frame's file and line inside the parentheses.
    const inner = m[0].lastIndexOf("(") + 1;
    const start = m.index! + inner;
    add({
      start,
      end: m.index! + m[0].length - 1,
      kind: "file",
      path: jvmPath(m[1], m[2]),
      line: Number(m[3]),
      column: null,
    });
  }
  for (const m of line.matchAll(PATH_LINE_COLUMN)) {
    add({
      start: m.index!,
      end: m.index! + m[0].length,
      kind: "file",
      path: m[1],
      line: Number(m[2]),
      column: Number(m[3]),
    });
  }
  for (const m of line.matchAll(PATH_LINE)) {
    const lineNo = m[2] ?? m[4];
    const column = m[3] ?? m[5];
    add({
      start: m.index!,
      end: m.index! + m[0].length,
      kind: "file",
      path: m[1],
      line: Number(lineNo),
      column: column === undefined ? null : Number(column),
    });
  }
  return links.sort((a, b) => a.start - b.start);
}

// Where a file link points: relative paths against the configuration's working folder.
export function resolveLinkPath(path: string, folder: string): string {
  const clean = path.replace(/\\/g, "/");
  const joined = clean.startsWith("/") || /^[A-Za-z]:\//.test(clean) ? clean : `${folder.replace(/\/+$/, "")}/${clean}`;
  return normalisePath(joined);
}

function normalisePath(path: string): string {
  const absolute = path.startsWith("/");
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (out.length > 0 && out[out.length - 1] !== "..") out.pop();
      else if (!absolute) out.push("..");
      continue;
    }
    out.push(part);
  }
  return (absolute ? "/" : "") + out.join("/");
}

// The configuration's working folder: its root joined with its cwd.
export function workingFolder(root: string, cwd: string | null | undefined): string {
  if (!cwd) return normalisePath(root);
  return cwd.startsWith("/") ? normalisePath(cwd) : normalisePath(`${root}/${cwd}`);
}

const TERMINAL_WEB = /(?:https?|file):\/\/[^\s<>"'`]+/g;
const TERMINAL_PATH = String.raw`(?:~/|\.\.?/)?(?:[\w.$@+-]+/)*[\w$@+-][\w.$@+-]*\.[A-Za-z0-9]{1,10}`;
const TERMINAL_FILE = new RegExp(
  String.raw`(?<![\w/.~-])(${TERMINAL_PATH})(?::(\d+)(?::(\d+))?|\((\d+)(?:[,:]\s*(\d+))?\))`,
  "g",
);

// The links of a terminal line: addresses (the web schemes and the file scheme), then relative or
// home-relative paths with a line; stack frames are not read here.
export function findTerminalLinks(line: string): ConsoleLink[] {
  if (line.length > LINK_LINE_LIMIT) return [];
  const links: ConsoleLink[] = [];
  for (const m of line.matchAll(TERMINAL_WEB)) {
    const url = trimAddress(m[0]);
    links.push({ start: m.index!, end: m.index! + url.length, kind: "web", url });
  }
  for (const m of line.matchAll(TERMINAL_FILE)) {
    const start = m.index!;
    const end = start + m[0].length;
    if (overlaps(links, start, end)) continue;
    const column = m[3] ?? m[5];
    links.push({
      start,
      end,
      kind: "file",
      path: m[1],
      line: Number(m[2] ?? m[4]),
      column: column === undefined ? null : Number(column),
    });
  }
  return links.sort((a, b) => a.start - b.start);
}
