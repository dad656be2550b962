// Which threads a main window shows, and the projects its rail groups them under.
import type { ProjectInfo } from "../projects/api";
import { roleThreadIds, type ThreadRecord } from "./rail";

function projectThreadIds(project: ProjectInfo): Set<string> {
  const ids = new Set(project.threadIds ?? []);
  for (const d of project.developments ?? []) for (const id of roleThreadIds(d)) ids.add(id);
  return ids;
}

// A window with a project shows that project's threads, and the threads no listed project names (a
// creation cut short before its project listed it): in a group of their own, so the user can see and
// delete them. One without a project shows every thread that no project open in a window claims.
export function windowThreads(
  list: readonly ThreadRecord[],
  project: ProjectInfo | null,
  claimed: readonly string[],
  createdHere: ReadonlySet<string>,
  listed: readonly ProjectInfo[] = [],
): ThreadRecord[] {
  if (project) {
    const ids = projectThreadIds(project);
    // Before the projects are read, no thread is known to be named by none.
    if (listed.length === 0) return list.filter((t) => ids.has(t.id) || createdHere.has(t.id));
    const named = new Set<string>();
    for (const p of [project, ...listed]) for (const id of projectThreadIds(p)) named.add(id);
    return list.filter((t) => ids.has(t.id) || createdHere.has(t.id) || !named.has(t.id));
  }
  const taken = new Set(claimed);
  return list.filter((t) => !taken.has(t.id) || createdHere.has(t.id));
}
