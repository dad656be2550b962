// The thread rail: the window's threads grouped by project and development, each with its state and
// what its agent is doing, the tabs that filter them, the toolbar and each thread's menu.
import { useRef, useState } from "react";
import { ContextMenu, IconButton, Tabs } from "../components";
import { railProjectMenuEntries, railProjectMenuOpened, useRailContributionsVersion } from "../floor/railMarks";
import { text } from "../i18n";
import { projectsState } from "../projects/store";
import { isUnsent } from "../sessions/marks";
import { promptSending } from "../sessions/PromptDelivery";
import { useStore } from "../state";
import { refreshFromMenu } from "../governance/GovernanceDialogs";
import { refreshing } from "../governance/store";
import { railEdit } from "../threads/dialogs";
import { filterTree, inTab, treeThreads, type RailTab, type ThreadRecord } from "../threads/rail";
import { projectScope, setActiveThread } from "../threads/store";
import { launchSetsState, retiring } from "../developments/store";
import { engineProblemText, type Development } from "../developments/api";
import { consoleDirs, openConsole } from "./consoleDirs";
import { RailGroup, useCollapsedGroups, type RowOf } from "./RailGroups";
import { deleteAfterSaving, developmentMenu, threadMenu } from "./railMenus";
import { useRailKeys } from "./railKeys";
import { useRailModel } from "./railModel";
import { useRailNews } from "./railNews";
import { RailRow, shownState } from "./RailRow";
import { useRailTab } from "./railTab";
import { RailToolbar } from "./RailToolbar";
import "../threads/rail.css";

type At = { x: number; y: number };

// What keeps the focused project from launching, as far as its launch sets were read.
function launchNote(project: { id: string } | null, sets: ReturnType<typeof launchSetsState.get>): string | null {
  if (!project || sets.projectId !== project.id) return null;
  if (sets.error) return sets.error;
  if (!sets.sets) return null;
  if (sets.sets.problems.length > 0) return sets.sets.problems.map(engineProblemText).join(" · ");
  return sets.sets.governanceRoot ? null : text("rail.noGovernanceRoot");
}

export function ThreadRail({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  const { threads, groups, ordered, agent, marks, project } = useRailModel();
  const projects = useStore(projectsState);
  const active = threads.active;
  // While the window shows the project's own folder, a thread that lends its editor is not selected.
  const onProject = useStore(projectScope);
  const [tab, setTab] = useRailTab(active, agent, marks, ordered);
  const { news, seen } = useRailNews(agent, active);
  const [menu, setMenu] = useState<{ at: At; id: string } | null>(null);
  const [devMenu, setDevMenu] = useState<{ at: At; projectId: string; development: Development } | null>(null);
  const [projectMenu, setProjectMenu] = useState<{ at: At; projectId: string } | null>(null);
  const openProjectMenu = (at: At, projectId: string) => {
    railProjectMenuOpened(projectId);
    setProjectMenu({ at, projectId });
  };
  const inFlight = useStore(refreshing);
  const sending = useStore(promptSending);
  const sets = useStore(launchSetsState);
  useStore(consoleDirs);
  const retiringDevs = useStore(retiring);
  const edit = useStore(railEdit);
  useRailContributionsVersion();

  // Counted by the state its row shows, so the tab and the rows agree.
  const unsent = (t: ThreadRecord) => isUnsent(marks, t.id, shownState(t, marks));
  const keep = (t: ThreadRecord) => inTab(tab, agent[t.id] ?? null, unsent(t));
  const isCollapsed = useCollapsedGroups(project !== null);
  const shownGroups = (tab === "all" ? groups : filterTree(groups, keep)).map((g) =>
    isCollapsed(g) ? { ...g, developments: [], threads: [] } : g,
  );
  const shownThreads = treeThreads(shownGroups);

  const select = (id: string) => {
    if (marks.deleting[id] || edit?.id === id) return;
    setActiveThread(id);
    seen(id);
  };
  const { rovingId, onRowKey, setFocused, rowRef } = useRailKeys(shownThreads, active, select, (at, id) =>
    setMenu({ at, id }),
  );

  // The rows are drawn again only when what they show changes (RailRow): their handlers reach this
  // draw's state through here.
  const handlers = useRef({ select, onRowKey });
  handlers.current = { select, onRowKey };
  const row: RowOf = (t, developmentThreads = null, developmentName = "", developmentGone = false) => (
    <RailRow
      key={t.id}
      thread={t}
      developmentThreads={developmentThreads}
      developmentName={developmentName}
      developmentGone={developmentGone}
      active={t.id === active && !onProject}
      roving={t.id === rovingId}
      mark={agent[t.id] ?? null}
      marks={marks}
      sendingPrompt={sending.has(t.id)}
      unsent={unsent(t)}
      news={!!news[t.id]}
      rowRef={rowRef(t.id)}
      onSelect={() => handlers.current.select(t.id)}
      onFocus={() => setFocused(t.id)}
      onKeyDown={(e) => handlers.current.onRowKey(e, t)}
      onMenu={(at) => setMenu({ at, id: t.id })}
    />
  );

  const counts = (kind: "working" | "waiting") => Object.values(news).filter((v) => v === kind).length;
  const unsentCount = ordered.filter(unsent).length;
  const activeRecord = ordered.find((t) => t.id === active) ?? null;
  const noActive = activeRecord === null;
  const menuThread = menu ? ordered.find((t) => t.id === menu.id) : undefined;
  const refreshBlock = noActive
    ? text("rail.whyNoActiveThread")
    : inFlight.has(activeRecord.id)
      ? text("pendingDevelopment.whyRefreshing")
      : null;
  const note = launchNote(project, sets);
  // The focused project, else the only open one.
  const openProjects = projects.listed.filter((p) => p.open);
  const consoleProject = project ?? (openProjects.length === 1 ? openProjects[0] : null);
  const emptyText: Record<RailTab, string> = {
    all: text("thread.noneYet"),
    working: text("rail.tabs.noneWorking"),
    waiting: text("rail.tabs.noneWaiting"),
    notStarted: text("rail.tabs.noneNotStarted"),
  };

  if (collapsed) {
    return (
      <aside className="rail rail--collapsed" aria-label={text("rail.title")}>
        <IconButton icon="chevron" label={text("divider.showThreads")} onClick={onToggle} />
      </aside>
    );
  }

  return (
    <aside className="rail" aria-label={text("rail.title")}>
      <header className="rail-header">
        <span className="rail-title">{text("rail.title")}</span>
        <IconButton icon="collapse" size="sm" label={text("divider.hideThreads")} onClick={onToggle} />
      </header>
      {note && (
        <p className="rail-note" role="note" title={note}>
          {note}
        </p>
      )}
      <RailToolbar
        active={active}
        refreshBlock={refreshBlock}
        onRefresh={() => activeRecord && refreshFromMenu(activeRecord.id, activeRecord.name)}
        consoleRoot={consoleProject?.root ?? null}
        onConsole={openConsole}
        deleting={!!(active && marks.deleting[active])}
        onRemove={deleteAfterSaving}
      />
      <Tabs
        className="rail-tabs"
        roving
        label={text("thread.list")}
        selected={tab}
        onSelect={(id) => setTab(id as RailTab)}
        tabs={[
          { id: "all", label: text("rail.tabs.all") },
          { id: "working", label: text("rail.tabs.working"), count: counts("working") },
          { id: "waiting", label: text("rail.tabs.waiting"), count: counts("waiting") },
          { id: "notStarted", label: text("rail.tabs.notStarted"), count: unsentCount },
        ]}
      />
      <div className="rail-tree" role="grid" aria-label={text("thread.list")}>
        {shownThreads.length === 0 && <p className="rail-empty">{emptyText[tab]}</p>}
        {shownGroups.map((g) => (
          <RailGroup
            key={g.project?.id ?? "-"}
            group={g}
            windowHasProject={project !== null}
            collapsed={isCollapsed(g)}
            tab={tab}
            row={row}
            onProjectMenu={openProjectMenu}
            onDevelopmentMenu={(at, projectId, development) => setDevMenu({ at, projectId, development })}
          />
        ))}
        {threads.error && (
          <p className="rail-error" role="alert">
            {threads.error}
          </p>
        )}
      </div>
      {devMenu && (
        <ContextMenu
          at={devMenu.at}
          items={developmentMenu(devMenu.projectId, devMenu.development, !!retiringDevs[devMenu.development.id])}
          onClose={() => setDevMenu(null)}
        />
      )}
      {projectMenu && (
        <ContextMenu
          at={projectMenu.at}
          items={railProjectMenuEntries(projectMenu.projectId)}
          onClose={() => setProjectMenu(null)}
        />
      )}
      {menu && menuThread && (
        <ContextMenu
          at={menu.at}
          label={text("thread.actionsMenuOf", { name: menuThread.name })}
          items={threadMenu(menuThread, !!marks.deleting[menuThread.id])}
          onClose={() => setMenu(null)}
        />
      )}
    </aside>
  );
}
