// The commit and push settings the commit surfaces follow, with their defaults until the
// version-control settings are read into them.
import { Store } from "../../state";
import { isProtectedBranch } from "../remote/model";

export interface CommitSettings {
  nonModal: boolean;
  clearInitialMessage: boolean;
  combineStashAndShelf: boolean;
  reformat: boolean;
  optimizeImports: boolean;
  cleanup: boolean;
  analyzeCode: boolean;
  checkTodo: boolean;
  shelfRemoveApplied: boolean;
  showPushDialog: boolean;
  pushDialogOnlyProtected: boolean;
  // Patterns separated by ";", "," or white space, with the wildcards "*" and "?".
  protectedBranches: string;
}

export const DEFAULT_COMMIT_SETTINGS: CommitSettings = {
  nonModal: true,
  clearInitialMessage: false,
  combineStashAndShelf: false,
  reformat: false,
  optimizeImports: false,
  cleanup: false,
  analyzeCode: true,
  checkTodo: true,
  shelfRemoveApplied: false,
  showPushDialog: true,
  pushDialogOnlyProtected: false,
  protectedBranches: "master; main",
};

export const commitSettings = new Store<CommitSettings>(DEFAULT_COMMIT_SETTINGS);

// The protected-branch rule lives with the push it guards.
export { isProtectedBranch } from "../remote/model";

// The branch a push goes to: the upstream without its remote, else the head; null when unknown.
export function pushBranchName(head: string | null, upstream: string | null): string | null {
  if (upstream) {
    const slash = upstream.indexOf("/");
    const name = slash >= 0 ? upstream.slice(slash + 1) : upstream;
    return name || null;
  }
  return head || null;
}

export type PushDialogSettings = Pick<CommitSettings, "showPushDialog" | "pushDialogOnlyProtected" | "protectedBranches">;

export function pushDialogDue(head: string | null, upstream: string | null, settings: PushDialogSettings): boolean {
  const name = pushBranchName(head, upstream);
  if (name === null) return true;
  if (!settings.showPushDialog) return false;
  return !settings.pushDialogOnlyProtected || isProtectedBranch(name, settings.protectedBranches);
}
