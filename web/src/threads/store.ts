// The threads this window shows: the catalog's list, read at start and whenever it changes, and the
// active thread (none until the workbench picks one).
import { reportFailure } from "../frame/notifications";
import { text } from "../i18n";
import { Store } from "../state";
import { onThreadsChanged, threadsList, type ThreadInfo } from "./api";

export interface ThreadsState {
  list: ThreadInfo[];
  active: string | null;
}

export const threadsState = new Store<ThreadsState>({ list: [], active: null });

export function reloadThreads(): void {
  threadsList().then(
    (list) => threadsState.update((s) => ({ ...s, list })),
    (e: unknown) => reportFailure(text("threads.listUnreadable"), e),
  );
}

export function startThreads(): () => void {
  reloadThreads();
  return onThreadsChanged(reloadThreads);
}

export function activeThread(state: ThreadsState): ThreadInfo | null {
  return state.list.find((t) => t.id === state.active) ?? null;
}

export function sessionCount(state: ThreadsState): number {
  return state.list.filter((t) => !!t.sessionId).length;
}
