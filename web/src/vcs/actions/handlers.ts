// What each version-control action does: most open a view or dialog of their area through its entry
// points; those over a current file use the editor's file and, for Show Diff and Rollback, the
// selected changes when there is no editor.
import { notifyWindow } from "../../frame/notifications";
import { text } from "../../i18n";
import { currentDevelopment, openDevelopmentDialog } from "../../developments/store";
import { windowState } from "../../windows/context";
import { checkoutRevision, openBranchesPopup, openCheckoutRevisionDialog, openMergeDialog, openNewBranchDialog, openNewTagDialog, openRebaseDialog } from "../branches";
import { addToIgnore, addToVcs, changesDialog, rollbackCandidates } from "../changes/actions";
import { changelists, fileKey } from "../changes/changelists";
import { commitChangelist } from "../changes/ChangesView";
import { openCommitSurface } from "../commit/CommitDialog";
import { runCommit, setAmend } from "../commit/commit";
import { commitSettings } from "../commit/settings";
import { revisionLabel } from "../diff/hunks";
import { abortOperation, continueOperation, openConflictsDialog, openResetDialog, skipCommit } from "../history";
import { logModel, logOptions, openHistoryTab, setLogOption } from "../log/logStore";
import { refreshVcs } from "../refresh";
import { fetchAll, openPullDialog, openPushDialog, openRemotesManager, openUpdateProject } from "../remote";
import { applyPatchFromClipboard, applyPatchFromFile, openCreatePatch, openShelveDialog, openStashDialog, openUnstashDialog, showShelf } from "../shelf";
import { commitState, openDiffTab, showGitTab, statusGroup, vcsState, vcsWindows, type StatusRecord } from "../state";
import { openNewWorktree, showWorktrees } from "../worktrees/store";
import { editorContextKeys } from "./context";
import { openOperationsPopup } from "./operationsPopup";
import { actionDialog } from "./store";

export interface ActionHandler {
  run: () => void | Promise<unknown>;
  // More than the table's enabling: what the action needs besides.
  also?: () => boolean;
}

const repoNow = (): string | null => vcsState.get().repo;

// The file of the editor, else the selected files of the changes view.
function currentFiles(): string[] {
  const file = editorContextKeys.get().file;
  return file ? [file] : commitState.get().selection;
}

function changedRecords(paths: readonly string[]): StatusRecord[] {
  const { byPath } = vcsState.get();
  return paths.flatMap((p) => {
    const r = byPath[p.replace(/\\/g, "/")];
    return r && statusGroup(r) !== null ? [r] : [];
  });
}

function baseName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut <= 0 ? path : path.slice(0, cut);
}

function showDiff(): void {
  const changed = changedRecords(currentFiles()).filter((r) => statusGroup(r) !== "unversioned");
  if (changed.length === 0) {
    notifyWindow({ level: "info", title: text("vcs.action.selectChangedFile") });
    return;
  }
  for (const r of changed.slice(0, 5)) {
    const staged = r.staged !== null && r.unstaged === null;
    const name = baseName(r.path);
    openDiffTab({ path: r.path, repo: null, rev: null, staged, title: staged ? `${name} (${revisionLabel(":0")})` : name });
  }
}

function rollback(): void {
  const { status, roots } = vcsState.get();
  const files = rollbackCandidates(status, roots, currentFiles());
  if (files.length === 0) {
    notifyWindow({ level: "info", title: text("vcs.rollback.none") });
    return;
  }
  changesDialog.set({ kind: "rollback", files });
}

function commitAndPush(): Promise<unknown> | void {
  const { message, amend } = commitState.get();
  if (!commitSettings.get().nonModal || (message.trim() === "" && !amend)) {
    openCommitSurface();
    return;
  }
  return runCommit(true);
}

function editorFile(): string | null {
  return editorContextKeys.get().file;
}

// The log shown in the Git window: a log tab, else the main log.
function shownLog() {
  const { gitTab, logTabs } = vcsWindows.get();
  return logModel(logTabs.some((t) => t.id === gitTab) ? gitTab : "log");
}

// The selected commits of the shown log when they are of one repository.
function selectedCommits(): { repo: string; ids: string[] } | null {
  const selected = shownLog().selectedCommits();
  const repos = new Set(selected.map((c) => c.repo));
  const repo = selected[0]?.repo;
  if (selected.length === 0 || repos.size !== 1 || !repo) return null;
  return { repo, ids: selected.map((c) => c.id) };
}

function oneCommit(): { repo: string; id: string } | null {
  const s = selectedCommits();
  return s && s.ids.length === 1 ? { repo: s.repo, id: s.ids[0] } : null;
}

const withCommit = (run: (c: { repo: string; id: string }) => void) => () => {
  const c = oneCommit();
  if (c) run(c);
};

const activeList = () => changelists.get().state.active;

export const HANDLERS: Readonly<Record<string, ActionHandler>> = {
  "vcs.operations": { run: () => openOperationsPopup() },
  "vcs.commit": { run: openCommitSurface },
  "vcs.commitAndPush": { run: commitAndPush },
  "vcs.toggleAmend": { run: () => setAmend(!commitState.get().amend) },
  "vcs.showMessageHistory": {
    run: () => {
      openCommitSurface();
      // After the commit panel that shows the history has mounted.
      setTimeout(() => commitState.update((s) => ({ ...s, historyTick: s.historyTick + 1 })), 0);
    },
  },
  "vcs.clone": { run: () => undefined },
  "vcs.pull": { run: openPullDialog },
  "vcs.manageRemotes": { run: openRemotesManager },
  "vcs.newWorktree": { run: () => openNewWorktree() },
  "vcs.worktrees": { run: showWorktrees },
  "vcs.refresh": { run: () => refreshVcs() },
  "vcs.checkoutRevision": { run: () => openCheckoutRevisionDialog(repoNow() ?? undefined) },
  "vcs.resolveConflicts": { run: openConflictsDialog },
  "vcs.createPatch": {
    run: () => {
      const paths = commitState.get().selection;
      openCreatePatch(paths.length > 0 ? { from: "changes", paths } : { from: "changes" });
    },
  },
  "vcs.applyPatch": { run: () => applyPatchFromFile() },
  "vcs.applyPatchFromClipboard": { run: () => applyPatchFromClipboard() },
  "vcs.shelve": {
    run: () => {
      const paths = commitState.get().selection;
      openShelveDialog(paths.length > 0 ? paths : undefined);
    },
  },
  "vcs.showShelf": { run: showShelf },
  "vcs.push": { run: () => openPushDialog() },
  "vcs.update": { run: openUpdateProject },
  "vcs.fetch": { run: () => fetchAll() },
  "vcs.merge": { run: openMergeDialog },
  "vcs.rebase": { run: openRebaseDialog },
  "vcs.branches": { run: openBranchesPopup },
  "vcs.newBranch": { run: () => openNewBranchDialog() },
  "vcs.newTag": { run: () => openNewTagDialog() },
  "vcs.resetHead": { run: () => openResetDialog() },
  "vcs.stash": { run: openStashDialog },
  "vcs.unstash": { run: openUnstashDialog },
  "vcs.showLog": { run: () => showGitTab("log") },
  "vcs.log.goToRef": {
    run: () => {
      const repo = repoNow();
      if (repo) actionDialog.set({ kind: "goToRef", repo });
    },
  },
  "vcs.rollback": { run: rollback },
  "vcs.showDiff": { run: showDiff },
  // Annotations, change markers and conflict resolution live in the editor; without one these stay
  // disabled.
  "vcs.annotate": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.addToVcs": {
    run: () => {
      const file = editorFile();
      if (file) return addToVcs(vcsState.get().status, [file]);
    },
    also: () => editorFile() !== null,
  },
  "vcs.ignoreShared": {
    run: () => {
      const file = editorFile();
      if (file) return addToIgnore([file], "gitignore");
    },
    also: () => editorFile() !== null,
  },
  "vcs.ignoreLocal": {
    run: () => {
      const file = editorFile();
      if (file) return addToIgnore([file], "localExclude");
    },
    also: () => editorFile() !== null,
  },
  "vcs.showHistory": {
    run: () => {
      const file = editorFile();
      if (file) openHistoryTab(file, null);
    },
    also: () => editorFile() !== null,
  },
  "vcs.compareWithBranch": {
    run: () => {
      const file = editorFile();
      if (file) actionDialog.set({ kind: "compareWithRevision", paths: [file], directory: false });
    },
    also: () => editorFile() !== null,
  },
  "vcs.compareDirectory": {
    run: () => {
      const file = editorFile();
      if (file) actionDialog.set({ kind: "compareWithRevision", paths: [folderOf(file)], directory: true });
    },
    also: () => editorFile() !== null,
  },
  "vcs.localHistory": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.putLabel": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.nextChange": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.prevChange": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.acceptYours": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.acceptTheirs": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.acceptBoth": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.nextConflict": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.prevConflict": { run: () => undefined, also: () => editorFile() !== null },
  "vcs.rebase.continue": { run: () => continueOperation("rebase") },
  "vcs.rebase.abort": { run: () => abortOperation("rebase") },
  "vcs.rebase.skip": { run: () => skipCommit() },
  "vcs.merge.abort": { run: () => abortOperation("merge") },
  "vcs.cherryPick.continue": { run: () => continueOperation("cherry-pick") },
  "vcs.cherryPick.abort": { run: () => abortOperation("cherry-pick") },
  "vcs.revert.continue": { run: () => continueOperation("revert") },
  "vcs.revert.abort": { run: () => abortOperation("revert") },
  // Without a project tree there is no selected file or folder to compare.
  "diff.compareWith": { run: () => notifyWindow({ level: "info", title: text("vcs.action.selectFileToCompare") }) },
  "diff.compareDirectories": { run: () => notifyWindow({ level: "info", title: text("vcs.action.selectTwoDirectories") }) },
  "vcs.changelist.new": { run: () => changesDialog.set({ kind: "newList", move: [] }) },
  "vcs.changelist.edit": { run: () => changesDialog.set({ kind: "editList", id: activeList() }) },
  "vcs.changelist.move": {
    run: () => {
      const root = vcsState.get().root;
      const keys = changedRecords(commitState.get().selection).map((r) => fileKey(r, root));
      if (keys.length > 0) changesDialog.set({ kind: "moveTo", keys });
    },
    also: () => commitState.get().selection.length > 0,
  },
  "vcs.changelist.commit": { run: () => commitChangelist(activeList()) },
  "vcs.propose": {
    run: () => {
      const projectId = windowState.get().context.projectId;
      const development = currentDevelopment();
      if (projectId && development) openDevelopmentDialog({ kind: "propose", projectId, development });
    },
    also: () => windowState.get().context.projectId !== null && currentDevelopment() !== null,
  },
  "vcs.log.copyRevision": {
    run: () => {
      const s = selectedCommits();
      if (s) void navigator.clipboard?.writeText(s.ids.join(" ")).catch(() => undefined);
    },
  },
  "vcs.log.createPatch": {
    run: () => {
      const s = selectedCommits();
      if (s) openCreatePatch({ from: "commits", repo: s.repo, commits: s.ids });
    },
  },
  "vcs.log.checkoutRevision": { run: withCommit((c) => void checkoutRevision(c.repo, c.id)) },
  "vcs.log.compareWithLocal": { run: withCommit((c) => actionDialog.set({ kind: "compareWithLocal", repo: c.repo, commit: c.id })) },
  "vcs.log.resetToHere": { run: withCommit((c) => openResetDialog({ repo: c.repo, commit: c.id })) },
  "vcs.log.pushUpToHere": { run: withCommit((c) => openPushDialog({ repo: c.repo, revision: c.id })) },
  "vcs.log.goToChild": { run: () => shownLog().goToChild() },
  "vcs.log.goToParent": { run: () => shownLog().goToParent() },
  "vcs.log.newBranch": { run: withCommit((c) => openNewBranchDialog({ repo: c.repo, start: c.id, from: c.id.slice(0, 8) })) },
  "vcs.log.newTag": { run: withCommit((c) => openNewTagDialog({ repo: c.repo, commit: c.id })) },
  "vcs.log.showBranches": { run: () => setLogOption("showBranches", !logOptions.get().showBranches) },
  "vcs.log.collapseLinear": { run: () => setLogOption("collapseLinear", true) },
  "vcs.log.expandLinear": { run: () => setLogOption("collapseLinear", false) },
  "vcs.log.changes.groupByDirectory": { run: () => setLogOption("groupByDirectory", !logOptions.get().groupByDirectory) },
  "vcs.log.changes.diffPreview": { run: () => setLogOption("diffPreview", !logOptions.get().diffPreview) },
};
