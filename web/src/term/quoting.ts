// Paths typed into a shell: quoted by the rules of the pane's shell, so no path types its own
// commands.

// The pane's shell as its title names it: lower case, without ".exe".
function shellKind(title: string): string {
  return title
    .trim()
    .toLowerCase()
    .replace(/\.exe$/, "");
}

export class UnsafePathError extends Error {}

// One path for that shell. cmd.exe cannot quote %, !, a double quote or a line break safely.
/** @testOnly */
export function quotePath(path: string, shell: string): string {
  switch (shellKind(shell)) {
    case "cmd":
      if (/[%!"\r\n]/.test(path)) throw new UnsafePathError(path);
      return `"${path}"`;
    case "powershell":
    case "pwsh":
      return `'${path.replace(/'/g, "''")}'`;
    case "fish":
      return `'${path.replace(/[\\']/g, (c) => `\\${c}`)}'`;
    default:
      return `'${path.replace(/'/g, `'\\''`)}'`;
  }
}

export function quotePaths(paths: readonly string[], shell: string): string {
  return paths.map((p) => quotePath(p, shell)).join(" ");
}

// A path as the clipboard's text and its file list are compared: `\\?\` forms made plain, the
// backslashes of drive and network paths turned into slashes.
/** @testOnly */
export function comparablePath(path: string): string {
  let p = path.trim();
  if (p.startsWith("\\\\?\\UNC\\")) p = `\\\\${p.slice(8)}`;
  else if (p.startsWith("\\\\?\\")) p = p.slice(4);
  if (/^[A-Za-z]:\\/.test(p) || p.startsWith("\\\\")) p = p.replace(/\\/g, "/");
  return p;
}

// The clipboard's text names exactly its files (one a line, or separated by blanks).
export function textIsFileList(clipText: string, files: readonly string[]): boolean {
  if (files.length === 0) return false;
  const lines = clipText
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l.length > 0);
  const a = lines.map(comparablePath).sort();
  const b = files.map(comparablePath).sort();
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

// A `file:` address's path, or null.
export function pathOfFileUrl(url: string): string | null {
  try {
    const u = new URL(url.trim());
    if (u.protocol !== "file:") return null;
    const path = decodeURIComponent(u.pathname);
    return /^\/[A-Za-z]:\//.test(path) ? path.slice(1) : path;
  } catch {
    return null;
  }
}
