// What the Orphan Worktrees dialog derives from the back end's report: project groups, which rows can
// be removed with the acceptances given, sizes, progress lines, and where a left-behind text belongs.
import type { OrphanProgress, OrphanWorktree } from "./api";

interface OrphanGroupProject {
  id: string;
  name: string;
  root: string;
}

export interface OrphanGroup {
  root: string;
  projects: { id: string; name: string }[];
}

// A root as groups compare it: backslashes as slashes, no trailing slash. Letter case counts, as it
// does in the file system here.
function rootKey(root: string): string {
  return root.replace(/\\/g, "/").replace(/\/+$/, "");
}

export function groupProjects(projects: readonly OrphanGroupProject[]): OrphanGroup[] {
  const groups: OrphanGroup[] = [];
  const byKey = new Map<string, OrphanGroup>();
  for (const project of projects) {
    const key = rootKey(project.root);
    let group = byKey.get(key);
    if (!group) {
      group = { root: project.root, projects: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.projects.push({ id: project.id, name: project.name });
  }
  return groups;
}

export interface Acceptance {
  dirty: boolean;
  unmerged: boolean;
  stop: boolean;
  abandon: boolean;
}

export const NO_ACCEPTANCE: Acceptance = { dirty: false, unmerged: false, stop: false, abandon: false };

export const needsDirty = (row: OrphanWorktree) => row.dirty === true;
export const needsUnmerged = (row: OrphanWorktree) => row.merge !== null && !row.merge.merged;
export const needsStop = (row: OrphanWorktree) => row.heldBy.some((h) => h.kind !== "run");
export const needsAbandon = (row: OrphanWorktree) => row.class === "laneInProgress" && row.removable;

export function canRemove(row: OrphanWorktree, accepted: Acceptance): boolean {
  if (!row.removable) return false;
  if (needsDirty(row) && !accepted.dirty) return false;
  if (needsUnmerged(row) && !accepted.unmerged) return false;
  if (needsStop(row) && !accepted.stop) return false;
  if (needsAbandon(row) && !accepted.abandon) return false;
  return true;
}

// The rows ticked when a list arrives: offered so, and removable with no acceptance at all.
export function preselectedPaths(rows: readonly OrphanWorktree[]): string[] {
  return rows.filter((row) => row.preselected && canRemove(row, NO_ACCEPTANCE)).map((row) => row.path);
}

interface SizeText {
  key: "size.bytes" | "size.kb" | "size.mb" | "size.gb";
  size: string;
}

// 1024-based: bytes, whole kilobytes, megabytes with one decimal under 10, gigabytes with one decimal.
export function sizeText(bytes: number): SizeText {
  if (bytes < 1024) return { key: "size.bytes", size: String(bytes) };
  const kb = bytes / 1024;
  if (kb < 1024) return { key: "size.kb", size: String(Math.round(kb)) };
  const mb = kb / 1024;
  if (mb < 1024) return { key: "size.mb", size: mb < 10 ? trimDecimal(mb) : String(Math.round(mb)) };
  return { key: "size.gb", size: trimDecimal(mb / 1024) };
}

function trimDecimal(value: number): string {
  const fixed = value.toFixed(1);
  return fixed.endsWith(".0") ? fixed.slice(0, -2) : fixed;
}

// A slot as the row names it: the repository folder, "/" and the slot's folder.
export function rowName(row: Pick<OrphanWorktree, "path" | "repoDir">): string {
  const last =
    row.path
      .replace(/[\\/]+$/, "")
      .split(/[\\/]/)
      .pop() ?? row.path;
  return `${row.repoDir}/${last}`;
}

// The path relative to the worktrees folder, else its last two segments.
function progressPath(path: string, worktreesRoot: string | null): string {
  const root = worktreesRoot ? rootKey(worktreesRoot) : null;
  const key = rootKey(path);
  if (root && key.startsWith(`${root}/`)) return key.slice(root.length + 1);
  return key.split("/").slice(-2).join("/");
}

export interface ProgressLine {
  key: string;
  params: Record<string, string | number>;
}

export function progressLine(step: OrphanProgress, worktreesRoot: string | null): ProgressLine {
  const count = { done: step.done + 1, total: step.total };
  const path = progressPath(step.path, worktreesRoot);
  const known = ["classifying", "measuring", "removing"];
  if (known.includes(step.phase)) return { key: `orphans.progress.${step.phase}`, params: { ...count, path } };
  return { key: "orphans.progress.unknown", params: { ...count, path, phase: step.phase } };
}

// Which row a left-behind text belongs to: the row whose path is followed by " (" or ends the text
// (so "/w/feat" does not take "/w/feat-2"'s line); the reason is the rest, without its parentheses.
export function matchLeftBehind(line: string, paths: readonly string[]): { path: string; reason: string } | null {
  let best: string | null = null;
  for (const path of paths) {
    if (line !== path && !line.startsWith(`${path} (`)) continue;
    if (best === null || path.length > best.length) best = path;
  }
  if (best === null) return null;
  let reason = line.slice(best.length).trim();
  if (reason.startsWith("(") && reason.endsWith(")")) reason = reason.slice(1, -1);
  return { path: best, reason };
}
