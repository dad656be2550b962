// Opening the commit, apart from the commit dialog: the dialog's script comes with its first opening.
import { askInputFocus } from "../../floor/inputFocus";
import { commitState, vcsWindows } from "../state";
import { commitRun } from "./commit";
import { commitSettings } from "./settings";

// The commit message box, as the actions that open the commit for typing ask for it.
export const COMMIT_MESSAGE_INPUT = "vcs.commit.message";

// The commit surface of the window: the Commit window's panel, or the dialog when the commit is modal.
export function openCommitSurface(): void {
  if (!commitSettings.get().nonModal) {
    openCommitDialog();
    return;
  }
  vcsWindows.update((w) => (w.commitShown ? w : { ...w, commitShown: true }));
  commitState.update((s) => ({ ...s, tab: "changes" }));
  // The window may only now be drawn: the box takes the focus when it is.
  askInputFocus(COMMIT_MESSAGE_INPUT, { leave: true });
}

/** @testOnly */
export function openCommitDialog(): void {
  commitState.update((s) => ({ ...s, tab: "changes" }));
  askInputFocus(COMMIT_MESSAGE_INPUT);
  commitRun.update((r) => (r.dialogOpen ? r : { ...r, dialogOpen: true }));
}

export function closeCommitDialog(): void {
  commitRun.update((r) => ({ ...r, dialogOpen: false }));
}
