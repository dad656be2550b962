// The version-control and comparison actions: id (as the keymaps name them), title and when each is
// enabled. What they do is in ./handlers.
import type { Enabling } from "./context";

interface VcsActionSpec {
  id: string;
  titleKey: string;
  when: Enabling;
}

const spec = (id: string, titleKey: string, when: Enabling = "vcs"): VcsActionSpec => ({ id, titleKey, when });

export const VCS_ACTIONS: readonly VcsActionSpec[] = [
  spec("vcs.operations", "vcs.action.operations"),
  spec("vcs.commit", "vcs.action.commit"),
  spec("vcs.commitAndPush", "vcs.action.commitAndPush"),
  spec("vcs.toggleAmend", "vcs.action.toggleAmend"),
  spec("vcs.showMessageHistory", "vcs.action.showMessageHistory"),
  spec("vcs.clone", "vcs.action.clone", "always"),
  spec("vcs.pull", "vcs.action.pull"),
  spec("vcs.manageRemotes", "vcs.action.manageRemotes"),
  spec("vcs.newWorktree", "vcs.action.newWorktree"),
  spec("vcs.worktrees", "vcs.action.worktrees"),
  spec("vcs.refresh", "vcs.action.refresh"),
  spec("vcs.checkoutRevision", "vcs.action.checkoutRevision"),
  spec("vcs.resolveConflicts", "vcs.action.resolveConflicts"),
  spec("vcs.createPatch", "vcs.action.createPatch"),
  spec("vcs.applyPatch", "vcs.action.applyPatch"),
  spec("vcs.applyPatchFromClipboard", "vcs.action.applyPatchFromClipboard"),
  spec("vcs.shelve", "vcs.action.shelve"),
  spec("vcs.showShelf", "vcs.action.showShelf"),
  spec("vcs.push", "vcs.action.push"),
  spec("vcs.update", "vcs.action.update"),
  spec("vcs.fetch", "vcs.action.fetch"),
  spec("vcs.merge", "vcs.action.merge"),
  spec("vcs.rebase", "vcs.action.rebase"),
  spec("vcs.branches", "vcs.action.branches"),
  spec("vcs.newBranch", "vcs.action.newBranch"),
  spec("vcs.newTag", "vcs.action.newTag"),
  spec("vcs.resetHead", "vcs.action.resetHead"),
  spec("vcs.stash", "vcs.action.stash"),
  spec("vcs.unstash", "vcs.action.unstash"),
  spec("vcs.showLog", "vcs.action.showLog"),
  spec("vcs.log.goToRef", "vcs.action.goToRef"),
  // The selected changes, or the current file's.
  spec("vcs.rollback", "vcs.action.rollback"),
  spec("vcs.showDiff", "vcs.action.showDiff"),
  // The current file: only with an editor.
  spec("vcs.annotate", "vcs.action.annotate", "file"),
  spec("vcs.addToVcs", "vcs.action.addToVcs", "file"),
  spec("vcs.ignoreShared", "vcs.action.ignoreShared", "file"),
  spec("vcs.ignoreLocal", "vcs.action.ignoreLocal", "file"),
  spec("vcs.showHistory", "vcs.action.showHistory", "file"),
  spec("vcs.compareWithBranch", "vcs.action.compareWithBranch", "file"),
  spec("vcs.compareDirectory", "vcs.action.compareDirectory", "file"),
  spec("vcs.localHistory", "vcs.action.localHistory", "editor"),
  spec("vcs.putLabel", "vcs.action.putLabel", "editor"),
  spec("vcs.nextChange", "vcs.action.nextChange", "editor"),
  spec("vcs.prevChange", "vcs.action.prevChange", "editor"),
  spec("vcs.acceptYours", "vcs.action.acceptYours", "writable"),
  spec("vcs.acceptTheirs", "vcs.action.acceptTheirs", "writable"),
  spec("vcs.acceptBoth", "vcs.action.acceptBoth", "writable"),
  spec("vcs.nextConflict", "vcs.action.nextConflict", "editor"),
  spec("vcs.prevConflict", "vcs.action.prevConflict", "editor"),
  // The steps of an operation in progress.
  spec("vcs.rebase.continue", "vcs.action.continueRebase", "rebase"),
  spec("vcs.rebase.abort", "vcs.action.abortRebase", "rebase"),
  spec("vcs.rebase.skip", "vcs.action.skipCommit", "rebase"),
  spec("vcs.merge.abort", "vcs.action.abortMerge", "merge"),
  spec("vcs.cherryPick.continue", "vcs.action.continueCherryPick", "cherry-pick"),
  spec("vcs.cherryPick.abort", "vcs.action.abortCherryPick", "cherry-pick"),
  spec("vcs.revert.continue", "vcs.action.continueRevert", "revert"),
  spec("vcs.revert.abort", "vcs.action.abortRevert", "revert"),
  // Comparisons of files and folders: each says what it needs when it has nothing to compare.
  spec("diff.compareWith", "vcs.action.compareWith", "always"),
  spec("diff.compareDirectories", "vcs.action.compareDirectories", "always"),
  spec("diff.compareFiles", "vcs.action.compareFiles", "always"),
  // Changelists of the changes view.
  spec("vcs.changelist.new", "vcs.action.newChangelist"),
  spec("vcs.changelist.edit", "vcs.action.editChangelist"),
  spec("vcs.changelist.move", "vcs.action.moveToChangelist"),
  spec("vcs.changelist.commit", "vcs.action.commitChangelist"),
  // The development proposal of the window's thread.
  spec("vcs.propose", "vcs.action.propose"),
  // The selected commits of the shown log.
  spec("vcs.log.copyRevision", "vcs.action.log.copyRevision"),
  spec("vcs.log.createPatch", "vcs.action.log.createPatch"),
  spec("vcs.log.checkoutRevision", "vcs.action.log.checkoutRevision"),
  spec("vcs.log.compareWithLocal", "vcs.action.log.compareWithLocal"),
  spec("vcs.log.resetToHere", "vcs.action.log.resetToHere"),
  spec("vcs.log.pushUpToHere", "vcs.action.log.pushUpToHere"),
  spec("vcs.log.goToChild", "vcs.action.log.goToChild"),
  spec("vcs.log.goToParent", "vcs.action.log.goToParent"),
  spec("vcs.log.newBranch", "vcs.action.log.newBranch"),
  spec("vcs.log.newTag", "vcs.action.log.newTag"),
  spec("vcs.log.showBranches", "vcs.action.log.showBranches"),
  spec("vcs.log.collapseLinear", "vcs.action.log.collapseLinear"),
  spec("vcs.log.expandLinear", "vcs.action.log.expandLinear"),
  spec("vcs.log.changes.groupByDirectory", "vcs.action.log.groupByDirectory"),
  spec("vcs.log.changes.diffPreview", "vcs.action.log.diffPreview"),
  // The files chosen in the shown log's details pane.
  spec("vcs.log.changes.jumpToSource", "vcs.log.jumpToSource"),
  spec("vcs.log.changes.showDiff", "vcs.log.showDiff"),
  spec("vcs.log.changes.getFromRevision", "vcs.log.getFromRevision"),
  spec("vcs.log.changes.revert", "vcs.log.revertSelected"),
  spec("vcs.log.rebaseOntoCommit", "vcs.log.rebaseOntoCommit"),
  // Rewriting the shown log's selected commits; what the upstream holds is not rewritten.
  spec("vcs.log.cherryPick", "vcs.log.cherryPick"),
  spec("vcs.log.revert", "vcs.log.revert"),
  spec("vcs.log.undoCommit", "vcs.log.undoCommit"),
  spec("vcs.log.editMessage", "vcs.log.editMessage"),
  spec("vcs.log.dropCommit", "vcs.log.dropCommit"),
  spec("vcs.log.squashCommits", "vcs.log.squashCommits"),
  spec("vcs.log.fixup", "vcs.log.fixup"),
  spec("vcs.log.squashInto", "vcs.log.squashInto"),
  spec("vcs.log.interactiveRebase", "vcs.log.interactiveRebase"),
  spec("vcs.log.compareVersions", "vcs.log.compareVersions"),
  // The selected refs of the shown log's branches pane.
  spec("vcs.log.branches.toggleFavorite", "vcs.action.log.branches.toggleFavorite"),
  spec("vcs.log.branches.navigate", "vcs.log.navigate"),
  spec("vcs.log.branches.new", "vcs.action.log.branches.new"),
  spec("vcs.log.branches.update", "vcs.action.log.branches.update"),
  spec("vcs.log.branches.delete", "vcs.action.log.branches.delete"),
  // The shelf tab's selected shelf or file.
  spec("vcs.unshelve", "vcs.shelf.unshelve"),
  spec("vcs.shelf.delete", "vcs.shelf.deleteEllipsis"),
  spec("vcs.shelf.rename", "vcs.shelf.rename"),
  spec("vcs.shelf.refresh", "vcs.shelf.refresh"),
];

/** @testOnly */
export const OPERATION_STEPS: Readonly<Record<string, string[]>> = {
  rebase: ["vcs.rebase.continue", "vcs.rebase.abort", "vcs.rebase.skip"],
  merge: ["vcs.merge.abort"],
  "cherry-pick": ["vcs.cherryPick.continue", "vcs.cherryPick.abort"],
  revert: ["vcs.revert.continue", "vcs.revert.abort"],
};
