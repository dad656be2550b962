// The commands the version-control settings are read, written and tested with.
import { invoke, subscribe, type UnlistenFn } from "../../ipc";
import { globalSettingSet } from "../../settings/api";
import type { VcsSettingKey } from "./store";

interface GitVersion {
  version: string;
  path: string;
}

export interface SavedCredential {
  host: string;
  user: string;
}

// The settings as `threadId`'s window sees them: `settings` the effective values (the project layer
// over the global one), `global` the global layer alone. Their commands are the settings area's.
export { editorSettingsGet as settingsGet, globalSettingSet as settingSet } from "../../settings/api";
export const vcsSettingSet = (key: VcsSettingKey, value: unknown) => globalSettingSet(`vcs.${key}`, value);
export const onSettingsChanged = (handler: () => void): UnlistenFn =>
  subscribe("editor_settings_changed", () => handler());

export const vcsDetectedGit = () => invoke<string | null>("vcs_detected_git", {});
export const vcsGitVersion = (path: string) => invoke<GitVersion>("vcs_git_version", { path });
export const vcsCredentialsList = () => invoke<SavedCredential[]>("vcs_credentials_list", {});
export const vcsCredentialsForget = (host: string, user: string) =>
  invoke<void>("vcs_credentials_forget", { host, user });
export { vcsRoots as vcsRootsOfWindow } from "../api";
