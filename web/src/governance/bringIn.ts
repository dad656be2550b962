// Threads that belong to no project, offered to a project just created in a window that had none: from
// the welcome screen, or from a window that shows only such threads (the welcome screen is shown only
// while there is no thread at all).
import { logged } from "../floor/notifications";
import { projectsList, type ProjectInfo } from "../projects/api";
import { roleThreadIds, type ThreadRecord } from "../threads/rail";
import { threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import { openGovernanceDialog } from "./store";

// Listed by no project, neither loose nor in one of its developments.
export function looseThreads(threads: readonly ThreadRecord[], projects: readonly ProjectInfo[]): ThreadRecord[] {
  const owned = new Set(
    projects.flatMap((p) => [...(p.threadIds ?? []), ...(p.developments ?? []).flatMap(roleThreadIds)]),
  );
  return threads.filter((t) => !owned.has(t.id));
}

// What a row of the list says: the name and the branch, or the id when there is no branch.
export function looseThreadLabel(t: ThreadRecord): string {
  return `${t.name} · ${t.branch && t.branch !== "" ? t.branch : t.id}`;
}

// Whether a creation made now should offer them: read before the call, as the window may take the new
// project.
export function offersLooseThreads(welcome: boolean): boolean {
  return welcome || windowState.get().context.projectId === null;
}

// After such a creation: the dialog when there are threads to bring in, else nothing more. A project
// list that cannot be read offers nothing.
export async function offerLooseThreads(project: { id: string; name: string }): Promise<boolean> {
  const projects = await projectsList().catch(logged("the projects could not be listed", null));
  if (!projects) return false;
  const threads = looseThreads(threadsState.get().list, projects);
  if (threads.length === 0) return false;
  openGovernanceDialog({ kind: "bringIn", project: { id: project.id, name: project.name }, threads });
  return true;
}
