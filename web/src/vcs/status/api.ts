// The commands and events the version-control state is read by besides the shared ones: scope and
// status (the stashes are the shelf's).
import { invoke } from "../../ipc";
import type { FailedRoot, StatusRecord } from "../state";

interface StatusAnswer {
  entries: StatusRecord[];
  failed?: FailedRoot[];
}

export const vcsScopeSet = (threadId: string | null) => invoke("vcs_scope_set", { threadId });
export const vcsStatus = () => invoke<StatusAnswer>("vcs_status");
