// The file commands every area shares: reads, listings, creation and deletion below a thread's
// roots, the files on the clipboard, a reference resolved to a file, a file below the home folder.
import { invoke } from "./invoke";

export interface ListedEntry {
  path: string;
  name: string;
  isDir: boolean;
  state?: string;
  size?: number;
  modifiedMs?: number;
  ignored?: boolean;
  symlink?: boolean;
  // What a FIFO, a socket or a device is listed as: never opened as a file.
  special?: "fifo" | "socket" | "device";
}

// At most 1 MiB of a thread's file from `offset`, in base64; `total` is the file's size.
export const fsReadRange = (threadId: string, root: string, path: string, offset: number, len: number) =>
  invoke<{ offset: number; data: string; total: number }>("fs_read_range", { threadId, root, path, offset, len });
export const fsReadDataUrl = (threadId: string, root: string, path: string) =>
  invoke<string | null>("fs_read_data_url", { threadId, root, path });
export const fsList = (threadId: string | null, root: string, path: string) =>
  invoke<ListedEntry[]>("fs_list", { root, path, ...(threadId ? { threadId } : {}) });
export const fsCreateFile = (threadId: string, root: string, path: string) =>
  invoke<void>("fs_create_file", { threadId, root, path });
// A file made from a template: `data` is the UTF-8 bytes of its text.
export const fsCreateFileBytes = (threadId: string, root: string, path: string, data: number[]) =>
  invoke<void>("fs_create_file_bytes", { threadId, root, path, data });
export const fsDelete = (threadId: string, root: string, paths: readonly string[]) =>
  invoke<{ deleted: number; versions: number }>("fs_delete", { threadId, root, paths });

export async function clipboardFiles(): Promise<string[]> {
  const paths = await invoke<string[]>("clipboard_file_list");
  return Array.isArray(paths) ? paths : [];
}

interface ResolvedReference {
  found: boolean;
  root?: string;
  path?: string;
  line?: number;
  col?: number;
}

// `from` is the file the reference stands in, or the folder it is read from (a pane's).
export const fsResolveReference = (threadId: string, from: string, value: string) =>
  invoke<ResolvedReference>("fs_resolve_reference", { threadId, from, value });

// A text file below the home folder ("~/…" or a full path); null when there is none.
export function homeFileRead(path: string): Promise<string | null> {
  return invoke("editor_home_read", { path });
}
