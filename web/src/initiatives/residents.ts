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
