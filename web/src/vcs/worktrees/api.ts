// The worktree commands of the worktrees manager and its New Worktree dialog.
import { invoke } from "../../ipc";

export interface WorktreeRecord {
  path: string;
  head: string | null;
  branch: string | null;
  main: boolean;
  locked: boolean;
  prunable: boolean;
  // A thread's worktree, managed by the workbench.
  owned: boolean;
}

export const vcsWorktrees = (repo: string) => invoke<WorktreeRecord[]>("vcs_worktrees", { repo });

export const vcsAddWorktree = (repo: string, path: string, commitish: string, newBranch: string | null) =>
  invoke("vcs_add_worktree", newBranch === null ? { repo, path, commitish } : { repo, path, commitish, newBranch });

export const vcsRemoveWorktree = (repo: string, path: string, force: boolean) =>
  invoke("vcs_remove_worktree", { repo, path, force });
