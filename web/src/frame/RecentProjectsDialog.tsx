// The Recent Projects popup of a window with a project: the recent list without this window's own
// project, searched like the welcome screen's, with how long ago each was opened. Choosing a row
// closes the popup and opens the project by the open policy.
import { useMemo, useState, type KeyboardEvent } from "react";
import { Alert, ContextMenu, Dialog, Empty, SearchBox, type MenuEntry } from "../components";
import { copyText } from "../floor/notifications";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { searchProjects, shownPath } from "../projects/match";
import { ProjectTile } from "../projects/ProjectTile";
import { projectsState } from "../projects/store";
import { projectReveal, type RecentProject } from "../projects/api";
import { shellState } from "../shell/store";
import { useStore } from "../state";
import { windowState } from "../windows/context";
import { Highlighted, revealLabel } from "./Highlighted";
import { useForgetRecent } from "./forgetRecent";
import { openProjectRoot } from "./open";
import { recentTime } from "./recentTime";

const PAGE = 8;

export function RecentProjectsDialog({ onClose }: { onClose: () => void }) {
  const { recent } = useStore(projectsState);
  const { context } = useStore(windowState);
  const { home } = useStore(shellState);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; project: RecentProject } | null>(null);
  const removal = useForgetRecent<RecentProject>({ onFailure: (e) => setFailure(errorText(e)) });
  const { hidden, removing } = removal;
  const others = useMemo(
    () => recent.filter((p) => p.id !== context.projectId && !hidden.has(p.id)),
    [recent, context.projectId, hidden],
  );
  const matches = useMemo(
    () =>
      searchProjects(
        query,
        others,
        (p) => p.name,
        (p) => shownPath(p.root, home ?? null),
      ),
    [query, others, home],
  );
  const current = Math.min(selected, Math.max(0, matches.length - 1));

  const open = async (project: RecentProject, newWindow = false) => {
    setFailure(null);
    const outcome = await openProjectRoot(project.root, { newWindow, welcome: false });
    if (outcome.ok || errorKind(outcome.error) === "projectLive") onClose();
    else setFailure(errorText(outcome.error));
  };

  const rowMenu = (project: RecentProject): MenuEntry[] => [
    { label: text("welcome.row.open"), action: () => void open(project) },
    { label: text("welcome.row.openInNewWindow"), action: () => void open(project, true) },
    {
      label: revealLabel(text),
      action: () => void projectReveal(project.id).catch((e: unknown) => setFailure(errorText(e))),
    },
    { label: text("welcome.row.copyPath"), action: () => copyText(project.root) },
    { separator: true },
    { label: text("welcome.row.remove"), danger: true, action: () => removal.ask(project) },
  ];

  const onKey = (e: KeyboardEvent) => {
    if (menu || removing) return;
    const target = matches[current]?.item;
    const inSearch = e.target instanceof HTMLInputElement;
    const last = matches.length - 1;
    const move = (to: number) => {
      e.preventDefault();
      setSelected(Math.max(0, Math.min(last, to)));
    };
    if (e.key === "ArrowDown") move(current + 1);
    else if (e.key === "ArrowUp") move(current - 1);
    else if (e.key === "PageDown") move(current + PAGE);
    else if (e.key === "PageUp") move(current - PAGE);
    else if (e.key === "Home" && !inSearch) move(0);
    else if (e.key === "End" && !inSearch) move(last);
    else if (e.key === "Enter" && target) {
      e.preventDefault();
      void open(target);
    } else if (
      target &&
      ((e.key === "Delete" && (!(e.target instanceof HTMLInputElement) || e.target.selectionStart === query.length)) ||
        (e.key === "Backspace" && e.metaKey))
    ) {
      e.preventDefault();
      removal.ask(target);
    } else if (target && (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey))) {
      e.preventDefault();
      const row = (e.currentTarget as HTMLElement).querySelector('[aria-selected="true"]')?.getBoundingClientRect();
      setMenu({ at: { x: row?.left ?? 0, y: row?.bottom ?? 0 }, project: target });
    }
  };

  return (
    <Dialog title={text("recentProjects.title")} onClose={onClose} className="recent-projects">
      <div className="recent-projects-body" onKeyDown={onKey}>
        {failure && (
          <Alert tone="error" selectable>
            {failure}
          </Alert>
        )}
        {others.length === 0 ? (
          <Empty>{text("recentProjects.empty")}</Empty>
        ) : (
          <>
            <SearchBox
              autoFocus
              label={text("welcome.search")}
              value={query}
              onChange={(v) => {
                setQuery(v);
                setSelected(0);
              }}
            />
            {matches.length === 0 ? (
              <Empty>{text("welcome.noMatches")}</Empty>
            ) : (
              <ul className="recent-projects-list" role="listbox" aria-label={text("recentProjects.title")}>
                {matches.map((m, i) => (
                  <li
                    key={m.item.id}
                    role="option"
                    aria-selected={i === current}
                    className={
                      i === current ? "recent-projects-row recent-projects-row--selected" : "recent-projects-row"
                    }
                    onMouseEnter={() => setSelected(i)}
                    onClick={() => void open(m.item)}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      setSelected(i);
                      setMenu({ at: { x: e.clientX, y: e.clientY }, project: m.item });
                    }}
                  >
                    <ProjectTile name={m.item.name} />
                    <span className="recent-projects-text">
                      <span className="recent-projects-name">
                        <Highlighted value={m.item.name} at={m.name} />
                      </span>
                      <span className="recent-projects-path">
                        <Highlighted value={shownPath(m.item.root, home ?? null)} at={m.path} />
                      </span>
                    </span>
                    <span className="recent-projects-when">{recentTime(m.item.lastOpenedAt)}</span>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
      {menu && <ContextMenu at={menu.at} items={rowMenu(menu.project)} onClose={() => setMenu(null)} />}
      {removal.question}
    </Dialog>
  );
}
