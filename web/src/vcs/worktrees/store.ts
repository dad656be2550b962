// How other views reach the worktrees manager (its tab in the Git window, and the "Worktrees" dialog
// that the Worktrees… action opens) and the New Worktree dialog.
import { Store } from "../../state";

export const WORKTREES_TAB = "worktrees";

interface WorktreesUi {
  dialog: boolean;
  newDialog: boolean;
  // Bumped when a worktree was added, so a shown list reads again.
  changed: number;
}

export const worktreesUi = new Store<WorktreesUi>({ dialog: false, newDialog: false, changed: 0 });

export function openWorktreesDialog(): void {
  worktreesUi.update((s) => ({ ...s, dialog: true }));
}

export function closeWorktreesDialog(): void {
  worktreesUi.update((s) => ({ ...s, dialog: false }));
}

export function openNewWorktree(): void {
  worktreesUi.update((s) => ({ ...s, newDialog: true }));
}

export function closeNewWorktree(): void {
  worktreesUi.update((s) => ({ ...s, newDialog: false }));
}
