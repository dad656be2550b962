// What goes into the next commit: the default inclusion of a file, the include boxes of the changes
// tree, and what a commit does with the inclusion. Pure functions over status records; the commit
// state keeps only the explicit choices.
import { statusGroup, type Inclusion, type StatusRecord } from "./state";

// The changelists as far as the defaults need them: a file of the changes group that is not in the
// active list is left out while there are two or more lists.
export interface ListMembership {
  listCount: number;
  inActiveList(record: StatusRecord): boolean;
}

const SINGLE_LIST: ListMembership = { listCount: 1, inActiveList: () => true };

// Staged and unstaged changes, neither side untracked nor conflicted.
export function isPartiallyStaged(r: Pick<StatusRecord, "staged" | "unstaged">): boolean {
  if (!r.staged || !r.unstaged) return false;
  const plain = (k: string) => k !== "untracked" && k !== "conflicted" && k !== "ignored";
  return plain(r.staged) && plain(r.unstaged);
}

/** @testOnly */
export function defaultInclusion(r: StatusRecord, lists: ListMembership = SINGLE_LIST): Inclusion {
  if (statusGroup(r) !== "changes") return "none";
  if (lists.listCount >= 2 && !lists.inActiveList(r)) return "none";
  return isPartiallyStaged(r) ? "staged" : "all";
}

export function inclusionOf(
  r: StatusRecord,
  checks: Readonly<Record<string, Inclusion>>,
  lists: ListMembership = SINGLE_LIST,
): Inclusion {
  return checks[r.path] ?? defaultInclusion(r, lists);
}

type BoxState = "checked" | "unchecked" | "mixed";

// A node's box: checked when every file is wholly included, mixed when only some are or when any
// is included with only its staged part or some of its hunks.
export function boxState(inclusions: readonly Inclusion[]): BoxState {
  if (inclusions.length === 0) return "unchecked";
  const all = inclusions.filter((i) => i === "all").length;
  if (all === inclusions.length) return "checked";
  if (all > 0 || inclusions.some((i) => i === "staged" || i === "hunks")) return "mixed";
  return "unchecked";
}

/** @testOnly */
export interface InclusionChoice {
  checks: Record<string, Inclusion>;
  excludedHunks: Record<string, string[]>;
}

// Sets the inclusion of some files; a whole-file choice forgets the hunks excluded before.
function setInclusion(choice: InclusionChoice, paths: readonly string[], inclusion: Inclusion): InclusionChoice {
  const checks = { ...choice.checks };
  const excludedHunks = { ...choice.excludedHunks };
  for (const p of paths) {
    checks[p] = inclusion;
    if (inclusion !== "hunks") delete excludedHunks[p];
  }
  return { checks, excludedHunks };
}

// Clicking a box: one file flips between none and all (any partial state becomes none); several
// files all become none when all were wholly included, else all become all.
function toggledInclusion(current: readonly Inclusion[]): Inclusion {
  if (current.length === 1) return current[0] === "none" ? "all" : "none";
  return current.length > 0 && current.every((i) => i === "all") ? "none" : "all";
}

export function toggleFiles(
  choice: InclusionChoice,
  files: readonly StatusRecord[],
  lists: ListMembership = SINGLE_LIST,
): InclusionChoice {
  if (files.length === 0) return choice;
  const next = toggledInclusion(files.map((f) => inclusionOf(f, choice.checks, lists)));
  return setInclusion(
    choice,
    files.map((f) => f.path),
    next,
  );
}

// Entries of paths that left the status are dropped.
export function pruneInclusion(choice: InclusionChoice, status: readonly StatusRecord[]): InclusionChoice {
  const live = new Set(status.map((r) => r.path));
  const keep = <T>(m: Record<string, T>) => {
    let changed = false;
    const out: Record<string, T> = {};
    for (const [k, v] of Object.entries(m)) {
      if (live.has(k)) out[k] = v;
      else changed = true;
    }
    return changed ? out : m;
  };
  const checks = keep(choice.checks);
  const excludedHunks = keep(choice.excludedHunks);
  return checks === choice.checks && excludedHunks === choice.excludedHunks ? choice : { checks, excludedHunks };
}

// The absolute path of a rename's origin: the record's path with its relative part replaced.
export function renameOrigin(r: StatusRecord): string | null {
  if (!r.renamedFrom) return null;
  const base = r.path.endsWith(r.relPath) ? r.path.slice(0, r.path.length - r.relPath.length) : "";
  return base + r.renamedFrom;
}

export interface CommitPlan {
  // Staged before committing (whole files included with unstaged changes).
  stage: string[];
  // Unstaged before committing (left out but staged), rename origins included.
  unstage: string[];
  // Committed as they are staged (after the staging above), rename origins included.
  files: string[];
  // Committed minus their excluded hunks.
  partial: string[];
  // Included conflicted files: a commit refuses these.
  conflicted: string[];
  // Files included one way or another (a rename counts once).
  count: number;
}

const hasUnstaged = (r: StatusRecord) => r.unstaged !== null && r.unstaged !== "ignored";
const hasStaged = (r: StatusRecord) => r.staged !== null && r.staged !== "conflicted";

export function commitPlan(
  status: readonly StatusRecord[],
  checks: Readonly<Record<string, Inclusion>>,
  lists: ListMembership = SINGLE_LIST,
): CommitPlan {
  const plan: CommitPlan = { stage: [], unstage: [], files: [], partial: [], conflicted: [], count: 0 };
  const withOrigin = (into: string[], r: StatusRecord) => {
    into.push(r.path);
    const origin = renameOrigin(r);
    if (origin) into.push(origin);
  };
  for (const r of status) {
    const group = statusGroup(r);
    if (group === null) continue;
    const inclusion = inclusionOf(r, checks, lists);
    if (inclusion === "none") {
      if (hasStaged(r) && group !== "conflicts") withOrigin(plan.unstage, r);
      continue;
    }
    if (group === "conflicts") {
      plan.conflicted.push(r.path);
      plan.count++;
      continue;
    }
    if (inclusion === "staged" && !hasStaged(r)) continue;
    plan.count++;
    if (inclusion === "hunks") {
      plan.partial.push(r.path);
      continue;
    }
    if (inclusion === "all" && hasUnstaged(r)) plan.stage.push(r.path);
    withOrigin(plan.files, r);
  }
  return plan;
}
