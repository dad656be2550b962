// The commit and push settings the commit surfaces follow: a part of the version-control settings,
// with their defaults until those are read.
import { Store } from "../../state";
import { isProtectedBranch } from "../remote/model";
import { DEFAULT_VCS_SETTINGS, type VcsSettings } from "../settings/store";

interface CommitSettings {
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

// The commit settings the version-control settings give.
function commitSettingsOf(v: VcsSettings): CommitSettings {
  return {
    nonModal: v["commit.nonModal"],
    clearInitialMessage: v["commit.clearInitialMessage"],
    combineStashAndShelf: v["git.combineStashAndShelf"],
    reformat: v["commit.reformat"],
    optimizeImports: v["commit.optimizeImports"],
    cleanup: v["commit.cleanup"],
    analyzeCode: v["commit.analyzeCode"],
    checkTodo: v["commit.checkTodo"],
    shelfRemoveApplied: v["shelf.removeApplied"],
    showPushDialog: v["git.showPushDialog"],
    pushDialogOnlyProtected: v["git.pushDialogOnlyProtected"],
    protectedBranches: v["git.protectedBranches"],
  };
}

/** @testOnly */
export const DEFAULT_COMMIT_SETTINGS: CommitSettings = commitSettingsOf(DEFAULT_VCS_SETTINGS);

export const commitSettings = new Store<CommitSettings>(DEFAULT_COMMIT_SETTINGS);

// The protected-branch rule lives with the push it guards.
/** @testOnly */
export { isProtectedBranch } from "../remote/model";

// Carries a change of the version-control settings into the commit settings: only the values that
// changed, so a choice made in the commit panel (Check TODO) stays until its setting changes.
export function followVcsSettings(before: VcsSettings, after: VcsSettings): void {
  const was = commitSettingsOf(before);
  const now = commitSettingsOf(after);
  const changed = (Object.keys(now) as (keyof CommitSettings)[]).filter((k) => was[k] !== now[k]);
  if (changed.length === 0) return;
  commitSettings.update((s) => {
    const next: Record<string, unknown> = { ...s };
    for (const k of changed) next[k] = now[k];
    return next as unknown as CommitSettings;
  });
}

// The branch a push goes to: the upstream without its remote, else the head; null when unknown.
/** @testOnly */
export function pushBranchName(head: string | null, upstream: string | null): string | null {
  if (upstream) {
    const slash = upstream.indexOf("/");
    const name = slash >= 0 ? upstream.slice(slash + 1) : upstream;
    return name || null;
  }
  return head || null;
}

type PushDialogSettings = Pick<CommitSettings, "showPushDialog" | "pushDialogOnlyProtected" | "protectedBranches">;

export function pushDialogDue(head: string | null, upstream: string | null, settings: PushDialogSettings): boolean {
  const name = pushBranchName(head, upstream);
  if (name === null) return true;
  if (!settings.showPushDialog) return false;
  return !settings.pushDialogOnlyProtected || isProtectedBranch(name, settings.protectedBranches);
}
