// Which stage tab each thread shows: null for the session, or the tasks, requests or conversations
// tab; and whether the requests and conversations tabs are open for it.
import { Store } from "../state";

export const TASKS_TAB = "\u0000tasks";
export const REQUESTS_TAB = "\u0000requests";
export const CONVERSATIONS_TAB = "\u0000conversations";

interface StageTabs {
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

// The open files and diffs of a thread, which the strip lists after its own tabs: the areas that
// open them say which are open, and show or close one when the strip asks.
interface StageItemTab {
  // Unique across the sources; starts with a NUL like the strip's own tabs.
  id: string;
  label: string;
  title?: string;
  closeLabel: string;
}

interface StageItemSource {
  list: (threadId: string) => StageItemTab[];
  show: (threadId: string, id: string) => void;
  close: (threadId: string, id: string) => void;
}

const sources: StageItemSource[] = [];
// Bumped whenever a source's list may have changed: the strip draws again.
export const stageItemsVersion = new Store(0);

export function registerStageItems(source: StageItemSource): () => void {
  sources.push(source);
  stageItemsVersion.update((v) => v + 1);
  return () => {
    const at = sources.indexOf(source);
    if (at >= 0) sources.splice(at, 1);
    stageItemsVersion.update((v) => v + 1);
  };
}

export function stageItemsChanged(): void {
  stageItemsVersion.update((v) => v + 1);
}

export function stageItemTabs(threadId: string): StageItemTab[] {
  return sources.flatMap((s) => s.list(threadId));
}

function sourceOf(threadId: string, id: string): StageItemSource | undefined {
  return sources.find((s) => s.list(threadId).some((t) => t.id === id));
}

// Shows a file or diff of the strip: the strip selects it and its area brings it forward.
export function showStageItem(threadId: string, id: string): void {
  selectStageTab(threadId, id);
  sourceOf(threadId, id)?.show(threadId, id);
}

export function closeStageItem(threadId: string, id: string): void {
  sourceOf(threadId, id)?.close(threadId, id);
  if (stageTabs.get().active[threadId] === id) selectStageTab(threadId, null);
}

// The thread's stage tabs in strip order: the session (null), the tasks, the open ones, then the
// open files and diffs.
function stageTabOrder(threadId: string, s: StageTabs = stageTabs.get()): (string | null)[] {
  return [
    null,
    TASKS_TAB,
    ...(s.requests[threadId] ? [REQUESTS_TAB] : []),
    ...(s.conversations[threadId] ? [CONVERSATIONS_TAB] : []),
    ...stageItemTabs(threadId).map((t) => t.id),
  ];
}

const isItem = (threadId: string, id: string | null) => id !== null && sourceOf(threadId, id) !== undefined;

// Selects the next (step 1) or previous (step -1) tab, wrapping round.
export function cycleStageTab(threadId: string, step: 1 | -1): void {
  const order = stageTabOrder(threadId);
  const at = Math.max(0, order.indexOf(stageTabs.get().active[threadId] ?? null));
  const next = order[(at + step + order.length) % order.length];
  if (next !== null && isItem(threadId, next)) showStageItem(threadId, next);
  else selectStageTab(threadId, next);
}

// The session and tasks tabs stay; the others close.
export function stageTabClosable(threadId: string): boolean {
  const active = stageTabs.get().active[threadId] ?? null;
  return active === REQUESTS_TAB || active === CONVERSATIONS_TAB || isItem(threadId, active);
}

export function closeStageTab(threadId: string): void {
  const active = stageTabs.get().active[threadId] ?? null;
  if (active === REQUESTS_TAB) closeRequests(threadId);
  else if (active === CONVERSATIONS_TAB) closeConversations(threadId);
  else if (active !== null && isItem(threadId, active)) closeStageItem(threadId, active);
}
