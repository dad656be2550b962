// Compare Directories' state as one value: the two folders, the comparison under way (its request
// and progress) and what it found or why it stopped, the rows' view (identical ones, a name filter)
// and the question asked before a copy overwrites or a delete. Every change is a pure step of
// `compareForm`; which rows show and what each row offers are read off it.
import { text } from "../../i18n";
import type { CompareProgress, CompareRow } from "./api";

export type Ask =
  | { kind: "overwrite"; row: CompareRow; to: "left" | "right" }
  | { kind: "delete"; row: CompareRow; side: "left" | "right" };

/** @testOnly */
export interface CompareState {
  left: string;
  right: string;
  rows: CompareRow[] | null;
  // The comparison under way.
  request: number | null;
  progress: CompareProgress | null;
  error: string | null;
  cancelled: boolean;
  identical: boolean;
  filter: string;
  ask: Ask | null;
}

export type CompareStep =
  | { type: "folder"; side: "left" | "right"; path: string }
  | { type: "comparing"; request: number }
  | { type: "progress"; progress: CompareProgress }
  | { type: "compared"; rows: CompareRow[] }
  | { type: "cancelled" }
  | { type: "failed"; error: string }
  | { type: "finished"; request: number }
  | { type: "identical"; on: boolean }
  | { type: "filter"; text: string }
  | { type: "ask"; ask: Ask | null };

export function initialCompare(given: readonly string[]): CompareState {
  return {
    left: given[0] ?? "",
    right: given[1] ?? "",
    rows: null,
    request: null,
    progress: null,
    error: null,
    cancelled: false,
    identical: false,
    filter: "",
    ask: null,
  };
}

export function compareForm(s: CompareState, step: CompareStep): CompareState {
  switch (step.type) {
    case "folder":
      return { ...s, [step.side]: step.path };
    case "comparing":
      return { ...s, request: step.request, error: null, cancelled: false, progress: null };
    case "progress":
      return { ...s, progress: step.progress };
    case "compared":
      return { ...s, rows: step.rows };
    case "cancelled":
      return { ...s, cancelled: true };
    case "failed":
      return { ...s, error: step.error };
    case "finished":
      // A comparison started since is still under way.
      return s.request === step.request ? { ...s, request: null } : s;
    case "identical":
      return { ...s, identical: step.on };
    case "filter":
      return { ...s, filter: step.text };
    case "ask":
      return { ...s, ask: step.ask };
  }
}

// The rows shown: the identical ones only when asked for; with a name filter, the matching entries
// and the folders that hold them.
export function shownRows(all: readonly CompareRow[], identical: boolean, filter: string): CompareRow[] {
  const rows = all.filter((r) => identical || r.status !== "equal");
  const q = filter.trim().toLowerCase();
  if (q === "") return rows;
  const name = (p: string) => p.slice(p.lastIndexOf("/") + 1).toLowerCase();
  const matching = rows.filter((r) => name(r.path).includes(q)).map((r) => r.path);
  return rows.filter((r) => matching.some((m) => m === r.path || m.startsWith(`${r.path}/`)));
}

// What a row offers, by the folders the thread may write: a file copied to the other side over one
// that differs or is missing there, and an entry on one side only deleted.
export function rowActions(
  row: CompareRow,
  writable: { left: boolean; right: boolean },
): { copyLeft: boolean; copyRight: boolean; delete: "left" | "right" | null } {
  const differs = row.status !== "equal";
  const only = row.status === "leftOnly" ? "left" : row.status === "rightOnly" ? "right" : null;
  return {
    copyLeft: differs && row.status !== "leftOnly" && row.rightKind === "file" && writable.left,
    copyRight: differs && row.status !== "rightOnly" && row.leftKind === "file" && writable.right,
    delete: only !== null && writable[only] ? only : null,
  };
}

// The progress line: files compared of the total once it is known, else the entries scanned.
export function progressText(p: CompareProgress): string {
  return p.total
    ? text("vcs.directory.compared", { n: p.compared, total: p.total })
    : text("vcs.directory.scanned", { n: p.scanned });
}
