// The recent files a search ranks first; the index's own searches are the editor's
// (../editor/navigation/api.ts).
import { invoke } from "../ipc";

export type { FileHit, SymbolHit } from "../editor/navigation/api";

// The root's recent files, most recent first (paths relative to the root).
export const recentFiles = (threadId: string, root: string, limit?: number) =>
  invoke<string[]>("recent_files", { threadId, root, limit: limit ?? null });
export const removeRecent = (threadId: string, root: string, path: string) =>
  invoke<void>("remove_recent", { threadId, root, path });
