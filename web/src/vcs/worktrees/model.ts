// What the worktrees manager shows of a worktree and what the New Worktree dialog proposes.
import type { WorktreeRecord } from "./api";

export type WorktreeMark = "main" | "owned" | "locked" | "prunable";

// The branch name, else the first 8 characters of the head, else null (a bare repository).
export function worktreeName(w: Pick<WorktreeRecord, "branch" | "head">): string | null {
  if (w.branch) return w.branch;
  if (w.head) return w.head.slice(0, 8);
  return null;
}

// One mark, the first that holds of main, owned, locked, prunable.
export function worktreeMark(w: Pick<WorktreeRecord, "main" | "owned" | "locked" | "prunable">): WorktreeMark | null {
  if (w.main) return "main";
  if (w.owned) return "owned";
  if (w.locked) return "locked";
  if (w.prunable) return "prunable";
  return null;
}

// Neither the main worktree nor a thread's can be removed from here.
export function removable(w: Pick<WorktreeRecord, "main" | "owned">): boolean {
  return !w.main && !w.owned;
}

export interface SourceBranch {
  name: string;
  remote: boolean;
}

// A remote branch proposes its name without the remote; a local one its name followed by "-wt".
export function defaultBranchName(source: SourceBranch): string {
  if (!source.remote) return `${source.name}-wt`;
  const slash = source.name.indexOf("/");
  return slash < 0 ? source.name : source.name.slice(slash + 1);
}

// Backslashes only for a repository path that has them and no slashes.
function pathSeparator(repo: string): "/" | "\\" {
  return repo.includes("\\") && !repo.includes("/") ? "\\" : "/";
}

// Beside the repository folder: "<folder>-<branch>" with "/" and "\" in the branch made "-", or
// "<folder>-worktree" without a branch name.
export function defaultFolder(repo: string, branch: string): string {
  const sep = pathSeparator(repo);
  let trimmed = repo;
  while (trimmed.length > 1 && (trimmed.endsWith("/") || trimmed.endsWith("\\"))) trimmed = trimmed.slice(0, -1);
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  const parent = cut < 0 ? "" : trimmed.slice(0, cut);
  const folder = cut < 0 ? trimmed : trimmed.slice(cut + 1);
  const suffix = branch.trim() === "" ? "worktree" : branch.trim().replace(/[/\\]/g, "-");
  const name = `${folder}-${suffix}`;
  return cut < 0 ? name : `${parent}${sep}${name}`;
}

// The branch a new worktree's folder is named after: the new branch, else the one checked out
// (without its remote).
export function folderBranch(source: SourceBranch | null, createBranch: boolean, branchName: string): string {
  if (createBranch) return branchName;
  if (!source) return "";
  return source.remote ? defaultBranchName(source) : source.name;
}

interface NewWorktreeInput {
  source: SourceBranch | null;
  createBranch: boolean;
  branchName: string;
  folder: string;
}

export type NewWorktreeError = { field: "source" | "branch" | "folder"; message: string };

// The first problem of the form, in field order; `branchError` is the branch dialogs' own check.
export function newWorktreeError(
  input: NewWorktreeInput,
  branchError: (name: string) => string | null,
  texts: { chooseSource: string; enterFolder: string },
): NewWorktreeError | null {
  if (!input.source) return { field: "source", message: texts.chooseSource };
  if (input.createBranch) {
    const message = branchError(input.branchName.trim());
    if (message) return { field: "branch", message };
  }
  if (input.folder.trim() === "") return { field: "folder", message: texts.enterFolder };
  return null;
}

// The back end takes only an absolute folder outside the repository's checkout.
export function worktreeFolderProblem(folder: string, repo: string): "relative" | "inside" | null {
  const path = folder.trim().replace(/\\/g, "/");
  if (!(path.startsWith("/") || /^[A-Za-z]:\//.test(path))) return "relative";
  const strip = (p: string) => (p.length > 1 ? p.replace(/\/+$/, "") : p);
  const checkout = strip(repo.replace(/\\/g, "/"));
  const mine = strip(path);
  return mine === checkout || mine.startsWith(`${checkout}/`) ? "inside" : null;
}
