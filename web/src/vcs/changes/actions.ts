// What the changes view does to files: stage, unstage, roll back, add to Git, ignore; and which
// files each action takes from the selection.
import { copyText, notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { Store } from "../../state";
import { renameOrigin } from "../inclusion";
import { runOperation } from "../operation";
import { openHistoryTab } from "../log/logStore";
import { refreshVcs } from "../refresh";
import { statusGroup, type StatusRecord } from "../state";
import { vcsStage, vcsUnstage } from "../api";
import { vcsAddToIgnore, vcsDiscard } from "./api";

export function plural(one: string, many: string, n: number, params: Record<string, unknown> = {}): string {
  return text(n === 1 ? one : many, { n, ...params });
}

const norm = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");

// Records equal to one of the paths or under one that is not itself a status path (a folder).
export function recordsUnder(status: readonly StatusRecord[], paths: readonly string[]): StatusRecord[] {
  const statusPaths = new Set(status.map((r) => norm(r.path)));
  const exact = new Set(paths.map(norm));
  const folders = paths.map(norm).filter((p) => !statusPaths.has(p));
  return status.filter((r) => {
    const p = norm(r.path);
    return exact.has(p) || folders.some((f) => p.startsWith(f + "/"));
  });
}

// Roll-back candidates: the changes and conflicts groups, without a nested repository's own root.
export function rollbackCandidates(
  status: readonly StatusRecord[],
  roots: readonly string[],
  selection: readonly string[] | null,
): StatusRecord[] {
  const rootSet = new Set(roots.map(norm));
  const all = status.filter((r) => {
    const g = statusGroup(r);
    return (g === "changes" || g === "conflicts") && !rootSet.has(norm(r.path));
  });
  return selection && selection.length > 0 ? recordsUnder(all, selection) : all;
}

export function hasStagedChange(r: StatusRecord): boolean {
  return r.staged !== null && r.staged !== "conflicted";
}

export function hasUnstagedChange(r: StatusRecord): boolean {
  return r.unstaged !== null && r.unstaged !== "ignored";
}

interface RollbackPlan {
  unstage: string[];
  discard: string[];
}

// Unstage what is staged (and a staged rename's origin); discard the files (a staged rename with
// its origin; a staged addition only when its local copy is to go too).
/** @testOnly */
export function rollbackPlan(files: readonly StatusRecord[], deleteAdded: boolean): RollbackPlan {
  const plan: RollbackPlan = { unstage: [], discard: [] };
  for (const r of files) {
    const origin = r.staged === "renamed" ? renameOrigin(r) : null;
    if (hasStagedChange(r)) {
      plan.unstage.push(r.path);
      if (origin) plan.unstage.push(origin);
    }
    if (r.staged === "added" && !deleteAdded) continue;
    plan.discard.push(r.path);
    if (origin) plan.discard.push(origin);
  }
  return plan;
}

export async function rollBack(files: readonly StatusRecord[], deleteAdded: boolean): Promise<boolean> {
  const plan = rollbackPlan(files, deleteAdded);
  const done = plural("vcs.rollback.doneOne", "vcs.rollback.doneMany", files.length);
  const result = await runOperation(
    text("vcs.rollback.title"),
    async () => {
      if (plan.unstage.length > 0) await vcsUnstage(plan.unstage);
      if (plan.discard.length > 0) await vcsDiscard(plan.discard);
    },
    { success: done },
  );
  return result.ok;
}

export function stagePaths(files: readonly StatusRecord[]): Promise<unknown> {
  const paths = files.filter(hasUnstagedChange).map((r) => r.path);
  if (paths.length === 0) return Promise.resolve();
  return runOperation(text("vcs.menu.stage"), () => vcsStage(paths));
}

export function unstagePaths(files: readonly StatusRecord[]): Promise<unknown> {
  const paths: string[] = [];
  for (const r of files.filter(hasStagedChange)) {
    paths.push(r.path);
    const origin = r.staged === "renamed" ? renameOrigin(r) : null;
    if (origin) paths.push(origin);
  }
  if (paths.length === 0) return Promise.resolve();
  return runOperation(text("vcs.menu.unstage"), () => vcsUnstage(paths));
}

export async function addToVcs(status: readonly StatusRecord[], paths: readonly string[]): Promise<void> {
  const untracked = recordsUnder(
    status.filter((r) => statusGroup(r) === "unversioned"),
    paths,
  );
  if (untracked.length === 0) {
    notifyWindow({ level: "info", title: text("vcs.add.nothing") });
    return;
  }
  const title = plural("vcs.add.titleOne", "vcs.add.titleMany", untracked.length);
  await runOperation(title, () => vcsStage(untracked.map((r) => r.path)));
}

interface IgnoreTarget {
  path: string;
  // A folder node: its files in the status.
  files: readonly StatusRecord[];
  folder: boolean;
}

// An untracked folder whose files are all untracked is ignored as a whole, otherwise its untracked
// files one by one.
export function ignoreCandidates(targets: readonly IgnoreTarget[]): string[] {
  const out: string[] = [];
  const add = (p: string) => {
    if (!out.includes(p)) out.push(p);
  };
  for (const t of targets) {
    const untracked = t.files.filter((r) => statusGroup(r) === "unversioned");
    if (t.folder && untracked.length > 0 && untracked.length === t.files.length) add(norm(t.path));
    else untracked.forEach((r) => add(r.path));
  }
  return out;
}

export async function addToIgnore(
  paths: readonly string[],
  destination: "gitignore" | "localExclude",
): Promise<string[] | null> {
  const title = text(destination === "gitignore" ? "vcs.ignore.gitignore" : "vcs.ignore.exclude");
  const result = await runOperation(title, () => vcsAddToIgnore(paths, destination));
  if (!result.ok) return null;
  if (result.value.length === 0) notifyWindow({ level: "info", title: text("vcs.ignore.already") });
  return result.value;
}

export function copyPaths(paths: readonly string[]): void {
  copyText(paths.join("\n"));
}

export function showHistory(path: string, repo: string | null): void {
  openHistoryTab(path, repo);
}

export function refreshNow(): void {
  void refreshVcs();
}

// The dialogs the view opens; a scope change closes them.
type ChangesDialog =
  | { kind: "rollback"; files: StatusRecord[] }
  | { kind: "newList"; move: string[] }
  | { kind: "editList"; id: string }
  | { kind: "deleteList"; id: string }
  | { kind: "activeCannotDelete" }
  | { kind: "moveTo"; keys: string[] }
  // Files the workbench created or deleted, offered to git.
  | { kind: "fileChange"; change: "add" | "remove"; files: StatusRecord[] };

export const changesDialog = new Store<ChangesDialog | null>(null);
