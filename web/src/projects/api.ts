// The projects area's commands and events: the listed and recent projects, and closing one.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

export interface ProjectInfo {
  id: string;
  name: string;
  root?: string;
}

function records<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export async function projectsList(): Promise<ProjectInfo[]> {
  return records<ProjectInfo>(await invoke("projects_list"));
}

export async function projectsRecent(): Promise<ProjectInfo[]> {
  return records<ProjectInfo>(await invoke("projects_recent"));
}

export function projectsClaimedThreads(): Promise<unknown> {
  return invoke("projects_claimed_threads");
}

export async function projectClose(id: string, args: { confirmLive: boolean }): Promise<void> {
  await invoke("project_close", { id, ...args });
}

export function onProjectsChanged(handler: () => void): UnlistenFn {
  return subscribe("projects_changed", () => handler());
}
