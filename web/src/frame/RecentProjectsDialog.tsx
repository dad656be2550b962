// The Recent Projects popup of a window with a project: the recent list without this window's own
// project, searched like the welcome screen's, with how long ago each was opened. Choosing a row
// closes the popup and opens the project by the open policy.
import { useMemo, useState, type KeyboardEvent } from "react";
import { Alert, Dialog, Empty, SearchBox } from "../components";
import { registerAction } from "../floor/actions";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { searchProjects, shownPath } from "../projects/match";
import { ProjectTile } from "../projects/ProjectTile";
import { projectsState } from "../projects/store";
import type { RecentProject } from "../projects/api";
import { shellState } from "../shell/store";
import { useStore } from "../state";
import { windowState } from "../windows/context";
import { openDialog } from "./dialogs";
import { Highlighted } from "./Highlighted";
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
  const others = useMemo(() => recent.filter((p) => p.id !== context.projectId), [recent, context.projectId]);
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

  const open = async (project: RecentProject) => {
    setFailure(null);
    const outcome = await openProjectRoot(project.root, { welcome: false });
    if (outcome.ok || errorKind(outcome.error) === "projectLive") onClose();
    else setFailure(errorText(outcome.error));
  };

  const onKey = (e: KeyboardEvent) => {
    const last = matches.length - 1;
    const move = (to: number) => {
      e.preventDefault();
      setSelected(Math.max(0, Math.min(last, to)));
    };
    if (e.key === "ArrowDown") move(current + 1);
    else if (e.key === "ArrowUp") move(current - 1);
    else if (e.key === "PageDown") move(current + PAGE);
    else if (e.key === "PageUp") move(current - PAGE);
    else if (e.key === "Enter" && matches[current]) {
      e.preventDefault();
      void open(matches[current].item);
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
    </Dialog>
  );
}

// The popup's two actions, over a window that has a project. Answers the teardown.
export function startRecentProjects(): () => void {
  const hasProject = () => windowState.get().context.projectId !== null;
  return registerAction(
    (
      [
        ["welcome.recentProjects", "recentProjects.action"],
        ["file.openRecent", "openRecent.action"],
      ] as const
    ).map(([id, key]) => ({
      id,
      get title() {
        return text(key);
      },
      enabled: hasProject,
      run: () => openDialog("recent"),
    })),
  );
}
