// The task commands and events: the general task list, each thread's task register, the thread ids'
// tasks, and the automatic delivery of a thread's new tasks into its agent.
import { broadcast, invoke, subscribe, WindowMessage, type UnlistenFn } from "../ipc";

export type TaskState = "pending" | "planned" | "implementing" | "done";
export type TaskPriority = "low" | "medium" | "high";

export interface TaskRecord {
  id: number;
  text: string;
  description: string;
  done: boolean;
  state: TaskState;
  by: string;
  at: string;
  project?: string;
  priority?: TaskPriority;
  identifiers?: string[];
  realized?: true;
  residentId?: string;
}

// A task of the general list with the development working on it.
export interface TaskView extends TaskRecord {
  developing?: string;
}

interface ThreadDeliveryView {
  threadId: string;
  listening: boolean;
  consecutive: number;
  halted: boolean;
}

export interface DeliveryView {
  enabled: boolean;
  threads: ThreadDeliveryView[];
}

interface ImportResult {
  tasks: TaskRecord[];
  added: number;
  skipped: number;
}

interface PurgeResult {
  tasks: TaskRecord[];
  purged: number;
}

interface ExportResult {
  path: string;
  count: number;
}

interface OffBranch {
  expected: string;
  actual: string;
}

export interface PendingArtifact {
  artifact: string;
  empty: string | null;
  root: string;
  tasks: unknown[];
  offBranch: OffBranch | null;
}

// Optional members are left out when they have no value.
function present<T extends Record<string, unknown>>(args: T): Partial<T> {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined)) as Partial<T>;
}

// --- The general task list ---

export const tasksLoad = () => invoke<TaskView[]>("tasks_load");
export const taskRead = (taskId: number) => invoke<TaskRecord | null>("task_read", { taskId });
export const taskAdd = (
  text: string,
  options: { description?: string; project?: string; priority?: TaskPriority } = {},
) => invoke<TaskRecord[]>("task_add", present({ text, ...options }));
export const taskDone = (taskId: number, done: boolean) => invoke<TaskRecord[]>("task_done", { taskId, done });
export const taskDrop = (taskId: number) => invoke<TaskRecord[]>("task_drop", { taskId });
export const taskState = (taskId: number, state: TaskState) => invoke<TaskRecord[]>("task_state", { taskId, state });
export const taskEdit = (taskId: number, text: string, description: string) =>
  invoke<TaskRecord[]>("task_edit", { taskId, text, description });
// No priority clears it.
export const taskPriority = (taskId: number, priority?: TaskPriority) =>
  invoke<TaskRecord[]>("task_priority", present({ taskId, priority }));
export const taskRealized = (taskId: number, developmentId: string) =>
  invoke<TaskRecord[]>("task_realized", { taskId, developmentId });
export const tasksAdopt = (project: string) => invoke<TaskRecord[]>("tasks_adopt", { project });
export const tasksPurge = (project: string) => invoke<PurgeResult>("tasks_purge", { project });
export const tasksImport = (project: string, content: string) =>
  invoke<ImportResult>("tasks_import", { project, content });
// Null when the user closed the save dialog.
export const tasksExport = (project: string, fileName: string) =>
  invoke<ExportResult | null>("tasks_export", { project, fileName });
// Thread id to the id of the task its development realises.
export const tasksOfThreads = (threadIds: string[]) =>
  invoke<Record<string, number>>("tasks_of_threads", { threadIds });
export const threadPendingTasks = (threadId: string) => invoke<PendingArtifact[]>("thread_pending_tasks", { threadId });
export const threadPendingDevelopment = (threadId: string) =>
  invoke<PendingArtifact[]>("thread_pending_development", { threadId });
export const threadPendingGovernance = (threadId: string) =>
  invoke<PendingArtifact[]>("thread_pending_governance", { threadId });
interface TaskDoneOutcome {
  outcome: "alreadyDone" | string;
  branch?: string;
  proposal?: string;
}
export const governanceTaskDone = (threadId: string, taskId: string) =>
  invoke<TaskDoneOutcome>("governance_task_done", { threadId, taskId });

// --- A thread's task register ---

export const threadTasksLoad = (threadId: string) => invoke<TaskRecord[]>("thread_tasks_load", { threadId });
export const threadTaskAdd = (
  threadId: string,
  text: string,
  options: { description?: string; priority?: TaskPriority } = {},
) =>
  invoke<TaskRecord[]>(
    "thread_task_add",
    present({ threadId, text, description: options.description || undefined, priority: options.priority }),
  );
export const threadTaskDone = (threadId: string, taskId: number, done: boolean) =>
  invoke<TaskRecord[]>("thread_task_done", { threadId, taskId, done });
export const threadTaskDrop = (threadId: string, taskId: number) =>
  invoke<TaskRecord[]>("thread_task_drop", { threadId, taskId });
export const threadTaskState = (threadId: string, taskId: number, state: TaskState) =>
  invoke<TaskRecord[]>("thread_task_state", { threadId, taskId, state });
export const threadTaskEdit = (threadId: string, taskId: number, text: string, description: string) =>
  invoke<TaskRecord[]>("thread_task_edit", { threadId, taskId, text, description });
export const threadTaskPriority = (threadId: string, taskId: number, priority?: TaskPriority) =>
  invoke<TaskRecord[]>("thread_task_priority", present({ threadId, taskId, priority }));

// --- Automatic delivery ---

export const deliveryStateLoad = () => invoke<DeliveryView>("delivery_state_load");
export const deliveryEnable = (enabled: boolean) => invoke<DeliveryView>("delivery_enable", { enabled });
export const deliveryListen = (threadId: string, listening: boolean) =>
  invoke<DeliveryView>("delivery_listen", { threadId, listening });
// The back end announces only per-thread changes: the window that turns the global switch tells the
// others itself.
export const announceDeliverySwitch = () => broadcast(WindowMessage.deliverySwitched);
export const onDeliverySwitched = (handler: () => void): UnlistenFn =>
  subscribe(WindowMessage.deliverySwitched, () => handler());

// --- Events ---

export const onTasksChanged = (handler: () => void): UnlistenFn => subscribe<null>("tasks_changed", () => handler());
export const onThreadTasksChanged = (handler: (threadId: string) => void): UnlistenFn =>
  subscribe<{ threadId: string }>("thread_tasks_changed", (r) => handler(r.payload.threadId));
export const onGovernanceChanged = (handler: (root: string) => void): UnlistenFn =>
  subscribe<string>("governance_changed", (r) => handler(typeof r.payload === "string" ? r.payload : ""));
export const onDeliveryChanged = (handler: (threadId: string) => void): UnlistenFn =>
  subscribe<{ threadId: string }>("delivery_changed", (r) => handler(r.payload.threadId));
