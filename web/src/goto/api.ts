// The search commands of the editor index: the best files and symbols of a root for a few typed
// letters, and the recent files they rank first.
import { invoke } from "../ipc";

export interface FileHit {
  path: string;
  relPath: string;
  score: number;
  indices: number[];
}

export interface SymbolHit {
  name: string;
  kind: string;
  container: string | null;
  path: string;
  relPath: string;
  range: { start: { line: number; col: number }; end: { line: number; col: number } };
  score: number;
  indices: number[];
}

export type SymbolFilter = "all" | "types";

export const findFiles = (threadId: string, root: string, query: string, limit?: number) =>
  invoke<FileHit[]>("find_files", { threadId, root, query, limit: limit ?? null });
export const findSymbols = (threadId: string, root: string, query: string, filter: SymbolFilter, limit?: number) =>
  invoke<SymbolHit[]>("find_symbols", { threadId, root, query, filter, limit: limit ?? null });
export const indexStatus = (threadId: string, root: string) =>
  invoke<{ state: "ready" | "building"; files: number }>("index_status", { threadId, root });
// The root's recent files, most recent first (paths relative to the root).
export const recentFiles = (threadId: string, root: string, limit?: number) =>
  invoke<string[]>("recent_files", { threadId, root, limit: limit ?? null });
export const removeRecent = (threadId: string, root: string, path: string) =>
  invoke<void>("remove_recent", { threadId, root, path });
