// The shown log's selections: its commits as the history operations take them, and the branches pane's
// refs. The log's menus and the log actions both read them here.
import { Store, useStore } from "../../state";
import { toggleFavorites } from "../branches/prefs";
import { logOrder } from "../history/plan";
import { scopeChangeListeners } from "../refresh";
import { vcsState, vcsWindows } from "../state";
import { logModel, logRefs, type BranchRecord, type LogData, type LogModel } from "./logStore";
import { keyOf, type LogCommit } from "./model";

export interface LogSelection {
  selected: LogCommit[];
  // The ids the log shows of the selection's repository, newest first: the order the operations sort by.
  logIds: string[];
  oldestFirst: LogCommit[];
  // All of one repository; a command over several does nothing.
  oneRepo: boolean;
  repo: string | null;
  // Rewriting a commit the upstream already holds needs a force push.
  anyPushed: boolean;
}

export function isPushed(data: LogData, c: LogCommit): boolean {
  return c.repo !== null && data.tracked.includes(c.repo) && !data.outgoing.has(keyOf(c));
}

export function logSelection(model: LogModel): LogSelection | null {
  const selected = model.selectedCommits();
  if (selected.length === 0) return null;
  const data = model.get();
  const repos = new Set(selected.map((c) => c.repo));
  const logIds = data.commits.filter((c) => c.repo === selected[0].repo).map((c) => c.id);
  return {
    selected,
    logIds,
    oldestFirst: logOrder(selected, logIds).reverse(),
    oneRepo: repos.size === 1,
    repo: selected[0].repo ?? vcsState.get().repo,
    anyPushed: selected.some((c) => isPushed(data, c)),
  };
}

// The log the Git window shows: its selected log tab, else the main log.
export function shownLog(): LogModel {
  const { gitTab, logTabs } = vcsWindows.get();
  return logModel(logTabs.some((t) => t.id === gitTab) ? gitTab : "log");
}

// ---- The branches pane's selected refs, per log ----

export interface LogRef {
  repo: string;
  name: string;
}

export const refId = (r: LogRef) => `${r.repo}\u0000${r.name}`;

const paneSelection = new Store<Readonly<Record<string, readonly LogRef[]>>>({});

export function useSelectedRefs(model: LogModel): readonly LogRef[] {
  return useStore(paneSelection)[model.id] ?? NONE;
}

const NONE: readonly LogRef[] = [];

// Refs of another scope mean nothing in the new one.
scopeChangeListeners.add(() => paneSelection.set({}));

export function selectedRefs(model: LogModel): readonly LogRef[] {
  return paneSelection.get()[model.id] ?? NONE;
}

export function selectRefs(
  model: LogModel,
  refs: readonly LogRef[] | ((current: readonly LogRef[]) => readonly LogRef[]),
): void {
  paneSelection.update((s) => ({ ...s, [model.id]: typeof refs === "function" ? refs(s[model.id] ?? NONE) : refs }));
}

// The local or remote branch a ref names, when it is one.
export function branchOfRef(r: LogRef): BranchRecord | undefined {
  return logRefs.get().byRepo[r.repo]?.branches.find((b) => b.name === r.name);
}

// Filters the log by the refs of one repository (the last one's).
export function navigateToRefs(model: LogModel, refs: readonly LogRef[]): void {
  if (refs.length === 0) return;
  const repo = refs[refs.length - 1].repo;
  model.setFilters({ branches: refs.filter((r) => r.repo === repo).map((r) => r.name) });
}

export function toggleFavoriteRefs(refs: readonly LogRef[]): void {
  const all = Object.values(logRefs.get().byRepo).flatMap((x) => x.branches);
  toggleFavorites(
    vcsState.get().root,
    all,
    refs.map((r) => r.name),
  );
}
