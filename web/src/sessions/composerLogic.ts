// The composer's pure parts: the "@" query at the caret, matching files, and recall through history.

// The query between an "@" and the caret, when the "@" starts a word and nothing between is space or "@".
export function atQuery(text: string, caret: number): { at: number; query: string } | null {
  for (let i = caret - 1; i >= 0; i--) {
    const c = text[i];
    if (c === "@") {
      if (i > 0 && !/\s/.test(text[i - 1])) return null;
      return { at: i, query: text.slice(i + 1, caret) };
    }
    if (/\s/.test(c)) return null;
  }
  return null;
}

const MAX_MATCHES = 50;

// File-name matches first, then path-only matches, at most 50 in all.
export function matchFiles(files: readonly string[], query: string): string[] {
  if (!query) return files.slice(0, MAX_MATCHES);
  const q = query.toLowerCase();
  const named: string[] = [];
  const pathed: string[] = [];
  for (const f of files) {
    const lower = f.toLowerCase();
    if (!lower.includes(q)) continue;
    const name = lower.slice(lower.lastIndexOf("/") + 1);
    if (name.includes(q)) {
      named.push(f);
      if (named.length >= MAX_MATCHES) break;
    } else pathed.push(f);
  }
  return [...named, ...pathed].slice(0, MAX_MATCHES);
}

// ArrowUp from an empty field (or while recalling) goes one entry back; ArrowDown forward, and past
// the newest ends recall with an empty field.
export function recallStep(count: number, index: number | null, up: boolean): { index: number | null } | null {
  if (count === 0) return null;
  if (up) return { index: index === null ? count - 1 : Math.max(0, index - 1) };
  if (index === null) return null;
  return { index: index + 1 >= count ? null : index + 1 };
}

export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp"];

export function isImagePath(path: string): boolean {
  const dot = path.lastIndexOf(".");
  return dot >= 0 && IMAGE_EXTENSIONS.includes(path.slice(dot + 1).toLowerCase());
}

export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}
