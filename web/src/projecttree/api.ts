// The commands and the event the project tree uses: the listing, the file manager's changes and its
// move undo, the language servers' edits for a rename, the clipboard's file list, and the documents
// and references of the usage search.
import { invoke, onFileDrop as ipcOnFileDrop, subscribe, type UnlistenFn } from "../ipc";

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

export const fsList = (threadId: string | null, root: string, path: string) =>
  invoke<ListedEntry[]>("fs_list", { root, path, ...(threadId ? { threadId } : {}) });
export const fsCreateFile = (threadId: string, root: string, path: string) =>
  invoke<void>("fs_create_file", { threadId, root, path });
export const fsCreateDir = (threadId: string, root: string, path: string) =>
  invoke<void>("fs_create_dir", { threadId, root, path });
// A file made from a template: `data` is the UTF-8 bytes of its text.
export const fsCreateFileBytes = (threadId: string, root: string, path: string, data: number[]) =>
  invoke<void>("fs_create_file_bytes", { threadId, root, path, data });

export interface Moved {
  root: string;
  from: string;
  path: string;
}
export const fsRename = (threadId: string, root: string, path: string, name: string) =>
  invoke<Moved>("fs_rename", { threadId, root, path, name });
export const fsMove = (threadId: string, root: string, path: string, toDir: string) =>
  invoke<Moved>("fs_move", { threadId, root, path, toDir });
export const fsUndo = (threadId: string) => invoke<Moved>("fs_undo", { threadId });
export const fsCopy = (threadId: string, from: string, root: string, to: string) =>
  invoke<void>("fs_copy", { threadId, from, root, to });
export const fsDelete = (threadId: string, root: string, paths: string[]) =>
  invoke<{ deleted: number; versions: number }>("fs_delete", { threadId, root, paths });

export const lspWillRenameFiles = (threadId: string, root: string, from: string, to: string) =>
  invoke<unknown>("lsp_will_rename_files", { threadId, root, from, to });

export async function clipboardFiles(): Promise<string[]> {
  const paths = await invoke<string[]>("clipboard_file_list");
  return Array.isArray(paths) ? paths : [];
}
export const clipboardSetFiles = (paths: string[]) => invoke<boolean>("clipboard_set_file_list", { paths });

export interface OutlineSymbol {
  name: string;
  kind: string;
  selectionRange: { start: { line: number; col: number } };
  children?: OutlineSymbol[];
}
export const docOpen = (threadId: string, root: string, path: string) =>
  invoke<{ id: number }>("doc_open", { threadId, root, path });
export const docClose = (doc: number) => invoke<void>("doc_close", { doc });
export const docOutline = (doc: number) => invoke<OutlineSymbol[]>("doc_outline", { doc });
export const lspReferences = (threadId: string, doc: number, line: number, character: number, request: number) =>
  invoke<{ locations: { uri: string }[] }>("lsp_references", {
    threadId,
    doc,
    pos: { line, character },
    includeDeclaration: false,
    projectWide: true,
    request,
  });

export interface FsChanged {
  threadId: string;
  root?: string;
  created: string[];
  modified: string[];
  removed: string[];
}
export function onFsChanged(handler: (p: FsChanged) => void): UnlistenFn {
  return subscribe<FsChanged>("fs_changed", (r) => handler(r.payload));
}

// Files dropped on the window from outside, with where they fell.
export const onFileDrop = (handler: Parameters<typeof ipcOnFileDrop>[0]) => ipcOnFileDrop(handler);
