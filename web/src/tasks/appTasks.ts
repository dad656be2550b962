// The application tasks panel's pure parts and its shown flag: which tasks the focused project shows,
// which have no registered project, and the search.
import { Store } from "../state";
import type { TaskRecord } from "./api";

export const appTasksShown = new Store<boolean>(false);

export function toggleAppTasks(): void {
  appTasksShown.set(!appTasksShown.get());
}

interface AppTaskGroups<T extends TaskRecord = TaskRecord> {
  mine: T[];
  noProject: T[];
}

// The focused project's tasks, and those whose project is absent or not a registered folder.
export function groupAppTasks<T extends TaskRecord>(
  tasks: readonly T[],
  focused: string | null,
  registered: readonly string[],
): AppTaskGroups<T> {
  const known = new Set(registered);
  return {
    mine: focused ? tasks.filter((t) => t.project === focused) : [],
    noProject: tasks.filter((t) => !t.project || !known.has(t.project)),
  };
}

// Title or description containing the text, case-insensitively.
export function searchTasks<T extends TaskRecord>(tasks: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...tasks];
  return tasks.filter((t) => t.text.toLowerCase().includes(q) || (t.description ?? "").toLowerCase().includes(q));
}

export function projectFileName(project: string): string {
  const parts = project.split(/[\\/]+/).filter(Boolean);
  return `${parts.length > 0 ? parts[parts.length - 1] : "tasks"}.tasks.json`;
}
