// The commands and events the version-control state is read by: scope, roots, status, branch
// information, and the setting that decides the commit mode.
import { invoke, subscribe, type UnlistenFn } from "../../ipc";
import type { BranchInfo, FailedRoot, RootInfo, StatusRecord } from "../state";

export interface StatusAnswer {
  entries: StatusRecord[];
  failed?: FailedRoot[];
}

export const vcsScopeSet = (threadId: string | null) => invoke("vcs_scope_set", { threadId });
export const vcsRoots = () => invoke<RootInfo[]>("vcs_roots");
export const vcsStatus = () => invoke<StatusAnswer>("vcs_status");
export const vcsBranchInfo = (repo: string) => invoke<BranchInfo>("vcs_branch_info", { repo });
export const vcsBranches = (repo: string) => invoke<unknown[]>("vcs_branches", { repo });
export const vcsStashes = (repo: string) => invoke<unknown[]>("vcs_stashes", { repo });
export const editorSettingsGet = () => invoke<unknown>("editor_settings_get");

export const onVcsChanged = (handler: () => void): UnlistenFn => subscribe("vcs_changed", handler);
export const onEditorSettingsChanged = (handler: () => void): UnlistenFn => subscribe("editor_settings_changed", handler);
export const editorCancel = (request: number) => invoke("editor_cancel", { request });
