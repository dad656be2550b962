// Which stage tab each thread shows: null for the session, or the tasks, requests or conversations
// tab; and whether the requests and conversations tabs are open for it.
import { Store } from "../state";

export const TASKS_TAB = "\u0000tasks";
export const REQUESTS_TAB = "\u0000requests";
export const CONVERSATIONS_TAB = "\u0000conversations";

export interface StageTabs {
  active: Record<string, string | null>;
  requests: Record<string, true>;
  conversations: Record<string, true>;
}

export const stageTabs = new Store<StageTabs>({ active: {}, requests: {}, conversations: {} });

export function selectStageTab(threadId: string, tab: string | null): void {
  stageTabs.update((s) => ({ ...s, active: { ...s.active, [threadId]: tab } }));
}

export function showSessionTab(threadId: string): void {
  selectStageTab(threadId, null);
}

export function openRequests(threadId: string): void {
  stageTabs.update((s) => ({
    ...s,
    active: { ...s.active, [threadId]: REQUESTS_TAB },
    requests: { ...s.requests, [threadId]: true },
  }));
}

export function closeRequests(threadId: string): void {
  stageTabs.update((s) => {
    const requests = { ...s.requests };
    delete requests[threadId];
    const active = s.active[threadId] === REQUESTS_TAB ? { ...s.active, [threadId]: null } : s.active;
    return { ...s, active, requests };
  });
}

// Opens the conversations tab; `select` also makes it the thread's shown tab.
export function openConversations(threadId: string, select: boolean): void {
  stageTabs.update((s) => ({
    ...s,
    active: select ? { ...s.active, [threadId]: CONVERSATIONS_TAB } : s.active,
    conversations: { ...s.conversations, [threadId]: true },
  }));
}

export function closeConversations(threadId: string): void {
  stageTabs.update((s) => {
    const conversations = { ...s.conversations };
    delete conversations[threadId];
    const active = s.active[threadId] === CONVERSATIONS_TAB ? { ...s.active, [threadId]: null } : s.active;
    return { ...s, active, conversations };
  });
}

// The View menu's entry toggles the tab of the active thread.
export function toggleConversations(threadId: string): void {
  if (stageTabs.get().conversations[threadId]) closeConversations(threadId);
  else openConversations(threadId, true);
}
