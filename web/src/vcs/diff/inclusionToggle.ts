// The inclusion boxes of a diff: each hunk between HEAD and the working text has a key that survives
// recomputation, and toggling one hunk rewrites the file's inclusion in the commit state.
import type { Inclusion } from "../state";
import type { LineHunk } from "./hunks";

// 32-bit FNV-1a over the UTF-16 code units of the text.
export function fnv1a(s: string): number {
  let h = 2166136261;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

function newLinesOf(newText: string, h: LineHunk): string {
  if (h.lines === 0) return "";
  const lines = newText.split("\n");
  const taken = lines.slice(h.start, h.start + h.lines);
  // The last line of a text without a final line feed has none.
  const last = h.start + h.lines >= lines.length;
  return taken.join("\n") + (last ? "" : "\n");
}

// "{hash in base 36}:{length of the hashed text}:{earlier hunks with the same two parts}".
export function hunkKeys(hunks: readonly LineHunk[], newText: string): string[] {
  const seen = new Map<string, number>();
  return hunks.map((h) => {
    const hashed = `${h.oldText}\u0000${newLinesOf(newText, h)}`;
    const base = `${fnv1a(hashed).toString(36)}:${hashed.length}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}:${n}`;
  });
}

export function hunkIncluded(inclusion: Inclusion | undefined, excluded: readonly string[] | undefined, key: string): boolean {
  if (inclusion === "none") return false;
  if (inclusion === "hunks") return !(excluded ?? []).includes(key);
  return true;
}

export function toggleHunk(
  inclusion: Inclusion | undefined,
  excluded: readonly string[] | undefined,
  keys: readonly string[],
  key: string,
): { inclusion: Inclusion; excluded: string[] } {
  const set = new Set<string>(
    inclusion === "none" ? keys : inclusion === "hunks" ? (excluded ?? []).filter((k) => keys.includes(k)) : [],
  );
  if (set.has(key)) set.delete(key);
  else set.add(key);
  if (set.size === 0) return { inclusion: "all", excluded: [] };
  if (keys.every((k) => set.has(k))) return { inclusion: "none", excluded: [] };
  return { inclusion: "hunks", excluded: keys.filter((k) => set.has(k)) };
}
