// The pure steps of the history operations: the order commits are sent in, the rebase plans, their
// problems, and the text the console shows for each request.
import type { GitOperationKind } from "../state";

export type RebaseAction = "pick" | "reword" | "edit" | "squash" | "fixup" | "drop";

export const REBASE_ACTIONS: readonly RebaseAction[] = ["pick", "reword", "edit", "squash", "fixup", "drop"];

export interface RebaseEntry {
  commit: string;
  action: RebaseAction;
  message: string | null;
}

export type ResetMode = "soft" | "mixed" | "hard" | "keep";

export type HistoryRequest =
  | { op: "continue" }
  | { op: "abort" }
  | { op: "skip" }
  | { op: "cherryPick"; commits: string[] }
  | { op: "revert"; commits: string[] }
  | { op: "reset"; commit: string; mode: ResetMode }
  | { op: "interactiveRebase"; base: string | null; entries: RebaseEntry[] };

// A commit as the history operations need it (the log's rows have more).
export interface PlanCommit {
  id: string;
  parents: string[];
  summary: string;
  message: string;
  timeMs: number;
}

// The catalog word of an operation: "cherry-pick" is "cherryPick" in keys.
export function operationWord(kind: GitOperationKind): "rebase" | "merge" | "cherryPick" | "revert" | "am" {
  return kind === "cherry-pick" ? "cherryPick" : kind;
}

type OperationStep = "continue" | "skip" | "abort";

export function allowedSteps(kind: GitOperationKind): OperationStep[] {
  if (kind === "merge") return ["abort"];
  if (kind === "rebase" || kind === "am") return ["continue", "skip", "abort"];
  return ["continue", "abort"];
}

export function isOperationKind(value: unknown): value is GitOperationKind {
  return value === "rebase" || value === "merge" || value === "cherry-pick" || value === "revert" || value === "am";
}

const short = (id: string) => id.slice(0, 8);

// What the console shows for a request: git's own words for it.
export function commandText(request: HistoryRequest, operation: GitOperationKind | null): string {
  switch (request.op) {
    case "continue":
    case "abort":
    case "skip":
      return `git ${operation ?? ""} --${request.op}`.replace("  ", " ");
    case "cherryPick":
      return ["git cherry-pick", ...request.commits.map(short)].join(" ");
    case "revert":
      return ["git revert", ...request.commits.map(short)].join(" ");
    case "reset":
      return `git reset --${request.mode} ${short(request.commit)}`;
    case "interactiveRebase":
      return `git rebase --interactive ${request.base === null ? "--root" : short(request.base)}`;
  }
}

// The selected commits in the log's order (newest first); commits the log does not hold follow by
// time, newest first.
export function logOrder<T extends { id: string; timeMs: number }>(
  selected: readonly T[],
  logIds: readonly string[],
): T[] {
  const position = new Map(logIds.map((id, i) => [id, i]));
  return selected.slice().sort((a, b) => {
    const pa = position.get(a.id);
    const pb = position.get(b.id);
    if (pa !== undefined && pb !== undefined) return pa - pb;
    if (pa !== undefined) return -1;
    if (pb !== undefined) return 1;
    return b.timeMs - a.timeMs;
  });
}

// Cherry-pick applies the oldest first; revert undoes the newest first.
export function cherryPickOrder<T extends { id: string; timeMs: number }>(
  selected: readonly T[],
  logIds: readonly string[],
): string[] {
  return logOrder(selected, logIds)
    .reverse()
    .map((c) => c.id);
}

export function revertOrder<T extends { id: string; timeMs: number }>(
  selected: readonly T[],
  logIds: readonly string[],
): string[] {
  return logOrder(selected, logIds).map((c) => c.id);
}

type RangeProblem = "notInBranch" | "hasMerges";

export interface RewriteRange {
  // The first parent of the oldest commit rewritten; null from the root.
  base: string | null;
  // Oldest first.
  commits: PlanCommit[];
}

// From HEAD's history (newest first, as the log reads it from the commit's first parent to HEAD),
// the range that rewriting from `from` takes.
export function rewriteRange(headHistory: readonly PlanCommit[], from: string): RewriteRange | RangeProblem {
  const at = headHistory.findIndex((c) => c.id === from);
  if (at < 0) return "notInBranch";
  const down = headHistory.slice(0, at + 1);
  if (down.some((c) => c.parents.length > 1)) return "hasMerges";
  const oldest = headHistory[at];
  return { base: oldest.parents[0] ?? null, commits: down.reverse() };
}

// "fixup! X" or "squash! X": the action and X.
function autosquashTarget(subject: string): { action: "fixup" | "squash"; target: string } | null {
  const m = /^(fixup|squash)! (.+)$/.exec(subject);
  if (!m) return null;
  return { action: m[1] as "fixup" | "squash", target: m[2] };
}

function subjectOf(c: PlanCommit): string {
  return c.summary || (c.message.split("\n")[0] ?? "");
}

// Every commit picked, except that a fixup!/squash! commit follows the earlier commit it names (by
// subject, or by an id prefix of at least 4 characters), chains followed to the first target.
export function initialRebasePlan(commits: readonly PlanCommit[]): RebaseEntry[] {
  const target: (number | null)[] = commits.map((c, i) => {
    const named = autosquashTarget(subjectOf(c));
    if (!named) return null;
    const x = named.target;
    for (let j = i - 1; j >= 0; j--) {
      const earlier = commits[j];
      if (subjectOf(earlier) === x || (x.length >= 4 && earlier.id.startsWith(x))) return j;
    }
    return null;
  });
  const root = (i: number): number => {
    let at = i;
    for (let guard = 0; target[at] !== null && guard < commits.length; guard++) at = target[at]!;
    return at;
  };
  const attached = new Map<number, number[]>();
  commits.forEach((_, i) => {
    if (target[i] === null) return;
    const r = root(i);
    attached.set(r, [...(attached.get(r) ?? []), i]);
  });
  const plan: RebaseEntry[] = [];
  commits.forEach((c, i) => {
    if (target[i] !== null) return;
    plan.push({ commit: c.id, action: "pick", message: null });
    for (const k of attached.get(i) ?? []) {
      plan.push({ commit: commits[k].id, action: autosquashTarget(subjectOf(commits[k]))!.action, message: null });
    }
  });
  return plan;
}

type PlanProblem = "keepOne" | "firstSquash" | "firstFixup" | "needsMessage";

export function planProblems(plan: readonly RebaseEntry[]): PlanProblem[] {
  const problems: PlanProblem[] = [];
  const kept = plan.filter((e) => e.action !== "drop");
  if (kept.length === 0) problems.push("keepOne");
  const first = kept[0];
  if (first?.action === "squash") problems.push("firstSquash");
  if (first?.action === "fixup") problems.push("firstFixup");
  if (plan.some((e) => e.action === "reword" && (e.message ?? "").trim() === "")) problems.push("needsMessage");
  return problems;
}

// Same order, only picks and rewords whose message did not change.
export function planChangesNothing(plan: readonly RebaseEntry[], commits: readonly PlanCommit[]): boolean {
  if (plan.length !== commits.length) return false;
  return plan.every((e, i) => {
    const c = commits[i];
    if (e.commit !== c.id) return false;
    if (e.action === "pick") return true;
    return e.action === "reword" && (e.message ?? "").trim() === c.message.trim();
  });
}

// The message field of a reworded row, and the message the request carries: trimmed, only where
// git uses one.
export function requestEntries(plan: readonly RebaseEntry[]): RebaseEntry[] {
  return plan.map((e) => ({ ...e, message: e.action === "reword" && e.message !== null ? e.message.trim() : null }));
}

export function rewordPlan(range: readonly PlanCommit[], commit: string, message: string): RebaseEntry[] {
  return range.map((c) =>
    c.id === commit ? { commit: c.id, action: "reword", message } : { commit: c.id, action: "pick", message: null },
  );
}

export function dropPlan(range: readonly PlanCommit[], dropped: ReadonlySet<string>): RebaseEntry[] {
  return range.map((c) => ({ commit: c.id, action: dropped.has(c.id) ? "drop" : "pick", message: null }));
}

// The commits before the first selected one; then the selected ones, the first picked and the rest
// squashed into it, the last carrying the message; then the other commits.
export function squashPlan(
  range: readonly PlanCommit[],
  selected: ReadonlySet<string>,
  message: string,
): RebaseEntry[] {
  const firstAt = range.findIndex((c) => selected.has(c.id));
  if (firstAt < 0) return range.map((c) => ({ commit: c.id, action: "pick", message: null }));
  const before = range.slice(0, firstAt).map((c): RebaseEntry => ({ commit: c.id, action: "pick", message: null }));
  const chosen = range.filter((c) => selected.has(c.id));
  const squashed = chosen.map((c, i): RebaseEntry => ({
    commit: c.id,
    action: i === 0 ? "pick" : "squash",
    message: i === chosen.length - 1 && i > 0 ? message : null,
  }));
  const rest = range
    .slice(firstAt)
    .filter((c) => !selected.has(c.id))
    .map((c): RebaseEntry => ({ commit: c.id, action: "pick", message: null }));
  return [...before, ...squashed, ...rest];
}

// The squash dialog's first text: the selected messages, oldest first, trimmed, between blank lines.
export function squashMessage(range: readonly PlanCommit[], selected: ReadonlySet<string>): string {
  return range
    .filter((c) => selected.has(c.id))
    .map((c) => c.message.trim())
    .join("\n\n");
}

export function moveEntry<T>(list: readonly T[], index: number, delta: -1 | 1): T[] {
  const to = index + delta;
  if (index < 0 || index >= list.length || to < 0 || to >= list.length) return list.slice();
  const next = list.slice();
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

// A revision the user typed for a reset: refused blank and when it would read as an option.
export function typedRevisionProblem(value: string): "empty" | "option" | null {
  const trimmed = value.trim();
  if (trimmed === "") return "empty";
  if (trimmed.startsWith("-")) return "option";
  return null;
}

// Conflict list selection: click picks one, Ctrl/Cmd toggles, Shift takes the range from the anchor.
export function selectConflicts(
  paths: readonly string[],
  selection: readonly string[],
  anchor: string | null,
  clicked: string,
  mods: { toggle: boolean; range: boolean },
): { selection: string[]; anchor: string } {
  if (mods.range && anchor !== null && paths.includes(anchor)) {
    const a = paths.indexOf(anchor);
    const b = paths.indexOf(clicked);
    const [lo, hi] = a < b ? [a, b] : [b, a];
    return { selection: paths.slice(lo, hi + 1), anchor };
  }
  if (mods.toggle) {
    const next = selection.includes(clicked) ? selection.filter((p) => p !== clicked) : [...selection, clicked];
    return { selection: paths.filter((p) => next.includes(p)), anchor: clicked };
  }
  return { selection: [clicked], anchor: clicked };
}
