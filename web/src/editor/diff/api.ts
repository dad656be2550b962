// The back-end calls of the change markers, the merge view and Compare Directories.
import { invoke, invokeWithChannel, subscribe, type UnlistenFn } from "../../ipc";

// The file at a revision ("HEAD", "base", "ours", "theirs"); null when it is not there.
export const gitFileAt = (root: string, path: string, rev: string) =>
  invoke<{ text: string | null }>("git_file_at", { root, path, rev });

// Replaces the set of watched roots: the page keeps the whole set.
export const gitWatch = (roots: readonly string[]) => invoke<null>("git_watch", { roots });

export function onGitStatusChanged(handler: (root: string) => void): UnlistenFn {
  return subscribe<string | { root: string }>("git_status_changed", (r) =>
    handler(typeof r.payload === "string" ? r.payload : r.payload.root),
  );
}

export const vcsConflictVersions = (path: string) =>
  invoke<{ ours: string | null; theirs: string | null }>("vcs_conflict_versions", { path });

export interface CompareRow {
  path: string;
  status: "leftOnly" | "rightOnly" | "different" | "equal";
  leftKind?: "file" | "dir" | "symlink" | null;
  rightKind?: "file" | "dir" | "symlink" | null;
}

export interface CompareProgress {
  scanned: number;
  compared: number;
  total?: number | null;
  path: string;
}

export const fsCompareDirectories = (
  threadId: string | null,
  left: string,
  right: string,
  request: number,
  onProgress: (p: CompareProgress) => void,
) =>
  invokeWithChannel<CompareRow[], CompareProgress>(
    "fs_compare_directories",
    { threadId, left, right, request },
    "onProgress",
    onProgress,
  );

export const fsCopyMerge = (
  threadId: string,
  sourceRoot: string,
  destinationRoot: string,
  path: string,
  overwrite: boolean,
) => invoke<unknown>("fs_copy_merge", { threadId, sourceRoot, destinationRoot, path, overwrite });
