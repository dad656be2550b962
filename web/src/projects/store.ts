// The projects this window knows: every listed one, the recent ones and the threads other windows'
// projects claim, read at start and on every projects_changed; and closing one, one close per project
// at a time.
import { newestRead } from "../floor/newestRead";
import { logFailure, reportFailure, showFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import { Store } from "../state";
import {
  onProjectsChanged,
  projectClose,
  projectsClaimedThreads,
  projectsList,
  projectsRecent,
  type ProjectInfo,
  type RecentProject,
} from "./api";

interface ProjectsState {
  listed: ProjectInfo[];
  recent: RecentProject[];
  claimed: string[];
  // The recent list has been answered (or failed).
  recentReady: boolean;
}

export const projectsState = new Store<ProjectsState>({ listed: [], recent: [], claimed: [], recentReady: false });

// Each projects_changed reads the three lists again; an older answer coming in after a newer one
// would bring back a project or development that is gone.
const listsRead = newestRead();

export function reloadProjects(): void {
  const stands = listsRead();
  projectsList().then(
    (answer) => stands() && projectsState.update((s) => ({ ...s, listed: answer })),
    (e: unknown) => stands() && reportFailure(text("projects.listUnreadable"), e),
  );
  projectsRecent().then(
    (answer) => stands() && projectsState.update((s) => ({ ...s, recent: answer, recentReady: true })),
    (e: unknown) => {
      if (!stands()) return;
      projectsState.update((s) => ({ ...s, recentReady: true }));
      reportFailure(text("projects.recentUnreadable"), e);
    },
  );
  projectsClaimedThreads().then(
    (answer) => stands() && projectsState.update((s) => ({ ...s, claimed: answer })),
    (e: unknown) => stands() && logFailure("the threads the projects claim could not be read", e),
  );
}

export function startProjects(): () => void {
  reloadProjects();
  return onProjectsChanged(reloadProjects);
}

// The listed project with that id, if any.
export function projectById(id: string | null): ProjectInfo | null {
  return projectsState.get().listed.find((p) => p.id === id) ?? null;
}

const closing = new Set<string>();

// The live work a close was refused for, which the user may end and close.
interface LiveClose {
  id: string;
  live: string[];
  // The refusal's own text.
  message: string;
}
export const liveClose = new Store<LiveClose | null>(null);

// What a projectLive refusal names: the agents, runs and terminals still going.
export function liveWorkOf(error: unknown): string[] {
  const live = errorData(error).live;
  return Array.isArray(live) ? live.map(String) : [];
}

// A second request while the project is closing does nothing. Live work is ended only once the user
// confirmed it.
export function closeProject(id: string, confirmLive = false): void {
  if (closing.has(id)) return;
  closing.add(id);
  projectClose(id, { confirmLive })
    .catch((e: unknown) => {
      if (!confirmLive && errorKind(e) === "projectLive")
        liveClose.set({ id, live: liveWorkOf(e), message: errorText(e) });
      else showFailure(e);
    })
    .finally(() => closing.delete(id));
}
