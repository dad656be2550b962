// The threads area's commands and events as this window uses them: the catalog's threads and the
// events that change them.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

export interface ThreadInfo {
  id: string;
  name: string;
  branch?: string;
  sessionId?: string;
}

export async function threadsList(): Promise<ThreadInfo[]> {
  const answer = await invoke("threads_list");
  return Array.isArray(answer) ? (answer as ThreadInfo[]) : [];
}

// The catalog changed, or a thread's delete finished: the list is to be read again.
export function onThreadsChanged(handler: () => void): UnlistenFn {
  const offs = [subscribe("catalog_changed", () => handler()), subscribe("thread_delete_finished", () => handler())];
  return () => offs.forEach((off) => off());
}
