// Opening the commit, apart from the commit dialog: the dialog's script comes with its first opening.
import { commitState, vcsWindows } from "../state";
import { commitRun } from "./commit";
import { commitSettings } from "./settings";

// The commit surface of the window: the Commit window's panel, or the dialog when the commit is modal.
export function openCommitSurface(): void {
  if (!commitSettings.get().nonModal) {
    openCommitDialog();
    return;
  }
  vcsWindows.update((w) => (w.commitShown ? w : { ...w, commitShown: true }));
  commitState.update((s) => ({ ...s, tab: "changes", focusTick: s.focusTick + 1 }));
}

/** @testOnly */
export function openCommitDialog(): void {
  commitState.update((s) => ({ ...s, tab: "changes", focusTick: s.focusTick + 1 }));
  commitRun.update((r) => (r.dialogOpen ? r : { ...r, dialogOpen: true }));
}

export function closeCommitDialog(): void {
  commitRun.update((r) => ({ ...r, dialogOpen: false }));
}
