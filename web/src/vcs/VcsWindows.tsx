// The watchers that keep the version-control state current while mounted, the views' dialogs, and the
// opening of the Commit and Git windows (their bodies are in GitWindows.tsx).
import { useEffect } from "react";
import { lazyDialog } from "../floor/dialogs";
import { lazyView } from "../floor/lazyView";
import { changesDialog } from "./changes/actions";
import { BranchesHost } from "./branches";
import { changelists, correctAfterStatus, loadChangelists } from "./changes/changelists";
import { commitRun } from "./commit/commit";
import { closeCommitDialog, openCommitSurface } from "./commit/surface";
import { startVcsSettings } from "./settings/reader";
import { HistoryHost } from "./history";
import { pruneInclusion } from "./inclusion";
import { RemoteHost } from "./remote";
import { ShelfHost } from "./shelf";
import { actionDialog, registerVcsActions } from "./actions";
import { closeNewWorktree, closeWorktreesDialog, worktreesUi } from "./worktrees/store";
import { scopeChangeListeners, setCommitOpener, setVcsScope, startVcsWatch } from "./refresh";
import { commitState, vcsState } from "./state";
import "./VcsWindows.css";

// The changes' dialogs (rollback, changelists): their script comes with the first one opened.
const ChangesDialogs = lazyDialog(
  changesDialog,
  (d) => d !== null,
  () => import("./changes/ChangesDialogs").then((m) => m.ChangesDialogs),
);

// The worktrees' two dialogs, the actions' own (Go to, the comparisons), the commit dialog and the
// changes view it shows come with their first showing.
const WorktreesDialogHost = lazyDialog(
  worktreesUi,
  (s) => s.dialog,
  () => import("./worktrees/WorktreesView").then((m) => m.WorktreesDialogHost),
);
const NewWorktreeHost = lazyDialog(
  worktreesUi,
  (s) => s.newDialog,
  () => import("./worktrees/NewWorktreeDialog").then((m) => m.NewWorktreeHost),
);
const ActionsHost = lazyDialog(
  actionDialog,
  (d) => d !== null,
  () => import("./actions/ActionsHost").then((m) => m.ActionsHost),
);
const ChangesView = lazyView(() => import("./changes/ChangesView").then((m) => m.ChangesView));
const CommitDialog = lazyDialog(
  commitRun,
  (r) => r.dialogOpen,
  () =>
    import("./commit/CommitDialog").then(
      ({ CommitDialog: Dialog }) =>
        function ModalCommit() {
          return <Dialog changes={<ChangesView mode="commit" />} />;
        },
    ),
);

// Keeps the changelists and the inclusion in step with the status: the first root's lists are
// loaded when it changes (and the inclusion cleared); after each refresh vanished files go. The
// empty state between a scope change and its refresh is no change of root.
function startChangesFollow(): () => void {
  let root: string | null | undefined;
  let version = -1;
  const follow = () => {
    const s = vcsState.get();
    if (s.root !== null && s.root !== root) {
      root = s.root;
      commitState.update((c) => ({ ...c, checks: {}, excludedHunks: {} }));
      void loadChangelists(root);
    }
    if (s.version !== version && s.statusLoaded) {
      version = s.version;
      correctAfterStatus(s.status, s.root);
      commitState.update((c) => {
        const pruned = pruneInclusion({ checks: c.checks, excludedHunks: c.excludedHunks }, s.status);
        return pruned.checks === c.checks && pruned.excludedHunks === c.excludedHunks ? c : { ...c, ...pruned };
      });
    }
  };
  follow();
  const stopState = vcsState.subscribe(follow);
  // Changelists that arrive after the status are corrected too.
  const stopLists = changelists.subscribe(() => {
    const c = changelists.get();
    const s = vcsState.get();
    if (c.loaded && s.statusLoaded) correctAfterStatus(s.status, s.root);
  });
  return () => {
    stopState();
    stopLists();
  };
}

// Mounted once per window: the watchers, the scope and the dialogs of the views.
export function VcsHost({ threadId, projectId }: { threadId: string | null; projectId: string | null }) {
  useEffect(() => {
    const stops = [startVcsWatch(), startChangesFollow(), startVcsSettings(), registerVcsActions()];
    setCommitOpener(openCommitSurface);
    const dismiss = () => {
      changesDialog.set(null);
      closeCommitDialog();
      actionDialog.set(null);
      closeNewWorktree();
      closeWorktreesDialog();
    };
    scopeChangeListeners.add(dismiss);
    return () => {
      stops.forEach((stop) => stop());
      scopeChangeListeners.delete(dismiss);
    };
  }, []);
  useEffect(() => {
    void setVcsScope(threadId);
  }, [threadId, projectId]);
  return (
    <>
      <ChangesDialogs />
      <BranchesHost />
      <RemoteHost />
      <HistoryHost />
      <ShelfHost />
      <WorktreesDialogHost />
      <NewWorktreeHost />
      <ActionsHost />
      <CommitDialog />
    </>
  );
}
