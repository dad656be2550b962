// Branches, tags, checkout, merge and rebase: the title bar's branch widget, the "Git Branches" popup,
// the branch menus and their dialogs. Other views open them through these entry points.
import type { ReactElement } from "react";

export interface NewBranchRequest {
  repo?: string;
  // Revision to start from (a commit id from the log); absent or null for HEAD.
  start?: string | null;
  // Shown in the title ("Create New Branch from {from}").
  from?: string;
}

export interface NewTagRequest {
  repo?: string;
  // A log commit: the dialog names it and asks only for the tag's name.
  commit?: string;
}

// The dialogs and the popup of the window; mounted once.
export function BranchesHost(): ReactElement | null {
  return null;
}

// The title bar's `vcs.branch` widget.
export function BranchWidget(): ReactElement | null {
  return null;
}

export function openBranchesPopup(): void {}

export function openNewBranchDialog(_request: NewBranchRequest = {}): void {}

export function openCheckoutRevisionDialog(_repo?: string): void {}

// Checks a revision out (detached for a commit), with the smart-checkout questions.
export async function checkoutRevision(_repo: string, _revision: string): Promise<void> {}

export function openNewTagDialog(_request: NewTagRequest = {}): void {}

export function openMergeDialog(): void {}

export function openRebaseDialog(): void {}

export function openCompareWithBranch(_repo: string, _branch: string): void {}

// The message for a new branch name, or null when it can be created.
export function branchNameError(_name: string, _existing: readonly string[]): string | null {
  return null;
}
