// What each version-control action does: most open a view or dialog of their area through its entry
// points; those over a current file use the editor's file and, for Show Diff and Rollback, the
// selected changes when there is no editor.
import { isActionRegistered, runAction } from "../../floor/actions";
import { copyText, notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { currentDevelopment, openDevelopmentDialog } from "../../developments/store";
import { windowState } from "../../windows/context";
import {
  checkoutRevision,
  openBranchesPopup,
  openCheckoutRevisionDialog,
  openMergeDialog,
  openNewBranchDialog,
  openNewBranchFrom,
  openNewTagDialog,
  openRebaseDialog,
  rebaseOnto,
  removeBranch,
  updateBranch,
} from "../branches";
import type { BranchRecord } from "../api";
import { addToIgnore, addToVcs, changesDialog, recordsUnder, rollbackCandidates } from "../changes/actions";
import { changelists, fileKey } from "../changes/changelists";
import { commitChangelist } from "../changes/changesMenus";
import { openCommitSurface } from "../commit/surface";
import { runCommit, setAmend } from "../commit/commit";
import { commitSettings } from "../commit/settings";
import { compareFiles } from "../diff/compareFiles";
import { revisionLabel } from "../diff/hunks";
import { unsavedText } from "../diff/sources";
import {
  abortOperation,
  cherryPick,
  continueOperation,
  dropCommits,
  editCommitMessage,
  interactiveRebaseFrom,
  openConflictsDialog,
  openResetDialog,
  prepareFixup,
  revertCommits,
  skipCommit,
  squashCommits,
  undoCommit,
} from "../history";
import { logOptions, logRefs, openHistoryTab, setLogOption } from "../log/logStore";
import {
  detailsChoices,
  getFromRevision,
  jumpToSource,
  revertDetails,
  showDetailsDiff,
  type DetailsChoice,
} from "../log/detailsActions";
import type { LogCommit } from "../log/model";
import {
  branchOfRef,
  logSelection,
  navigateToRefs,
  selectedRefs,
  shownLog,
  toggleFavoriteRefs,
  type LogRef,
  type LogSelection,
} from "../log/selection";
import { refreshVcs } from "../refresh";
import { fetchAll, openPullDialog, openPushDialog, openRemotesManager, openUpdateProject } from "../remote";
import {
  applyPatchFromClipboard,
  applyPatchFromFile,
  deleteSelectedShelf,
  openCreatePatch,
  openShelveDialog,
  openStashDialog,
  openUnstashDialog,
  refreshShelves,
  renameSelectedShelf,
  selectedShelfNode,
  showShelf,
  unshelveSelected,
} from "../shelf";
import { commitState, openDiffTab, showGitTab, statusGroup, vcsState, type StatusRecord } from "../state";
import { openNewWorktree, openWorktreesDialog } from "../worktrees/store";
import { actionTargets, editorContextKeys, openSource, type Target } from "./context";
import { openOperationsPopup } from "./operationsPopup";
import { actionDialog } from "./store";

export interface ActionHandler {
  run: () => void | Promise<unknown>;
  // More than the table's enabling: what the action needs besides.
  also?: () => boolean;
}

// The actions over the editor's views are the editor's: it hands them in once it is loaded, and
// until then they stay disabled.
const editorHandlers = new Map<string, ActionHandler>();

export function setEditorHandlers(handlers: Readonly<Record<string, ActionHandler>>): void {
  for (const [id, h] of Object.entries(handlers)) editorHandlers.set(id, h);
}

const inTheEditor = (id: string): ActionHandler => ({
  run: () => editorHandlers.get(id)?.run(),
  also: () => {
    const h = editorHandlers.get(id);
    return h !== undefined && (h.also?.() ?? true);
  },
});

const repoNow = (): string | null => vcsState.get().repo;

const CLONE_FLOW = "file.newProjectFromRepository";

const targets = (): readonly Target[] | null => actionTargets();

// The menu's paths, else the file of the editor, else the selected files of the changes view.
function currentFiles(): string[] {
  const t = targets();
  if (t) return t.map((x) => x.path);
  const file = editorContextKeys.get().file;
  return file ? [file] : commitState.get().selection;
}

// The menu's paths, else the editor's file.
function targetFiles(): string[] {
  const t = targets();
  if (t) return t.map((x) => x.path);
  const file = editorContextKeys.get().file;
  return file ? [file] : [];
}

// The one folder of the menu's selection.
function targetFolder(): string | null {
  const t = targets();
  return t && t.length === 1 && t[0].folder ? t[0].path : null;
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
  // A folder of the menu's selection compares with HEAD.
  const folder = targetFolder();
  if (folder) {
    actionDialog.set({ kind: "comparePaths", paths: [folder], revision: "HEAD" });
    return;
  }
  const changed = recordsUnder(vcsState.get().status, currentFiles()).filter(
    (r) => statusGroup(r) !== null && statusGroup(r) !== "unversioned",
  );
  if (changed.length === 0) {
    // An edited file not saved yet: its editor's text against HEAD.
    const file = targets() ? null : editorContextKeys.get().file;
    if (file && unsavedText(file) !== null) {
      openDiffTab({ path: file, repo: null, rev: "HEAD", staged: false, title: baseName(file) });
      return;
    }
    notifyWindow({ level: "info", title: text("vcs.action.selectChangedFile") });
    return;
  }
  for (const r of changed.slice(0, 5)) {
    const staged = r.staged !== null && r.unstaged === null;
    const name = baseName(r.path);
    openDiffTab({
      path: r.path,
      repo: null,
      rev: null,
      staged,
      title: staged ? `${name} (${revisionLabel(":0")})` : name,
    });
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
  const t = targets();
  return t ? (t[0]?.path ?? null) : editorContextKeys.get().file;
}

// Annotations are the editor's: a file that is not open is opened first, and annotated once its
// editor is the active one (within 3 seconds).
async function annotate(): Promise<void> {
  const t = targets();
  const file = t && t.length === 1 && !t[0].folder ? t[0].path : null;
  const run = () => editorHandlers.get("vcs.annotate")?.run();
  if (!file || editorContextKeys.get().file === file) return void (await run());
  if (!openSource(file)) return notifyWindow({ level: "info", title: text("vcs.blame.openToAnnotate") });
  const opened = await new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => {
      stop();
      resolve(false);
    }, 3000);
    const check = () => {
      if (editorContextKeys.get().file !== file) return false;
      clearTimeout(timer);
      stop();
      resolve(true);
      return true;
    };
    const stop = editorContextKeys.subscribe(() => void check());
    check();
  });
  if (!opened) return notifyWindow({ level: "info", title: text("vcs.blame.openToAnnotate") });
  await run();
}

// The log shown in the Git window: a log tab, else the main log.
// The selected commits of the shown log when they are of one repository.
function selectedCommits(): { repo: string; ids: string[]; oldestFirst: LogCommit[] } | null {
  const s = logSelection(shownLog());
  if (!s || !s.oneRepo || !s.repo) return null;
  return { repo: s.repo, ids: s.selected.map((c) => c.id), oldestFirst: s.oldestFirst };
}

function oneCommit(): { repo: string; id: string } | null {
  const s = selectedCommits();
  return s && s.ids.length === 1 ? { repo: s.repo, id: s.ids[0] } : null;
}

const withCommit = (run: (c: { repo: string; id: string }) => void) => () => {
  const c = oneCommit();
  if (c) run(c);
};

// An action over the shown log's selection: `count` says how many commits it takes, all of one
// repository; a rewrite leaves out commits the upstream already holds, as the commit menu does.
function overCommits(
  count: (n: number) => boolean,
  rewrite: boolean,
  run: (s: LogSelection) => unknown,
): ActionHandler {
  const fits = (): LogSelection | null => {
    const s = logSelection(shownLog());
    return s && s.oneRepo && count(s.selected.length) && !(rewrite && s.anyPushed) ? s : null;
  };
  return {
    run: () => {
      const s = fits();
      if (s) void run(s);
    },
    also: () => fits() !== null,
  };
}

const ONE = (n: number) => n === 1;

// An action over the files chosen in the shown log's details pane.
function overDetails(fits: (c: DetailsChoice) => boolean, run: (c: DetailsChoice) => unknown): ActionHandler {
  const choice = () => {
    const c = detailsChoices.get().get(shownLog());
    return c && c.files.length > 0 && fits(c) ? c : null;
  };
  return {
    run: () => {
      const c = choice();
      if (c) return Promise.resolve(run(c));
    },
    also: () => choice() !== null,
  };
}
const ANY = (n: number) => n >= 1;

// An action over the selected refs of the shown log's branches pane.
function overRefs(
  fits: (refs: readonly LogRef[]) => boolean,
  run: (refs: readonly LogRef[]) => unknown,
): ActionHandler {
  return {
    run: () => {
      const refs = selectedRefs(shownLog());
      if (fits(refs)) void run(refs);
    },
    also: () => fits(selectedRefs(shownLog())),
  };
}

// The one selected ref when it is a branch (or a tag, with `tags`), never HEAD.
function oneRef(refs: readonly LogRef[]): LogRef | null {
  return refs.length === 1 && refs[0].name !== "HEAD" ? refs[0] : null;
}

const isTag = (r: LogRef) => logRefs.get().byRepo[r.repo]?.tags.includes(r.name) === true;

// The selected local branches an update can take: the current one, or one with an upstream.
function updatable(refs: readonly LogRef[]): { repo: string; branch: BranchRecord }[] {
  return refs.flatMap((r) => {
    const branch = branchOfRef(r);
    return branch && !branch.remote && (branch.current || branch.upstream) ? [{ repo: r.repo, branch }] : [];
  });
}

async function updateSelected(refs: readonly LogRef[]): Promise<void> {
  for (const { repo, branch } of updatable(refs)) await updateBranch(repo, branch);
}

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
  // The workbench's clone flow: a new project from a repository's address.
  "vcs.clone": {
    run: () => void runAction(CLONE_FLOW, "other"),
    also: () => isActionRegistered(CLONE_FLOW),
  },
  "vcs.pull": { run: openPullDialog },
  "vcs.manageRemotes": { run: openRemotesManager },
  "vcs.newWorktree": { run: () => openNewWorktree() },
  "vcs.worktrees": { run: openWorktreesDialog },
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
  "vcs.annotate": {
    run: annotate,
    also: () =>
      editorHandlers.has("vcs.annotate") &&
      (targets() !== null || (editorHandlers.get("vcs.annotate")?.also?.() ?? true)),
  },
  "vcs.addToVcs": {
    run: () => {
      const files = targetFiles();
      if (files.length > 0) return addToVcs(vcsState.get().status, files);
    },
    also: () => editorFile() !== null,
  },
  "vcs.ignoreShared": {
    run: () => {
      const files = targetFiles();
      if (files.length > 0) return addToIgnore(files, "gitignore");
    },
    also: () => editorFile() !== null,
  },
  "vcs.ignoreLocal": {
    run: () => {
      const files = targetFiles();
      if (files.length > 0) return addToIgnore(files, "localExclude");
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
      const files = targetFiles();
      if (files.length > 0) actionDialog.set({ kind: "compareWithRevision", paths: files, directory: false });
    },
    also: () => editorFile() !== null,
  },
  "vcs.compareDirectory": {
    run: () => {
      const folder = targetFolder();
      const file = editorFile();
      if (folder ?? file)
        actionDialog.set({ kind: "compareWithRevision", paths: [folder ?? folderOf(file!)], directory: true });
    },
    also: () => editorFile() !== null,
  },
  "vcs.localHistory": inTheEditor("vcs.localHistory"),
  "vcs.putLabel": inTheEditor("vcs.putLabel"),
  "vcs.nextChange": inTheEditor("vcs.nextChange"),
  "vcs.prevChange": inTheEditor("vcs.prevChange"),
  "vcs.acceptYours": inTheEditor("vcs.acceptYours"),
  "vcs.acceptTheirs": inTheEditor("vcs.acceptTheirs"),
  "vcs.acceptBoth": inTheEditor("vcs.acceptBoth"),
  "vcs.nextConflict": inTheEditor("vcs.nextConflict"),
  "vcs.prevConflict": inTheEditor("vcs.prevConflict"),
  "vcs.rebase.continue": { run: () => continueOperation("rebase") },
  "vcs.rebase.abort": { run: () => abortOperation("rebase") },
  "vcs.rebase.skip": { run: () => skipCommit() },
  "vcs.merge.abort": { run: () => abortOperation("merge") },
  "vcs.cherryPick.continue": { run: () => continueOperation("cherry-pick") },
  "vcs.cherryPick.abort": { run: () => abortOperation("cherry-pick") },
  "vcs.revert.continue": { run: () => continueOperation("revert") },
  "vcs.revert.abort": { run: () => abortOperation("revert") },
  // A folder with another folder the picker chooses, a file with a branch or revision; the
  // menu's item, else the editor's file.
  "diff.compareWith": {
    run: () => {
      const folder = targetFolder();
      const h = editorHandlers.get("diff.compareDirectories");
      if (folder && h) return h.run();
      const file = targets()?.length === 1 ? targets()![0].path : editorContextKeys.get().file;
      if (file && !folder) {
        actionDialog.set({ kind: "compareWithRevision", paths: [file], directory: false });
        return;
      }
      notifyWindow({ level: "info", title: text("vcs.action.selectFileToCompare") });
    },
  },
  // The editor's two-folder comparison of the menu's two folders (or of two chosen in it); without
  // an editor, what the action needs.
  "diff.compareDirectories": {
    run: () => {
      const h = editorHandlers.get("diff.compareDirectories");
      const t = targets();
      if (h && (!t || (t.length === 2 && t.every((x) => x.folder)))) return h.run();
      notifyWindow({ level: "info", title: text("vcs.action.selectTwoDirectories") });
    },
  },
  // The menu's two files side by side, in the menu's order.
  "diff.compareFiles": {
    run: () => {
      const t = targets();
      if (t && t.length === 2 && t.every((x) => !x.folder)) compareFiles(t[0].path, t[1].path);
      else notifyWindow({ level: "info", title: text("vcs.action.selectTwoFiles") });
    },
  },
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
      if (s) copyText(s.ids.join(" "));
    },
  },
  "vcs.log.createPatch": {
    run: () => {
      const s = selectedCommits();
      if (s) openCreatePatch({ from: "commits", repo: s.repo, commits: s.oldestFirst.map((c) => c.id) });
    },
  },
  "vcs.log.checkoutRevision": { run: withCommit((c) => void checkoutRevision(c.repo, c.id)) },
  "vcs.log.compareWithLocal": {
    run: withCommit((c) => actionDialog.set({ kind: "compareWithLocal", repo: c.repo, commit: c.id })),
  },
  "vcs.log.resetToHere": { run: withCommit((c) => openResetDialog({ repo: c.repo, commit: c.id })) },
  "vcs.log.pushUpToHere": { run: withCommit((c) => openPushDialog({ repo: c.repo, revision: c.id })) },
  "vcs.log.goToChild": { run: () => shownLog().goToChild() },
  "vcs.log.goToParent": { run: () => shownLog().goToParent() },
  "vcs.log.newBranch": {
    run: withCommit((c) => openNewBranchDialog({ repo: c.repo, start: c.id, from: c.id.slice(0, 8) })),
  },
  "vcs.log.newTag": { run: withCommit((c) => openNewTagDialog({ repo: c.repo, commit: c.id })) },
  "vcs.log.showBranches": { run: () => setLogOption("showBranches", !logOptions.get().showBranches) },
  "vcs.log.collapseLinear": { run: () => setLogOption("collapseLinear", true) },
  "vcs.log.expandLinear": { run: () => setLogOption("collapseLinear", false) },
  "vcs.log.changes.groupByDirectory": {
    run: () => setLogOption("groupByDirectory", !logOptions.get().groupByDirectory),
  },
  "vcs.log.changes.diffPreview": { run: () => setLogOption("diffPreview", !logOptions.get().diffPreview) },
  "vcs.log.changes.jumpToSource": overDetails((c) => c.files.some((f) => f.after !== null), jumpToSource),
  "vcs.log.changes.showDiff": overDetails(() => true, showDetailsDiff),
  "vcs.log.changes.getFromRevision": overDetails(() => true, getFromRevision),
  "vcs.log.changes.revert": overDetails(() => true, revertDetails),
  // The current branch rebased onto the one selected commit.
  "vcs.log.rebaseOntoCommit": overCommits(
    ONE,
    false,
    (s) => s.repo && rebaseOnto(s.repo, s.selected[0].id, vcsState.get().branch?.head ?? "HEAD"),
  ),
  "vcs.log.cherryPick": overCommits(ANY, false, (s) => cherryPick(s.selected, s.logIds)),
  "vcs.log.revert": overCommits(ANY, false, (s) => revertCommits(s.selected, s.logIds)),
  "vcs.log.undoCommit": overCommits(ONE, false, (s) => undoCommit(s.selected[0])),
  "vcs.log.editMessage": overCommits(ONE, true, (s) => editCommitMessage(s.selected[0])),
  "vcs.log.dropCommit": overCommits(ANY, true, (s) => dropCommits(s.selected, s.logIds)),
  "vcs.log.squashCommits": overCommits(
    (n) => n >= 2,
    true,
    (s) => squashCommits(s.selected, s.logIds),
  ),
  "vcs.log.fixup": overCommits(ONE, true, (s) => prepareFixup(s.selected[0], "fixup")),
  "vcs.log.squashInto": overCommits(ONE, true, (s) => prepareFixup(s.selected[0], "squash")),
  "vcs.log.interactiveRebase": overCommits(ONE, true, (s) => interactiveRebaseFrom(s.selected[0])),
  "vcs.log.compareVersions": overCommits(
    (n) => n === 2,
    false,
    (s) =>
      s.repo &&
      actionDialog.set({ kind: "compareRevisions", repo: s.repo, from: s.oldestFirst[0].id, to: s.oldestFirst[1].id }),
  ),
  "vcs.log.branches.toggleFavorite": overRefs((refs) => refs.some((r) => branchOfRef(r)), toggleFavoriteRefs),
  "vcs.log.branches.navigate": overRefs(
    (refs) => refs.length > 0,
    (refs) => navigateToRefs(shownLog(), refs),
  ),
  "vcs.log.branches.new": overRefs(
    (refs) => {
      const r = oneRef(refs);
      return r !== null && (branchOfRef(r) !== undefined || isTag(r));
    },
    (refs) => openNewBranchFrom(refs[0].repo, refs[0].name, branchOfRef(refs[0])?.remote ?? false),
  ),
  "vcs.log.branches.update": overRefs((refs) => updatable(refs).length > 0, updateSelected),
  "vcs.log.branches.delete": overRefs(
    (refs) => {
      const r = oneRef(refs);
      const branch = r ? branchOfRef(r) : undefined;
      return branch !== undefined && !branch.current;
    },
    (refs) => removeBranch(refs[0].repo, branchOfRef(refs[0])!),
  ),
  "vcs.unshelve": { run: unshelveSelected, also: () => selectedShelfNode() !== null },
  "vcs.shelf.delete": { run: deleteSelectedShelf, also: () => selectedShelfNode() !== null },
  "vcs.shelf.rename": {
    run: renameSelectedShelf,
    also: () => {
      const n = selectedShelfNode();
      return n !== null && n.path === undefined;
    },
  },
  "vcs.shelf.refresh": { run: refreshShelves },
};
