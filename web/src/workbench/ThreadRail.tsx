// The thread rail: the window's threads grouped by project and development, each with its state and
// what its agent is doing, the tabs that filter them, the toolbar and each thread's menu.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { ContextMenu, IconButton, Tabs, type MenuEntry } from "../components";
import { offerToSaveThread } from "../editor/area";
import { invokeAction, type Invocation } from "../floor/actions";
import { orAbsent } from "../floor/drops";
import { showMessage } from "../floor/notifications";
import {
  railMenuEntries,
  railProjectMenuEntries,
  railProjectMenuOpened,
  useRailContributionsVersion,
} from "../floor/railMarks";
import { useShownProject } from "../frame/shown";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { projectMoveThread } from "../projects/api";
import { projectsState, reloadProjects } from "../projects/store";
import { isStopped, isUnsent, promptBlocked, sessionMarks } from "../sessions/marks";
import { promptSending } from "../sessions/PromptDelivery";
import { Store, useStore } from "../state";
import { termStartDir } from "../sessions/api";
import { refreshFromMenu } from "../governance/GovernanceDialogs";
import { governanceRootOf, openGovernanceDialog, refreshing } from "../governance/store";
import { threadCopyName } from "../threads/api";
import { createdHere, openThreadDialog, railEdit } from "../threads/dialogs";
import {
  agentMark,
  developmentGone,
  filterTree,
  inTab,
  roleThreadIds,
  nextNews,
  railTree,
  tabHolding,
  treeThreads,
  type AgentMark,
  type News,
  type RailTab,
  type ThreadRecord,
} from "../threads/rail";
import { setActiveThread, threadsState } from "../threads/store";
import { originTasks } from "../tasks/origin";
import { windowThreads } from "../threads/visible";
import { launchSetsState, openDevelopmentDialog, retiring, selectedDevelopment } from "../developments/store";
import { engineProblemText, type Development } from "../developments/api";
import { RailRow, shownState } from "./RailRow";
import { RailDevelopment, RailToolbar } from "./RailToolbar";
import "../threads/rail.css";

// The rail's Delete first offers to save the thread's unsaved editor files, and stops on Cancel.
function deleteAfterSaving(id: string): void {
  void offerToSaveThread(id).then((go) => go && openThreadDialog({ kind: "delete", id }));
}

// The threads this window shows and the marks the rail computes from them.
export function useRailModel() {
  const threads = useStore(threadsState);
  const projects = useStore(projectsState);
  const project = useShownProject();
  const created = useStore(createdHere);
  const marks = useStore(sessionMarks);
  const visible = useMemo(
    () => windowThreads(threads.list, project, projects.claimed, created, projects.listed),
    [threads.list, project, projects.claimed, created, projects.listed],
  );
  const groups = useMemo(() => railTree(project ? [project] : [], visible), [project, visible]);
  const ordered = useMemo(() => treeThreads(groups), [groups]);
  const stopped = useMemo(() => {
    const out: Record<string, true> = {};
    for (const t of visible) if (isStopped(marks, t.id)) out[t.id] = true;
    return out;
  }, [visible, marks]);
  const agent = useMemo(() => {
    const out: Record<string, AgentMark> = {};
    const flags = {
      deleting: marks.deleting,
      stopped,
      error: marks.error,
      waiting: marks.waiting,
      working: marks.working,
    };
    for (const t of visible) out[t.id] = agentMark(t.id, flags);
    return out;
  }, [visible, marks, stopped]);
  return { threads, visible, groups, ordered, agent, marks, project };
}

const railNews = { current: {} as News };

// The rail's collapsed groups: project ids, and ORPHANS for the threads of no project. A collapsed
// group keeps its title and hides its threads (the go-to-thread keys still count them).
const ORPHANS = "\u0000orphans";
const collapsedGroups = new Store<ReadonlySet<string>>(new Set());

function toggleGroup(key: string): void {
  collapsedGroups.update((s) => {
    const next = new Set(s);
    if (!next.delete(key)) next.add(key);
    return next;
  });
}

function GroupToggle({ group, name }: { group: string; name: string }) {
  const collapsed = useStore(collapsedGroups).has(group);
  return (
    <IconButton
      icon="chevron"
      size="sm"
      rotate={collapsed ? undefined : 90}
      className="rail-group-toggle"
      aria-expanded={!collapsed}
      label={text(collapsed ? "rail.expandGroup" : "rail.collapseGroup", { name })}
      onClick={() => toggleGroup(group)}
    />
  );
}

// Threads made active from outside the rail (the go-to-thread keys) count as looked at.
const lookedAt = new Set<(id: string) => void>();

export function lookAtThread(id: string): void {
  setActiveThread(id);
  for (const listener of [...lookedAt]) listener(id);
}

// Disabled, with the reason in its label, while the thread's prompt is blocked.
function sendPromptEntry(thread: ThreadRecord, deleting: boolean): MenuEntry {
  const blocked = promptBlocked(thread.id);
  return blocked
    ? { label: text("thread.sendPromptBlocked", { name: thread.name, reason: blocked }), disabled: true }
    : {
        label: text("thread.sendPrompt"),
        ariaLabel: text("thread.sendPromptOf", { name: thread.name }),
        disabled: deleting || promptSending.get().has(thread.id),
        action: () => openThreadDialog({ kind: "sendPrompt", id: thread.id }),
      };
}

// The folder each thread's consoles start in ("" when it has none), asked once per thread.
export const consoleDirs = new Store<Readonly<Record<string, string>>>({});
const consoleAsks = new Map<string, Promise<string>>();

function consoleDir(threadId: string): Promise<string> {
  let ask = consoleAsks.get(threadId);
  if (!ask) {
    ask = termStartDir(threadId).catch(orAbsent(""));
    consoleAsks.set(threadId, ask);
    void ask.then((dir) => consoleDirs.update((all) => ({ ...all, [threadId]: dir })));
  }
  return ask;
}

function openConsole(folder: string): void {
  void invokeAction("terminal.openAt", { via: "context", argument: folder } as Invocation);
}

function consoleEntry(thread: ThreadRecord, deleting: boolean): MenuEntry[] {
  const known = consoleDirs.get()[thread.id];
  if (known === undefined) void consoleDir(thread.id);
  // Chosen before the answer, it waits for it.
  if (known === "") return [];
  return [
    {
      label: text("thread.console"),
      ariaLabel: text("thread.consoleOf", { name: thread.name }),
      disabled: deleting,
      action: () => void consoleDir(thread.id).then((dir) => dir && openConsole(dir)),
    },
  ];
}

function governanceRefreshEntry(thread: ThreadRecord, deleting: boolean): MenuEntry {
  const inFlight = refreshing.get().has(thread.id);
  const reason = inFlight ? text("pendingDevelopment.whyRefreshing") : null;
  return {
    label: reason ? text("rail.governanceRefreshBlocked", { reason }) : text("thread.governanceRefresh"),
    ariaLabel: reason
      ? text("thread.governanceRefreshBlocked", { name: thread.name, reason })
      : text("thread.governanceRefreshOf", { name: thread.name }),
    disabled: deleting || inFlight,
    action: () => refreshFromMenu(thread.id, thread.name),
  };
}

export function threadMenu(
  thread: ThreadRecord,
  deleting: boolean,
  otherProjects: { id: string | null; name: string }[],
): MenuEntry[] {
  const listed = projectsState.get().listed;
  const owner = listed.find((p) => p.threadIds?.includes(thread.id)) ?? null;
  const development = thread.developmentId
    ? ((listed.flatMap((p) => p.developments ?? []).find((d) => d.id === thread.developmentId) as
        Development | undefined) ?? null)
    : null;
  const pending = (kind: "pendingDevelopment" | "pendingGovernance" | "pendingTasks"): MenuEntry => ({
    label: text(`thread.${kind}`),
    ariaLabel: text(`thread.${kind}Of`, { name: thread.name }),
    disabled: deleting,
    action: () => openThreadDialog({ kind, id: thread.id }),
  });
  const levelRoot = governanceRootOf(thread);
  return [
    sendPromptEntry(thread, deleting),
    ...railMenuEntries(thread, deleting),
    { separator: true },
    {
      label: text("thread.statement"),
      ariaLabel: text("thread.statementOf", { name: thread.name }),
      disabled: deleting,
      action: () => openThreadDialog({ kind: "statement", id: thread.id }),
    },
    ...(originTasks.get()[thread.id] !== undefined
      ? [
          {
            label: text("thread.originTask"),
            ariaLabel: text("thread.originTaskOf", { name: thread.name }),
            disabled: deleting,
            action: () => openThreadDialog({ kind: "originTask", id: thread.id, taskId: originTasks.get()[thread.id] }),
          },
        ]
      : []),
    // For every thread: the engine answers why a thread of no development has nothing to list.
    pending("pendingDevelopment"),
    ...consoleEntry(thread, deleting),
    pending("pendingGovernance"),
    pending("pendingTasks"),
    ...(development
      ? [
          {
            label: text("development.pieces.short"),
            ariaLabel: text("development.pieces.of", { name: development.name }),
            disabled: deleting,
            action: () => openDevelopmentDialog({ kind: "pieces", development }),
          },
        ]
      : []),
    ...(thread.developmentId ? [governanceRefreshEntry(thread, deleting)] : []),
    ...(otherProjects.length > 0
      ? [
          {
            label: text("thread.moveToProject"),
            disabled: deleting,
            submenu: true,
            items: otherProjects.map((p) => ({
              label: p.name,
              action: () =>
                void projectMoveThread(thread.id, p.id).then(reloadProjects, (e: unknown) => showMessage(errorText(e))),
            })),
          },
        ]
      : []),
    { separator: true },
    { label: text("thread.rename"), action: () => railEdit.set({ kind: "rename", id: thread.id, value: thread.name }) },
    {
      label: text("thread.changeLevel"),
      disabled: levelRoot === null,
      reason: levelRoot === null ? text("thread.noRootsMounted") : undefined,
      action: () => levelRoot && openGovernanceDialog({ kind: "specDepth", dir: levelRoot, threadName: thread.name }),
    },
    {
      label: text("thread.duplicate"),
      action: () =>
        void threadCopyName(thread.id).then(
          (name) => railEdit.set({ kind: "duplicate", id: thread.id, value: name }),
          (e: unknown) => showMessage(errorText(e)),
        ),
    },
    ...(owner && !thread.developmentId
      ? [
          {
            label: text("thread.wrap"),
            disabled: deleting,
            action: () => openDevelopmentDialog({ kind: "wrap", projectId: owner.id, thread }),
          },
        ]
      : []),
    { separator: true },
    {
      label: text("thread.delete"),
      danger: true,
      disabled: deleting,
      action: () => deleteAfterSaving(thread.id),
    },
  ];
}

// A development's own actions, from its title in the rail.
function developmentMenu(projectId: string, development: Development, busy: boolean): MenuEntry[] {
  const name = development.name || development.id;
  return [
    {
      label: text("development.pieces.short"),
      ariaLabel: text("development.pieces.of", { name }),
      disabled: busy,
      action: () => openDevelopmentDialog({ kind: "pieces", development }),
    },
    {
      label: text("development.proposeOf", { name }),
      disabled: busy,
      action: () => openDevelopmentDialog({ kind: "propose", projectId, development }),
    },
    { separator: true },
    {
      label: text("development.deleteOf", { name }),
      danger: true,
      disabled: busy,
      action: () => openDevelopmentDialog({ kind: "retire", projectId, development }),
    },
  ];
}

export function ThreadRail({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  const { threads, groups, ordered, agent, marks, project } = useRailModel();
  const projects = useStore(projectsState);
  const [tab, setTab] = useState<RailTab>("all");
  const [news, setNews] = useState<News>({});
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; id: string } | null>(null);
  const [devMenu, setDevMenu] = useState<{
    at: { x: number; y: number };
    projectId: string;
    development: Development;
  } | null>(null);
  const [projectMenu, setProjectMenu] = useState<{ at: { x: number; y: number }; projectId: string } | null>(null);
  const openProjectMenu = (at: { x: number; y: number }, projectId: string) => {
    railProjectMenuOpened(projectId);
    setProjectMenu({ at, projectId });
  };
  const selectedDev = useStore(selectedDevelopment);
  const inFlight = useStore(refreshing);
  const sending = useStore(promptSending);
  const sets = useStore(launchSetsState);
  useStore(consoleDirs);
  const retiringDevs = useStore(retiring);
  const [focused, setFocused] = useState<string | null>(null);
  const edit = useStore(railEdit);
  const previous = useRef<Record<string, AgentMark>>({});
  const rows = useRef(new Map<string, HTMLDivElement>());
  const active = threads.active;
  useRailContributionsVersion();

  useEffect(() => {
    setNews((n) => {
      const next = nextNews(previous.current, agent, n, active);
      railNews.current = next;
      return next;
    });
    previous.current = agent;
  }, [agent, active]);

  // Counted by the state its row shows, so the tab and the rows agree.
  const unsent = (t: ThreadRecord) => isUnsent(marks, t.id, shownState(t, marks));
  const keep = (t: ThreadRecord) => inTab(tab, agent[t.id] ?? null, unsent(t));
  const collapsedSet = useStore(collapsedGroups);
  const groupKey = (g: { project: { id: string } | null }) => g.project?.id ?? ORPHANS;
  // A title only shows where the window has a project, so only then can its group be collapsed.
  const isCollapsed = (g: { project: { id: string } | null }) =>
    (g.project !== null || project !== null) && collapsedSet.has(groupKey(g));
  const shownGroups = (tab === "all" ? groups : filterTree(groups, keep)).map((g) =>
    isCollapsed(g) ? { ...g, developments: [], threads: [] } : g,
  );
  const shownThreads = treeThreads(shownGroups);

  // The active thread that left the selected tab takes the rail to the tab that holds it.
  const activeWasIn = useRef(false);
  useEffect(() => {
    if (!active || tab === "all") {
      activeWasIn.current = false;
      return;
    }
    const record = ordered.find((t) => t.id === active);
    const notSent = isUnsent(marks, active, record && shownState(record, marks));
    const inIt = inTab(tab, agent[active] ?? null, notSent);
    if (activeWasIn.current && !inIt) {
      const to = tabHolding(agent[active] ?? null, notSent);
      if (to) setTab(to);
    }
    activeWasIn.current = inIt;
  }, [active, tab, agent, marks, ordered]);

  const seen = (id: string) =>
    setNews((n) => {
      if (!n[id]) return n;
      const next = { ...n };
      delete next[id];
      return next;
    });
  useEffect(() => {
    lookedAt.add(seen);
    return () => {
      lookedAt.delete(seen);
    };
  }, []);
  const select = (id: string) => {
    if (marks.deleting[id] || edit?.id === id) return;
    setActiveThread(id);
    seen(id);
  };

  const others = projects.listed
    .filter((p) => p.open && p.id !== project?.id)
    .map((p) => ({ id: p.id as string | null, name: p.name }));
  const moveTargets = project ? [...others, { id: null, name: text("thread.noProject") }] : others;

  const focusRow = (id: string | undefined) => {
    if (!id) return;
    setFocused(id);
    rows.current.get(id)?.focus();
  };
  const onRowKey = (e: KeyboardEvent<HTMLDivElement>, t: ThreadRecord) => {
    const i = shownThreads.findIndex((r) => r.id === t.id);
    const page = Math.max(
      1,
      Math.floor((e.currentTarget.parentElement?.clientHeight ?? 0) / (e.currentTarget.offsetHeight || 1)) - 1,
    );
    const to = (n: number) => {
      e.preventDefault();
      focusRow(shownThreads[Math.max(0, Math.min(shownThreads.length - 1, n))]?.id);
    };
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      select(t.id);
    } else if (e.key === "ArrowDown") to(i + 1);
    else if (e.key === "ArrowUp") to(i - 1);
    else if (e.key === "Home") to(0);
    else if (e.key === "End") to(shownThreads.length - 1);
    else if (e.key === "PageDown") to(i + page);
    else if (e.key === "PageUp") to(i - page);
    else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      const r = e.currentTarget.getBoundingClientRect();
      setMenu({ at: { x: r.left, y: r.bottom }, id: t.id });
    }
  };
  const rovingId =
    (focused && shownThreads.some((t) => t.id === focused) ? focused : null) ??
    (active && shownThreads.some((t) => t.id === active) ? active : null) ??
    shownThreads[0]?.id;

  // The rows are drawn again only when what they show changes (RailRow): their handlers reach this
  // draw's state through here.
  const handlers = useRef({ select, onRowKey });
  handlers.current = { select, onRowKey };
  const row = (
    t: ThreadRecord,
    developmentThreads: readonly string[] | null = null,
    developmentName = "",
    developmentGone = false,
  ): ReactNode => (
    <RailRow
      key={t.id}
      thread={t}
      developmentThreads={developmentThreads}
      developmentName={developmentName}
      developmentGone={developmentGone}
      active={t.id === active}
      roving={t.id === rovingId}
      mark={agent[t.id] ?? null}
      marks={marks}
      sendingPrompt={sending.has(t.id)}
      unsent={unsent(t)}
      news={!!news[t.id]}
      rowRef={(el) => {
        if (el) rows.current.set(t.id, el);
        else rows.current.delete(t.id);
      }}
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
  // What keeps the focused project from launching, as far as its launch sets were read.
  const launchNote = (() => {
    if (!project || sets.projectId !== project.id) return null;
    if (sets.error) return sets.error;
    if (!sets.sets) return null;
    if (sets.sets.problems.length > 0) return sets.sets.problems.map(engineProblemText).join(" · ");
    return sets.sets.governanceRoot ? null : text("rail.noGovernanceRoot");
  })();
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
      {launchNote && (
        <p className="rail-note" role="note" title={launchNote}>
          {launchNote}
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
          <div key={g.project?.id ?? "-"} role="rowgroup" className="rail-group">
            {g.project ? (
              <div
                className="rail-group-title"
                onContextMenu={(e) => {
                  e.preventDefault();
                  openProjectMenu({ x: e.clientX, y: e.clientY }, g.project!.id);
                }}
              >
                <GroupToggle group={g.project.id} name={g.project.name} />
                <span className="rail-group-name">{g.project.name}</span>
                <IconButton
                  icon="more"
                  size="sm"
                  label={text("project.actionsOf", { name: g.project.name })}
                  onClick={(e) => {
                    const r = e.currentTarget.getBoundingClientRect();
                    openProjectMenu({ x: r.left, y: r.bottom }, g.project!.id);
                  }}
                />
              </div>
            ) : (
              project && (
                <div className="rail-group-title">
                  <GroupToggle group={ORPHANS} name={text("thread.orphans")} />
                  <span className="rail-group-name">{text("thread.orphans")}</span>
                </div>
              )
            )}
            {g.developments.map((d) => {
              const development = d.development as Development;
              return (
                <RailDevelopment
                  key={development.id}
                  development={development}
                  selected={selectedDev === development.id}
                  busy={!!retiringDevs[development.id]}
                  onMenu={
                    g.project ? (at) => g.project && setDevMenu({ at, projectId: g.project.id, development }) : null
                  }
                >
                  {d.threads.length === 0 && tab === "all" && <p className="rail-empty">{text("thread.noneHere")}</p>}
                  {d.threads.map((t) => row(t, roleThreadIds(d.development), d.development.name))}
                </RailDevelopment>
              );
            })}
            {g.project && tab === "all" && !isCollapsed(g) && g.developments.length === 0 && g.threads.length === 0 && (
              <p className="rail-empty">{text("project.noThreadsYet")}</p>
            )}
            {g.threads.map((t) => row(t, null, "", developmentGone(g, t)))}
          </div>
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
          items={threadMenu(menuThread, !!marks.deleting[menuThread.id], moveTargets)}
          onClose={() => setMenu(null)}
        />
      )}
    </aside>
  );
}
