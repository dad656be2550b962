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

// The thread's stage tabs in strip order: the session (null), the tasks, then the open ones.
export function stageTabOrder(threadId: string, s: StageTabs = stageTabs.get()): (string | null)[] {
  return [
    null,
    TASKS_TAB,
    ...(s.requests[threadId] ? [REQUESTS_TAB] : []),
    ...(s.conversations[threadId] ? [CONVERSATIONS_TAB] : []),
  ];
}

// Selects the next (step 1) or previous (step -1) tab, wrapping round.
export function cycleStageTab(threadId: string, step: 1 | -1): void {
  const order = stageTabOrder(threadId);
  const at = Math.max(0, order.indexOf(stageTabs.get().active[threadId] ?? null));
  selectStageTab(threadId, order[(at + step + order.length) % order.length]);
}

// The session and tasks tabs stay; the others close.
export function stageTabClosable(threadId: string): boolean {
  const active = stageTabs.get().active[threadId] ?? null;
  return active === REQUESTS_TAB || active === CONVERSATIONS_TAB;
}

export function closeStageTab(threadId: string): void {
  const active = stageTabs.get().active[threadId] ?? null;
  if (active === REQUESTS_TAB) closeRequests(threadId);
  else if (active === CONVERSATIONS_TAB) closeConversations(threadId);
}
