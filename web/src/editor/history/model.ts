// The Local History window's rules: which versions can be compared and restored, what a row says,
// the kept selection, and what going back to a label restores.
import { text } from "../../i18n";
import type { HistoryVersion } from "./api";

// What the window shows: a file, a folder (an empty path: the whole root), or the recent changes.
export interface HistoryTarget {
  threadId: string;
  root: string;
  path: string;
  kind: "file" | "folder";
  recent: boolean;
}

export const hasContent = (v: HistoryVersion): boolean => v.id !== "";

// A row of the list: versions of equal content share their id, so the id alone names several.
export const versionKey = (v: HistoryVersion): string => `${v.id}@${v.timestampMs}@${v.kind}@${v.path}`;

export function reasonText(v: HistoryVersion): string {
  if ((v.kind === "edit" || v.kind === "operation") && v.label) return v.label;
  return text(`editor.history.reason.${v.kind}`);
}

const UNITS = ["B", "KB", "MB", "GB"];

export function sizeText(bytes: number): string {
  let n = bytes;
  let unit = 0;
  while (n >= 1024 && unit < UNITS.length - 1) {
    n /= 1024;
    unit++;
  }
  return unit === 0 ? `${n} ${UNITS[0]}` : `${n.toFixed(1)} ${UNITS[unit]}`;
}

// At most the last two chosen; choosing a chosen one again lets it go.
export function toggleSelection(selected: readonly string[], id: string): string[] {
  if (selected.includes(id)) return selected.filter((s) => s !== id);
  return [...selected, id].slice(-2);
}

// The two sides of the comparison: one version against the file now, or the older of two against
// the newer. `versions` is newest first.
export function comparedPair(
  versions: readonly HistoryVersion[],
  selected: readonly string[],
): { older: HistoryVersion; newer: HistoryVersion | null } | null {
  const chosen = versions.filter((v) => selected.includes(versionKey(v)));
  if (chosen.length === 0) return null;
  if (chosen.length === 1) return { older: chosen[0], newer: null };
  return { older: chosen[1], newer: chosen[0] };
}

export interface RestoreStep {
  path: string;
  id: string;
}

// For a label at `at` of a newest-first list: each file's newest version not later than the label
// (labels without content passed over), leaving out files whose newest such version is a deletion,
// in path order. For a file, only that file's.
export function labelRestore(versions: readonly HistoryVersion[], at: number, file: string | null): RestoreStep[] {
  const newest = new Map<string, HistoryVersion>();
  for (let i = at + 1; i < versions.length; i++) {
    const v = versions[i];
    if (v.path === "" || (v.kind === "label" && !hasContent(v))) continue;
    if (file !== null && v.path !== file) continue;
    if (!newest.has(v.path)) newest.set(v.path, v);
  }
  return [...newest.values()]
    .filter((v) => v.kind !== "delete" && hasContent(v))
    .map((v) => ({ path: v.path, id: v.id }))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

export function timeText(ms: number): string {
  return new Date(ms).toLocaleString(undefined, { hour12: false });
}
