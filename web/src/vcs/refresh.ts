// Filling the version-control state from the back end: scope, roots, status, branch information.
import { invoke } from "../ipc";
import { vcsState, type StatusRecord } from "./state";

export async function refreshVcs(): Promise<void> {
  const status = await invoke<{ entries: StatusRecord[] }>("vcs_status");
  vcsState.update((s) => ({ ...s, status: status.entries, statusLoaded: true, version: s.version + 1 }));
}
