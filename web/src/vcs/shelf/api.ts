// The back-end calls of stashes, the shelf and patches, and the file pickers they use.
import { invoke } from "../../ipc";
import { pickFile, pickSavePath } from "../../ipc/pickers";

export interface StashRecord {
  index: number;
  message: string;
  timeMs: number;
}

interface ShelfFile {
  path: string;
  kind: string;
  oldPath?: string | null;
}

export interface ShelfEntry {
  id: string;
  name: string;
  timeMs: number;
  files: ShelfFile[];
  repo?: string | null;
  branch?: string | null;
}

export interface ApplyResult {
  applied: string[];
  conflicts: string[];
}

export interface PreviewFile {
  path: string;
  oldPath: string | null;
  kind: string;
  added: number;
  removed: number;
  binary: boolean;
  applies: boolean;
}

export type PatchSource =
  { from: "changes"; paths: string[]; reverse: boolean } | { from: "commits"; commits: string[]; reverse: boolean };

export const vcsStashList = (repo: string) => invoke<StashRecord[]>("vcs_stashes", { repo });
export const vcsStashPush = (
  repo: string,
  message: string | undefined,
  includeUntracked: boolean,
  keepIndex: boolean,
) => invoke("vcs_stash_push", { repo, ...(message ? { message } : {}), includeUntracked, keepIndex });
export const vcsStashApply = (repo: string, index: number, pop: boolean, reinstateIndex: boolean, branch?: string) =>
  invoke("vcs_stash_apply", { repo, index, pop, reinstateIndex, ...(branch ? { branch } : {}) });
export const vcsStashDrop = (repo: string, index: number) => invoke("vcs_stash_drop", { repo, index });

export const vcsShelves = () => invoke<ShelfEntry[]>("vcs_shelves");
export const vcsShelve = (name: string, paths: readonly string[]) => invoke<ShelfEntry>("vcs_shelve", { name, paths });
export const vcsUnshelve = (id: string, remove: boolean, path?: string) =>
  invoke<ApplyResult>("vcs_unshelve", { id, remove, ...(path !== undefined ? { path } : {}) });
export const vcsShelfDelete = (id: string, path?: string) =>
  invoke("vcs_shelf_delete", { id, ...(path !== undefined ? { path } : {}) });
export const vcsShelfRename = (id: string, name: string) => invoke("vcs_shelf_rename", { id, name });
export const vcsShelfPatch = (id: string, path?: string) =>
  invoke<string>("vcs_shelf_patch", { id, ...(path !== undefined ? { path } : {}) });
export const vcsShelfDiff = (id: string) => invoke<unknown[]>("vcs_shelf_diff", { id });
export const vcsShelfImport = (repo: string | null, name: string, patch: string) =>
  invoke("vcs_shelf_import", { ...(repo ? { repo } : {}), name, patch });

export const vcsCreatePatch = (repo: string | null, source: PatchSource) =>
  invoke<string>("vcs_create_patch", { repo, source });
export const vcsWritePatch = (path: string, patch: string) => invoke("vcs_write_patch", { path, patch });
export const vcsPatchPreview = (repo: string | null, patch: string) =>
  invoke<PreviewFile[]>("vcs_patch_preview", { repo, patch });
export const vcsApplyPatch = (repo: string | null, patch: string) =>
  invoke<ApplyResult>("vcs_apply_patch", { repo, patch });

// A file chosen in the native dialog with its text; null when the user cancelled.
export const pickPatchFile = (title: string) => pickFile(title, ["patch", "diff"]);
// Where to save; null when the user cancelled.
export const pickPatchSavePath = (title: string, defaultName: string) =>
  pickSavePath(title, defaultName, ["patch", "diff"]);
