// Which threads a main window shows, and the projects its rail groups them under.
import type { ProjectInfo } from "../projects/api";
import { roleThreadIds, type ThreadRecord } from "./rail";

export function projectThreadIds(project: ProjectInfo): Set<string> {
  const ids = new Set(project.threadIds ?? []);
  for (const d of project.developments ?? []) for (const id of roleThreadIds(d)) ids.add(id);
  return ids;
}

// A window with a project shows that project's threads; one without shows every thread that no
// project open in a window claims.
export function windowThreads(
  list: readonly ThreadRecord[],
  project: ProjectInfo | null,
  claimed: readonly string[],
  createdHere: ReadonlySet<string>,
): ThreadRecord[] {
  if (project) {
    const ids = projectThreadIds(project);
    return list.filter((t) => ids.has(t.id) || createdHere.has(t.id));
  }
  const taken = new Set(claimed);
  return list.filter((t) => !taken.has(t.id) || createdHere.has(t.id));
}
