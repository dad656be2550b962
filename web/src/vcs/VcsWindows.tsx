// The Commit and Git windows (the tool-window frame places them, right and bottom); the watchers that keep the version-control state current while mounted.
import { useEffect } from "react";
import { Badge, Empty, IconButton, Tabs, type TabItem } from "../components";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import { changesDialog } from "./changes/actions";
import { BranchesHost } from "./branches";
import { ChangesDialogs } from "./changes/ChangesDialogs";
import { ChangesView } from "./changes/ChangesView";
import { changelists, correctAfterStatus, loadChangelists } from "./changes/changelists";
import { closeCommitDialog, CommitDialog, openCommitSurface } from "./commit/CommitDialog";
import { CommitPanel } from "./commit/CommitPanel";
import { commitSettings } from "./commit/settings";
import { startVcsSettings } from "./settings/reader";
import { ConsoleView } from "./console/ConsoleView";
import { DiffTab } from "./diff/DiffTab";
import { HistoryHost, OperationBanner } from "./history";
import { pruneInclusion } from "./inclusion";
import { logTabTitle } from "./log/logStore";
import { LogView } from "./log/LogView";
import { RemoteHost } from "./remote";
import { ShelfHost, ShelfView, StashesAndShelves, StashView, useShelfCounts } from "./shelf";
import { vcsSettings } from "./settings/store";
import { actionDialog, ActionsHost, registerVcsActions } from "./actions";
import {
  closeNewWorktree,
  closeWorktreesDialog,
  NewWorktreeHost,
  WORKTREES_TAB,
  WorktreesDialogHost,
  WorktreesView,
} from "./worktrees";
import { commitBadge, scopeChangeListeners, setCommitOpener, setVcsScope, startVcsWatch } from "./refresh";
import { closeGitTab, commitState, showGitTab, vcsState, vcsWindows } from "./state";
import "./VcsWindows.css";

export type VcsWindowTarget = "commit" | "git" | "log" | "console";

export function openVcsWindow(target: VcsWindowTarget): void {
  switch (target) {
    case "commit":
      openCommitSurface();
      break;
    case "git":
      vcsWindows.update((w) => ({ ...w, gitShown: true }));
      break;
    case "log":
      showGitTab("log");
      break;
    case "console":
      showGitTab("console");
      break;
  }
}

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
      <CommitDialog changes={<ChangesView mode="commit" />} />
    </>
  );
}

function PanelTitle({ title, count, onHide }: { title: string; count?: number | null; onHide: () => void }) {
  return (
    <div className="vcs-panel-header">
      <span className="vcs-panel-title">{title}</span>
      {count !== null && count !== undefined && <Badge>{count}</Badge>}
      <span className="vcs-panel-spacer" />
      <IconButton icon="hide" size="sm" label={text("vcs.windows.hide")} onClick={onHide} />
    </div>
  );
}

function CommitContent() {
  return (
    <div className="vcs-commit-content">
      <OperationBanner />
      <ChangesView mode="commit" />
      <CommitPanel />
    </div>
  );
}

// The stash and shelf tabs with their counts, or one combined tab when the settings say so.
function useShelfTabs(): TabItem[] {
  const counts = useShelfCounts();
  const combined = useStore(vcsSettings)["git.combineStashAndShelf"];
  if (combined)
    return [{ id: "stashes", label: text("vcs.tab.stashesAndShelves"), count: counts.stashes + counts.shelves }];
  return [
    { id: "stashes", label: text("vcs.tab.stash"), count: counts.stashes },
    { id: "shelf", label: text("vcs.tab.shelf"), count: counts.shelves },
  ];
}

// A shelf tab asked for while the tabs are combined shows the combined tab.
function shelfTabBody(id: string, combined: boolean) {
  if (combined) return <StashesAndShelves />;
  return id === "shelf" ? <ShelfView /> : <StashView />;
}

function CommitTabs() {
  const commit = useStore(commitState);
  const combined = useStore(vcsSettings)["git.combineStashAndShelf"];
  const tabs: TabItem[] = [{ id: "changes", label: text("vcs.tab.commit") }, ...useShelfTabs()];
  const current = commit.tab === "shelf" && combined ? "stashes" : commit.tab;
  return (
    <>
      <Tabs
        tabs={tabs}
        selected={current}
        onSelect={(id) => commitState.update((s) => ({ ...s, tab: id as typeof s.tab }))}
        label={text("vcs.windows.commitTitle")}
        className="vcs-commit-tabs"
      />
      <div className="vcs-commit-tab-body" role="tabpanel">
        {current === "changes" ? <CommitContent /> : shelfTabBody(current, combined)}
      </div>
    </>
  );
}

export function VcsCommitWindow() {
  useCurrentLanguage();
  const windows = useStore(vcsWindows);
  const vcs = useStore(vcsState);
  const { nonModal } = useStore(commitSettings);
  const hide = () => vcsWindows.update((w) => ({ ...w, commitShown: false }));
  // With the modal commit there is no Commit window: committing opens the commit dialog.
  if (!windows.commitShown || !nonModal) return null;
  return (
    <aside className="vcs-commit-window" aria-label={text("vcs.windows.commitTitle")}>
      <PanelTitle title={text("vcs.windows.commitTitle")} count={commitBadge(vcs)} onHide={hide} />
      {vcs.available ? (
        <CommitTabs />
      ) : (
        <Empty panel>
          <div>{text("vcs.notConfigured")}</div>
          <div>{text("vcs.windows.noRepoCommit")}</div>
        </Empty>
      )}
    </aside>
  );
}

export function VcsGitWindow() {
  useCurrentLanguage();
  const windows = useStore(vcsWindows);
  const vcs = useStore(vcsState);
  const { nonModal } = useStore(commitSettings);
  const combined = useStore(vcsSettings)["git.combineStashAndShelf"];
  const shelfTabs = useShelfTabs();
  if (!windows.gitShown) return null;
  const tabs: TabItem[] = [];
  if (!nonModal)
    tabs.push({ id: "localChanges", label: text("vcs.tab.localChanges") }, ...(vcs.available ? shelfTabs : []));
  tabs.push({ id: "log", label: text("vcs.tab.log") });
  for (const t of windows.logTabs) {
    const label = logTabTitle(t);
    tabs.push({ id: t.id, label, closable: true, closeLabel: text("vcs.log.closeTab", { name: label }) });
  }
  for (const t of windows.diffTabs)
    tabs.push({
      id: t.id,
      label: t.title,
      closable: true,
      closeLabel: text("vcs.windows.closeTab", { name: t.title }),
    });
  tabs.push({ id: "console", label: text("vcs.tab.console") });
  tabs.push({ id: WORKTREES_TAB, label: text("vcs.tab.worktrees") });
  // A tab no longer offered falls back to the log.
  const asked = windows.gitTab === "shelf" && combined ? "stashes" : windows.gitTab;
  const current = tabs.some((t) => t.id === asked) ? asked : "log";
  const diff = windows.diffTabs.find((t) => t.id === current);
  const logTab = windows.logTabs.find((t) => t.id === current);
  let body;
  if (current === "console") body = <ConsoleView />;
  else if (!vcs.available)
    body = (
      <Empty panel>
        <div>{text("vcs.notConfigured")}</div>
        <div>{text("vcs.windows.noRepoGit")}</div>
      </Empty>
    );
  else if (current === "localChanges") body = <ChangesView mode="local" />;
  else if (current === WORKTREES_TAB) body = <WorktreesView />;
  else if (current === "stashes" || current === "shelf") body = shelfTabBody(current, combined);
  else if (diff) body = <DiffTab key={diff.id} tab={diff} />;
  else if (logTab) body = <LogView key={logTab.id} tabId={logTab.id} />;
  else body = <LogView tabId="log" />;
  return (
    <section className="vcs-git-window" aria-label={text("vcs.windows.gitTitle")}>
      <div className="vcs-panel-header">
        <span className="vcs-panel-title">{text("vcs.windows.gitTitle")}</span>
        <Tabs
          tabs={tabs}
          selected={current}
          onSelect={showGitTab}
          onClose={closeGitTab}
          variant="bottom"
          label={text("vcs.windows.gitTitle")}
          className="vcs-git-tabs"
        />
        <IconButton
          icon="hide"
          size="sm"
          label={text("vcs.windows.hide")}
          onClick={() => vcsWindows.update((w) => ({ ...w, gitShown: false }))}
        />
      </div>
      <div className="vcs-git-body" role="tabpanel">
        {body}
      </div>
    </section>
  );
}
