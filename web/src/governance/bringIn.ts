// Threads that belong to no project, offered to a project just created in a window that had none: from
// the welcome screen, or from a window that shows only such threads (the welcome screen is shown only
// while there is no thread at all).
import { logged } from "../floor/notifications";
import { projectsList, type ProjectInfo } from "../projects/api";
import { roleThreadIds, type ThreadRecord } from "../threads/rail";
import { threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import { openGovernanceDialog } from "./store";

// Listed by no project, neither loose nor in one of its developments; only those of `before` when given.
/** @testOnly */
export function looseThreads(
  threads: readonly ThreadRecord[],
  projects: readonly ProjectInfo[],
  before?: ReadonlySet<string>,
): ThreadRecord[] {
  const owned = new Set(
    projects.flatMap((p) => [...(p.threadIds ?? []), ...(p.developments ?? []).flatMap(roleThreadIds)]),
  );
  return threads.filter((t) => !owned.has(t.id) && (!before || before.has(t.id)));
}

// What a row of the list says: the name and the branch, or the id when there is no branch.
export function looseThreadLabel(t: ThreadRecord): string {
  return `${t.name} · ${t.branch && t.branch !== "" ? t.branch : t.id}`;
}

// What a creation made now may offer: the threads there are before the call, or null when it offers
// none. Read before the call, as the window may take the new project, and a thread the creation itself
// starts (a governed project's bootstrap) may be listed before the project names it.
export function offersLooseThreads(welcome: boolean): ReadonlySet<string> | null {
  if (!welcome && windowState.get().context.projectId !== null) return null;
  return new Set(threadsState.get().list.map((t) => t.id));
}

// After such a creation: the dialog when some of the threads there were before it belong to no
// project, else nothing more. A project list that cannot be read offers nothing.
export async function offerLooseThreads(
  project: { id: string; name: string },
  before: ReadonlySet<string>,
): Promise<boolean> {
  const projects = await projectsList().catch(logged("the projects could not be listed", null));
  if (!projects) return false;
  const threads = looseThreads(threadsState.get().list, projects, before);
  if (threads.length === 0) return false;
  openGovernanceDialog({ kind: "bringIn", project: { id: project.id, name: project.name }, threads });
  return true;
}
