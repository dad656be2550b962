// The run configurations' commands and the file-change event, as the page calls them.
import { invoke, subscribe, type UnlistenFn } from "../ipc";
import type { ListedRoot, RunConfig } from "./record";

export async function listRunConfigs(threadId: string): Promise<ListedRoot[]> {
  const answer = await invoke<{ roots?: ListedRoot[] }>("runconfig_configs", { threadId });
  return Array.isArray(answer?.roots) ? answer.roots : [];
}

export function saveRunConfigs(threadId: string, root: string, configs: RunConfig[], removedDetectedIds: string[]) {
  return invoke<void>("runconfig_save", { threadId, root, configs, removedDetectedIds });
}

export function saveRunTemplates(threadId: string, root: string, templates: RunConfig[]) {
  return invoke<void>("runconfig_save_templates", { threadId, root, templates });
}

export interface FsChanged {
  threadId: string;
  created?: string[];
  modified?: string[];
  removed?: string[];
}

export function onFsChanged(handler: (changed: FsChanged) => void): UnlistenFn {
  return subscribe<FsChanged>("fs_changed", (r) => handler(r.payload));
}
