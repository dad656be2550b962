// The local history's commands.
import { invoke } from "../../ipc";

type HistoryKind = "save" | "disk" | "delete" | "label" | "edit" | "operation";

export interface HistoryVersion {
  id: string;
  // Relative to the root; empty for a label of the whole root.
  path: string;
  timestampMs: number;
  kind: HistoryKind;
  label?: string;
  size: number;
}

export const historyList = (threadId: string, root: string, path: string) =>
  invoke<HistoryVersion[]>("history_list", { threadId, root, path });

export const historyListDir = (threadId: string, root: string, path: string) =>
  invoke<{ versions: HistoryVersion[]; deleted: string[] }>("history_list_dir", { threadId, root, path });

export const historyContent = (id: string) => invoke<string>("history_content", { id });

export const historyRestore = (threadId: string, root: string, path: string, id: string) =>
  invoke<null>("history_restore", { threadId, root, path, id });

export const historyPutLabel = (threadId: string, label: string) =>
  invoke<null>("history_put_label", { threadId, label });
