// The rail's groups: a project's developments and threads under its title (its toggle and its
// menu), the threads of no project under a title of their own where the window has a project.
import type { ReactNode } from "react";
import { IconButton } from "../components";
import { text } from "../i18n";
import { Store, useStore } from "../state";
import { developmentGone, roleThreadIds, type railTree, type RailTab, type ThreadRecord } from "../threads/rail";
import { retiring, selectedDevelopment } from "../developments/store";
import type { Development } from "../developments/api";
import { RailDevelopment } from "./RailToolbar";

type Group = ReturnType<typeof railTree>[number];
type At = { x: number; y: number };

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

// Whether a group is collapsed. A title only shows where the window has a project, so only then can
// its group be collapsed.
export function useCollapsedGroups(windowHasProject: boolean): (g: Group) => boolean {
  const collapsedSet = useStore(collapsedGroups);
  return (g) => (g.project !== null || windowHasProject) && collapsedSet.has(g.project?.id ?? ORPHANS);
}

// One thread's row: `developmentThreads` and `developmentName` for a development's member,
// `developmentGone` for a thread whose development is no longer listed.
export type RowOf = (
  t: ThreadRecord,
  developmentThreads?: readonly string[] | null,
  developmentName?: string,
  developmentGone?: boolean,
) => ReactNode;

export function RailGroup({
  group: g,
  windowHasProject,
  collapsed,
  tab,
  row,
  onProjectMenu,
  onDevelopmentMenu,
}: {
  // As shown: a collapsed group comes without its developments and threads.
  group: Group;
  windowHasProject: boolean;
  collapsed: boolean;
  tab: RailTab;
  row: RowOf;
  onProjectMenu: (at: At, projectId: string) => void;
  onDevelopmentMenu: (at: At, projectId: string, development: Development) => void;
}) {
  const selectedDev = useStore(selectedDevelopment);
  const retiringDevs = useStore(retiring);
  return (
    <div role="rowgroup" className="rail-group">
      {g.project ? (
        <div
          className="rail-group-title"
          onContextMenu={(e) => {
            e.preventDefault();
            onProjectMenu({ x: e.clientX, y: e.clientY }, g.project!.id);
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
              onProjectMenu({ x: r.left, y: r.bottom }, g.project!.id);
            }}
          />
        </div>
      ) : (
        windowHasProject && (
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
            onMenu={g.project ? (at) => g.project && onDevelopmentMenu(at, g.project.id, development) : null}
          >
            {d.threads.length === 0 && tab === "all" && <p className="rail-empty">{text("thread.noneHere")}</p>}
            {d.threads.map((t) => row(t, roleThreadIds(d.development), d.development.name))}
          </RailDevelopment>
        );
      })}
      {g.project && tab === "all" && !collapsed && g.developments.length === 0 && g.threads.length === 0 && (
        <p className="rail-empty">{text("project.noThreadsYet")}</p>
      )}
      {g.threads.map((t) => row(t, null, "", developmentGone(g, t)))}
    </div>
  );
}
