// Branches, tags, checkout, merge and rebase: the title bar's branch widget, the "Git Branches" popup,
// the branch menus and their dialogs. Other views open them through these entry points.
import { createElement, type ReactElement } from "react";
import { useStore } from "../../state";
import { activeThread, threadsState } from "../../threads/store";
import { BranchDialogsHost } from "./BranchesHost";
import { openPopup } from "./BranchesPopup";
import { BranchWidgetView } from "./BranchWidget";
import { branchNameError as nameError } from "./names";
import { branchDialog, checkout, currentRepo, openNewBranch } from "./ops";

interface NewBranchRequest {
  repo?: string;
  // Revision to start from (a commit id from the log); absent or null for HEAD.
  start?: string | null;
  // Shown in the title ("Create New Branch from {from}").
  from?: string;
}

interface NewTagRequest {
  repo?: string;
  // A log commit: the dialog names it and asks only for the tag's name.
  commit?: string;
}

// The dialogs and the popup of the window; mounted once.
export function BranchesHost(): ReactElement | null {
  return createElement(BranchDialogsHost);
}

// The title bar's `vcs.branch` widget; the focused thread's branch is shown while no repository is known.
export function BranchToolbarWidget({ entry }: { entry: string }): ReactElement | null {
  const active = activeThread(useStore(threadsState));
  return createElement(BranchWidgetView, { fallback: active?.branch ?? null, entry });
}

export function openBranchesPopup(): void {
  openPopup();
}

export function openNewBranchDialog(request: NewBranchRequest = {}): void {
  const repo = request.repo ?? currentRepo();
  if (!repo) return;
  openNewBranch({ repos: [repo], start: request.start ?? null, from: request.from ?? null });
}

// "New Branch from {name}" of a branch or tag; from a remote branch the short name is offered.
export function openNewBranchFrom(repo: string, name: string, remote = false): void {
  openNewBranch({ repos: [repo], start: name, from: name, remote });
}

export { rebaseOnto, removeBranch, updateBranch } from "./ops";

export function openCheckoutRevisionDialog(repo?: string): void {
  const r = repo ?? currentRepo();
  if (r) branchDialog.set({ kind: "checkoutRevision", repo: r });
}

// Checks a revision out (detached for a commit), with the smart-checkout questions.
export async function checkoutRevision(repo: string, revision: string): Promise<void> {
  await checkout(repo, revision, "revision");
}

export function openNewTagDialog(request: NewTagRequest = {}): void {
  const repo = request.repo ?? currentRepo();
  if (repo) branchDialog.set({ kind: "tag", repo, commit: request.commit ?? null });
}

export function openMergeDialog(): void {
  const repo = currentRepo();
  if (repo) branchDialog.set({ kind: "merge", repo });
}

export function openRebaseDialog(): void {
  const repo = currentRepo();
  if (repo) branchDialog.set({ kind: "rebase", repo });
}

// The message for a new branch name, or null when it can be created.
export function branchNameError(name: string, existing: readonly string[]): string | null {
  return nameError(name, existing);
}
