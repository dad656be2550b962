// The roots a composer's thread works in.
import { projectsState } from "../projects/store";
import type { ThreadRecord, ThreadRoot } from "../threads/rail";

// A thread of a development has no roots of its own: it works in its development's.
export function rootsOf(thread: ThreadRecord): ThreadRoot[] {
  if (thread.roots && thread.roots.length > 0) return thread.roots;
  if (!thread.developmentId) return [];
  for (const p of projectsState.get().listed) {
    const d = (p.developments ?? []).find((x) => x.id === thread.developmentId);
    if (d) return Array.isArray(d.roots) ? d.roots : [];
  }
  return [];
}
