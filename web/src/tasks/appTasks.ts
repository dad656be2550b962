// The application tasks panel's pure parts and its shown flag: which tasks the focused project shows,
// which have no registered project, and the search.
import { Store } from "../state";
import type { TaskRecord } from "./api";

export const appTasksShown = new Store<boolean>(false);

export function toggleAppTasks(): void {
  appTasksShown.set(!appTasksShown.get());
}

export interface AppTaskGroups {
  mine: TaskRecord[];
  noProject: TaskRecord[];
}

// The focused project's tasks, and those whose project is absent or not a registered folder.
export function groupAppTasks(tasks: readonly TaskRecord[], focused: string | null, registered: readonly string[]): AppTaskGroups {
  const known = new Set(registered);
  return {
    mine: focused ? tasks.filter((t) => t.project === focused) : [],
    noProject: tasks.filter((t) => !t.project || !known.has(t.project)),
  };
}

// Title or description containing the text, case-insensitively.
export function searchTasks(tasks: readonly TaskRecord[], query: string): TaskRecord[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...tasks];
  return tasks.filter((t) => t.text.toLowerCase().includes(q) || (t.description ?? "").toLowerCase().includes(q));
}

export function projectFileName(project: string): string {
  const parts = project.split(/[\\/]+/).filter(Boolean);
  return `${parts.length > 0 ? parts[parts.length - 1] : "tasks"}.tasks.json`;
}
