// The commands and the event the project tree uses beside the shared file commands (../ipc/files.ts):
// the file manager's changes and its move undo, and the language servers' edits for a rename.
import { invoke, onFileDrop as ipcOnFileDrop, subscribe, type UnlistenFn } from "../ipc";

export type { ListedEntry } from "../ipc/files";

export const fsCreateDir = (threadId: string, root: string, path: string) =>
  invoke<void>("fs_create_dir", { threadId, root, path });

interface Moved {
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

export const lspWillRenameFiles = (threadId: string, root: string, from: string, to: string) =>
  invoke<unknown>("lsp_will_rename_files", { threadId, root, from, to });

export const clipboardSetFiles = (paths: string[]) => invoke<boolean>("clipboard_set_file_list", { paths });

export interface OutlineSymbol {
  name: string;
  kind: string;
  selectionRange: { start: { line: number; col: number } };
  children?: OutlineSymbol[];
}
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
