// The back-end calls of the branch views: checkout, branches and tags, merge and rebase.
import { invoke } from "../../ipc";

export interface CheckoutOptions {
  mode: "normal" | "smart" | "force";
  diverged: null | "rebase" | "reset";
}

type CheckoutOutcome =
  | { kind: "done" }
  | { kind: "conflicts"; files: string[] }
  | { kind: "localChanges"; files: string[] }
  | { kind: "localBranchAhead"; local: string; remote: string };

export interface DeletedBranch {
  name: string;
  tip: string;
  upstream: string | null;
  unmerged: boolean;
}

export interface MergeOptions {
  noFf: boolean;
  ffOnly: boolean;
  squash: boolean;
  noCommit: boolean;
  message: string | null;
}

interface RebaseOptions {
  onto: string | null;
  rebaseMerges: boolean;
  keepEmpty: boolean;
}

export const vcsCheckout = (repo: string, branch: string, options: CheckoutOptions) =>
  invoke<CheckoutOutcome>("vcs_checkout", { repo, branch, create: false, options });
export const vcsCreateBranch = (repo: string, name: string, start: string | null, checkout: boolean) =>
  invoke("vcs_create_branch", { repo, name, start, checkout });
export const vcsDeleteBranch = (repo: string, branch: string) =>
  invoke<DeletedBranch>("vcs_delete_branch", { repo, branch });
export const vcsRestoreBranch = (repo: string, deleted: DeletedBranch) =>
  invoke("vcs_restore_branch", { repo, deleted });
export const vcsRenameBranch = (repo: string, from: string, to: string) =>
  invoke("vcs_rename_branch", { repo, from, to });
export const vcsCreateTag = (repo: string, name: string, commit: string, message: string | null, force: boolean) =>
  invoke("vcs_create_tag", { repo, name, commit, ...(message === null ? {} : { message }), force });
export const vcsMerge = (repo: string, branch: string) => invoke("vcs_merge", { repo, branch });
export const vcsMergeWith = (repo: string, branch: string, options: MergeOptions) =>
  invoke("vcs_merge_with", { repo, branches: [branch], options });
export const vcsRebase = (repo: string, onto: string) => invoke("vcs_rebase", { repo, onto });
export const vcsRebaseWith = (repo: string, upstream: string, options: RebaseOptions) =>
  invoke("vcs_rebase_with", { repo, upstream, options });
