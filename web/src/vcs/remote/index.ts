// Fetch, update, pull and push, the remotes manager and git's credential questions. Every network
// operation of the window runs through here, one at a time.
import { notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { vcsSettings } from "../settings/store";
import { vcsState } from "../state";
import { updateProject } from "./operations";
import { remoteDialog, type PushRequest } from "./store";
export { RemoteHost } from "./RemoteHost";
export { fetchAll, updateBranch, deleteRemoteBranch, pullFrom, pushJob, currentPushJob } from "./operations";

function currentRepo(): string | null {
  const s = vcsState.get();
  return s.repo ?? s.roots[0] ?? null;
}

function busy(): boolean {
  if (vcsState.get().remoteBusy === null) return false;
  notifyWindow({ level: "warning", title: text("vcs.remote.busy") });
  return true;
}

export function openUpdateProject(): void {
  if (vcsState.get().roots.length === 0 || busy()) return;
  if (!vcsSettings.get()["confirmation.showUpdateOptions"]) {
    void updateProject(vcsSettings.get()["git.updateMethod"] === "rebase");
    return;
  }
  remoteDialog.set({ kind: "update" });
}

export function openPullDialog(): void {
  const repo = currentRepo();
  if (repo === null || busy()) return;
  remoteDialog.set({ kind: "pull", repo });
}

// With several repositories and no branch or commit named: "Push Commits" over all of them.
export function openPushDialog(request: PushRequest = {}): void {
  if (currentRepo() === null || busy()) return;
  const several = vcsState.get().roots.length > 1;
  if (several && !request.repo && !request.branch && !request.revision) remoteDialog.set({ kind: "pushMulti" });
  else remoteDialog.set({ kind: "push", request });
}

export function openRemotesManager(): void {
  const repo = currentRepo();
  if (repo !== null) remoteDialog.set({ kind: "remotes", repo });
}
