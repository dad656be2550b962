// The text rules of the editing actions, pure: camel humps, line comments, joining lines, toggling
// case, and Copy Reference.

type HumpClass = "under" | "space" | "upper" | "lower" | "digit" | "punct";

function classOf(c: string): HumpClass {
  if (c === "_" || c === "$") return "under";
  if (/\s/.test(c)) return "space";
  if (/\p{Lu}/u.test(c)) return "upper";
  if (/\p{L}/u.test(c)) return "lower";
  if (/\p{N}/u.test(c)) return "digit";
  return "punct";
}

const letter = (k: HumpClass) => k === "upper" || k === "lower";

// Whether a hump boundary falls before `text[i]`. Digits stay with the word before them, and an
// underscore run starts a hump that takes the word after it ('Response2' then '_x').
function humpBoundary(text: string, i: number): boolean {
  if (i <= 0 || i >= text.length) return true;
  const a = classOf(text[i - 1]);
  const b = classOf(text[i]);
  if (a === "upper" && b === "upper") return i + 1 < text.length && classOf(text[i + 1]) === "lower";
  if (a === b) return false;
  if (a === "upper" && b === "lower") return false;
  if ((letter(a) || a === "digit") && b === "digit") return false;
  if (a === "under" && (letter(b) || b === "digit")) return false;
  return true;
}

// The caret after one hump to the right within a line (the line's length at its end).
export function humpRight(text: string, pos: number): number {
  let i = pos;
  while (i < text.length && classOf(text[i]) === "space") i++;
  if (i >= text.length) return text.length;
  i++;
  while (i < text.length && !humpBoundary(text, i)) i++;
  return i;
}

export function humpLeft(text: string, pos: number): number {
  let i = pos;
  while (i > 0 && classOf(text[i - 1]) === "space") i--;
  if (i <= 0) return 0;
  i--;
  while (i > 0 && !humpBoundary(text, i)) i--;
  return i;
}

// A token ending in a letter, digit or `_` gets a space after it.
const spaced = (token: string) => /[\p{L}\p{N}_]$/u.test(token);

// Whether a group of lines counts as commented: every non-blank line starts with the token and a
// group of several holds at least one; a single line counts even when blank (a blank one is not).
export function linesCommented(lines: readonly string[], token: string): boolean {
  const nonBlank = lines.filter((l) => l.trim());
  const commented = (l: string) => l.trimStart().startsWith(token);
  return lines.length === 1 ? commented(lines[0]) : nonBlank.length > 0 && nonBlank.every(commented);
}

// Line comments on a group of lines: commented at the first column, or at the group's least indented
// text, with or without a space after the token as the language's code style asks; or all
// uncommented when every non-blank line already starts with the token. `uncomment`: decided over
// every group of the selection (absent: by these lines alone).
export function toggleLineComments(
  lines: readonly string[],
  token: string,
  uncomment = linesCommented(lines, token),
  style: { firstColumn: boolean; addSpace: boolean } = { firstColumn: true, addSpace: false },
): string[] {
  const space = style.addSpace || spaced(token);
  if (uncomment)
    return lines.map((l) => {
      if (!l.trim()) return l;
      const lead = /^\s*/.exec(l)![0];
      let rest = l.slice(lead.length + token.length);
      if (space && rest.startsWith(" ")) rest = rest.slice(1);
      return lead + rest;
    });
  const leads = lines.filter((l) => l.trim()).map((l) => /^\s*/.exec(l)![0].length);
  const at = style.firstColumn || leads.length === 0 ? 0 : Math.min(...leads);
  return lines.map((l) => {
    const cut = Math.min(at, l.length);
    return l.slice(0, cut) + token + (space && l.trim() ? " " : "") + l.slice(cut);
  });
}

const MARKER = /^(\/{2,}|#+|--) ?/;

// Join Lines on two lines.
export function joinTwo(first: string, second: string): string {
  const a = first.replace(/[ \t]+$/, "");
  let b = second.replace(/^[ \t]+/, "");
  const m = MARKER.exec(b);
  if (m && a.includes(m[1])) b = b.slice(m[0].length);
  if (!a || !b || /[([{]$/.test(a) || /^[)\]}.,;]/.test(b)) return a + b;
  return `${a} ${b}`;
}

// Toggle Case: all lower when any character is upper, else all upper; escapes keep their case.
export function toggleCase(texts: readonly string[]): string[] {
  const anyUpper = texts.some((t) => t !== t.toLowerCase());
  return texts.map((t) =>
    t.replace(/\\.|[^\\]+/gs, (part) =>
      part.startsWith("\\") ? part : anyUpper ? part.toLowerCase() : part.toUpperCase(),
    ),
  );
}

interface ReferenceInput {
  language: string;
  // Relative to the thread's root (forward slashes) when inside it.
  path: string;
  line: number;
  // Outline names around the caret, outermost first.
  chain: readonly string[];
  text: string;
}

function rustCrate(path: string): string[] {
  const full = `/${path}`;
  const at = full.lastIndexOf("/src/");
  const rel = (at >= 0 ? full.slice(at + 5) : (path.split("/").pop() ?? "")).replace(/\.rs$/, "");
  const parts = rel.split("/").filter(Boolean);
  const last = parts[parts.length - 1];
  if (last === "mod" || (parts.length === 1 && (last === "lib" || last === "main"))) parts.pop();
  return ["crate", ...parts];
}

function rustName(entry: string): string {
  // The outline may name an impl block with or without its keyword.
  const m = /^(?:impl(?:\s*<[^>]*>)?\s+)?(?:.+?\s+for\s+)?(&(?:mut\s+)?)?([\w:]+)/.exec(entry.trim());
  return m ? m[2] : entry;
}

// The qualified name Copy Reference copies.
export function copyReference(r: ReferenceInput): string {
  const { chain } = r;
  const packageOf = (re: RegExp) =>
    r.text
      .split("\n")
      .map((l) => re.exec(l)?.[1])
      .find(Boolean) ?? "";
  switch (r.language) {
    case "rust":
      return [...rustCrate(r.path), ...chain.map(rustName)].join("::");
    case "python": {
      const parts = r.path.replace(/\.pyi?$/, "").split("/");
      if (parts[0] === "src" && parts.length > 1) parts.shift();
      if (parts[parts.length - 1] === "__init__") parts.pop();
      return [...parts, ...chain].join(".");
    }
  }
  if (!chain.length) return `${r.path}:${r.line}`;
  switch (r.language) {
    case "java":
    case "groovy": {
      const pkg = packageOf(/^package\s+([\w.]+)/);
      const head = [pkg, ...chain.slice(0, -1)].filter(Boolean).join(".");
      return chain.length === 1 ? [pkg, chain[0]].filter(Boolean).join(".") : `${head}#${chain[chain.length - 1]}`;
    }
    case "kotlin":
    case "scala":
      return [packageOf(/^package\s+([\w.]+)/), ...chain].filter(Boolean).join(".");
    case "csharp":
      return chain.join(".");
    case "go": {
      const pkg = packageOf(/^package\s+(\w+)/) || (r.path.split("/").pop() ?? "").replace(/\.[^.]*$/, "");
      return [pkg, ...chain].join(".");
    }
    case "cpp":
    case "c":
    case "objective-cpp":
    case "php":
      return chain.join("::");
    default:
      return `${r.path}:${chain.join(".")}`;
  }
}

// The line comment token of a language when the mode gives none.
export const LINE_COMMENTS: Record<string, string> = {
  python: "#",
  shellscript: "#",
  ruby: "#",
  yaml: "#",
  toml: "#",
  perl: "#",
  r: "#",
  sql: "--",
  lua: "--",
  haskell: "--",
  lisp: ";",
  clojure: ";",
  ini: ";",
  erlang: "%",
  latex: "%",
  matlab: "%",
  vb: "'",
  bat: "REM",
};
