// The server's list as the panel shows it: the focused project's initiatives first, the rest after,
// each group in the server's order.
import type { Resident } from "./api";

const trimmed = (path: string) => path.replace(/[\\/]+$/, "");

export function orderResidents(items: readonly Resident[], focusedRoot: string | null): Resident[] {
  if (!focusedRoot) return [...items];
  const focused = trimmed(focusedRoot);
  const mine: Resident[] = [];
  const rest: Resident[] = [];
  for (const item of items) (item.localProject && trimmed(item.localProject) === focused ? mine : rest).push(item);
  return [...mine, ...rest];
}

const PUBLISH_TITLE_MAX = 60;

// A task's text as the publish confirmation names it: its first 60 characters, then "…".
export function publishTitle(task: string): string {
  const chars = [...task];
  return chars.length > PUBLISH_TITLE_MAX ? `${chars.slice(0, PUBLISH_TITLE_MAX).join("")}…` : task;
}
