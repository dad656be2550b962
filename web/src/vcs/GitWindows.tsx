// The Commit and Git windows' bodies (the tool-window frame places them, right and bottom), fetched
// the first time either is shown: a window that never shows them does not keep the log's, the diff
// tabs', the console's and the shelves' views.
import { Badge, Empty, IconButton, Tabs, type TabItem } from "../components";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import { ChangesView } from "./changes/ChangesView";
import { CommitPanel } from "./commit/CommitPanel";
import { commitSettings } from "./commit/settings";
import { ConsoleView } from "./console/ConsoleView";
import { DiffTab } from "./diff/DiffTab";
import { OperationBanner } from "./history";
import { logTabTitle } from "./log/logStore";
import { LogView } from "./log/LogView";
import { ShelfView, StashesAndShelves, StashView, useShelfCounts } from "./shelf";
import { vcsSettings } from "./settings/store";
import { WORKTREES_TAB, WorktreesView } from "./worktrees";
import { commitBadge } from "./refresh";
import { closeGitTab, commitState, showGitTab, vcsState, vcsWindows } from "./state";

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
