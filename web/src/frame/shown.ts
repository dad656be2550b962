// What the frame derives from the areas' stores: the project this window shows, whether it is the
// welcome window, and the theme the View menu shows.
import { useShownProject } from "../projects/shown";
import { projectsState } from "../projects/store";
import { Store, useStore } from "../state";
import { createdHere } from "../threads/dialogs";
import { threadsState } from "../threads/store";
import { windowThreads } from "../threads/visible";
import { subscribeView } from "../view";
import { windowState } from "../windows/context";

export { useShownProject };

// A window that knows it has no project, shows no worktree folder and lists no thread: the threads
// of other projects, open in other windows or not, never keep it out.
export function useWelcome(): boolean {
  const { context } = useStore(windowState);
  const { list } = useStore(threadsState);
  const { claimed } = useStore(projectsState);
  const created = useStore(createdHere);
  return (
    context.ready &&
    context.projectId === null &&
    !context.folder &&
    windowThreads(list, null, claimed, created).length === 0
  );
}

type Theme = "light" | "dark";

const documentTheme = (): Theme =>
  typeof document !== "undefined" && document.documentElement.dataset.theme === "dark" ? "dark" : "light";

// The boot page's theme until the window's view record gives one.
export const shownTheme = new Store<Theme>(documentTheme());

export function startShownTheme(): () => void {
  shownTheme.set(documentTheme());
  return subscribeView((view) => shownTheme.set(view.theme === "dark" ? "dark" : "light"));
}
