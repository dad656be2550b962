// The commands and events the version-control state is read by besides the shared ones: scope,
// status, stashes, and the setting that decides the commit mode.
import { invoke, subscribe, type UnlistenFn } from "../../ipc";
import type { FailedRoot, StatusRecord } from "../state";

export interface StatusAnswer {
  entries: StatusRecord[];
  failed?: FailedRoot[];
}

export const vcsScopeSet = (threadId: string | null) => invoke("vcs_scope_set", { threadId });
export const vcsStatus = () => invoke<StatusAnswer>("vcs_status");
export const vcsStashes = (repo: string) => invoke<unknown[]>("vcs_stashes", { repo });
export const editorSettingsGet = () => invoke<unknown>("editor_settings_get");

export const onEditorSettingsChanged = (handler: () => void): UnlistenFn => subscribe("editor_settings_changed", handler);
