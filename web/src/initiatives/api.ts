// The initiative commands: the coordination server's initiatives listed (from its cache when the
// server cannot be read), one read, changed and archived under its edition, copied into the general
// task list, and a task of that list published as one.
import { invoke } from "../ipc";
import type { TaskPriority, TaskRecord, TaskState } from "../tasks/api";

export type RefusalCause =
  | "notConfigured"
  | "unauthorized"
  | "forbidden"
  | "unreachable"
  | "conflict"
  | "archived"
  | "staleEdition"
  | "notFound"
  | "refused";

// An initiative as the page sees it; `description` only when read alone.
export interface Resident {
  id: string;
  title: string;
  state: string;
  priority: string | null;
  project: string | null;
  edition: number;
  updatedAt: string;
  localProject?: string;
  description?: string;
}

export interface ResidentList {
  items: Resident[] | null;
  readAt: string | null;
  stale: boolean;
  cause?: RefusalCause;
}

interface InitiativeChange {
  id: string;
  edition: number;
  title: string;
  description: string;
  state: TaskState;
  priority: TaskPriority | null;
  project: string | null;
}

interface PublishAnswer {
  outcome: "created" | "existing";
  initiative: Resident;
}

export const initiativesList = () => invoke<ResidentList>("initiatives_resident_list");
export const initiativeGet = (id: string) => invoke<Resident>("initiative_resident_get", { id });
export const initiativeUpdate = (change: InitiativeChange) => invoke<Resident>("initiative_update", { ...change });
export const initiativeArchive = (id: string, edition: number) =>
  invoke<Resident>("initiative_archive", { id, edition });
export const initiativeCopy = (id: string) => invoke<TaskRecord[]>("initiative_copy", { id });
export const initiativePublish = (taskId: number) => invoke<PublishAnswer>("initiative_publish", { taskId });
