// Which stage tab each thread shows: null for the session, or the tasks or requests tab; and whether
// the requests tab is open for it.
import { Store } from "../state";

export const TASKS_TAB = "\u0000tasks";
export const REQUESTS_TAB = "\u0000requests";

export interface StageTabs {
  active: Record<string, string | null>;
  requests: Record<string, true>;
}

export const stageTabs = new Store<StageTabs>({ active: {}, requests: {} });

export function selectStageTab(threadId: string, tab: string | null): void {
  stageTabs.update((s) => ({ ...s, active: { ...s.active, [threadId]: tab } }));
}

export function showSessionTab(threadId: string): void {
  selectStageTab(threadId, null);
}

export function openRequests(threadId: string): void {
  stageTabs.update((s) => ({ active: { ...s.active, [threadId]: REQUESTS_TAB }, requests: { ...s.requests, [threadId]: true } }));
}

export function closeRequests(threadId: string): void {
  stageTabs.update((s) => {
    const requests = { ...s.requests };
    delete requests[threadId];
    const active = s.active[threadId] === REQUESTS_TAB ? { ...s.active, [threadId]: null } : s.active;
    return { active, requests };
  });
}
