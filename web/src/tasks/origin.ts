// The task each thread's development was born from (thread id -> task id), read for the window's
// threads whenever they or the general task list change.
import { newestRead } from "../floor/newestRead";
import { logFailure } from "../floor/notifications";
import { Store } from "../state";
import { threadsState } from "../threads/store";
import { onTasksChanged, tasksOfThreads } from "./api";

export const originTasks = new Store<Record<string, number>>({});

export function startOriginTasks(): () => void {
  const originRead = newestRead();
  let ids = "";
  const load = () => {
    const stands = originRead();
    const threadIds = threadsState.get().list.map((t) => t.id);
    if (threadIds.length === 0) return originTasks.set({});
    tasksOfThreads(threadIds).then(
      (map) => stands() && originTasks.set(map && typeof map === "object" ? map : {}),
      (e: unknown) => logFailure("the tasks the threads came from could not be read", e),
    );
  };
  const onThreads = () => {
    const now = threadsState
      .get()
      .list.map((t) => t.id)
      .join("\n");
    if (now === ids) return;
    ids = now;
    load();
  };
  onThreads();
  const stops = [threadsState.subscribe(onThreads), onTasksChanged(load)];
  return () => stops.forEach((stop) => stop());
}
