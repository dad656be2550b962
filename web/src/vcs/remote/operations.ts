// The network operations as the views start them: fetch, update, pull, push with its rules, and the
// remote-branch operations of the branch views.
import { logFailure, logged, notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { vcsBranchInfo } from "../api";
import { vcsSettings } from "../settings/store";
import { vcsState } from "../state";
import {
  isProtectedBranch,
  isRejectedPush,
  readSilentTargets,
  SILENT_TARGETS_KEY,
  type PushTags,
  type RemoteOp,
} from "./model";
import { NOTICE_PREFIX, notifyRemoteFailure, runRemote, type RemoteResult } from "./runner";
import { forceQuestion } from "./store";

function repoName(repo: string): string {
  const parts = repo.replace(/[\\/]+$/, "").split(/[\\/]/);
  return parts[parts.length - 1] || repo;
}

export async function fetchAll(): Promise<void> {
  const roots = vcsState.get().roots;
  if (roots.length === 0) return;
  await runRemote({
    name: "fetch",
    tasks: roots.map((repo) => ({ repo, op: { op: "fetch" } })),
    detail: roots.length > 1 ? text("vcs.update.repositories", { n: roots.length }) : null,
  });
}

// Pull over every repository of the window ("Update Project").
export async function updateProject(rebase: boolean): Promise<RemoteResult> {
  const s = vcsState.get();
  const roots = s.roots;
  let detail: string | null = null;
  if (roots.length > 1) detail = text("vcs.update.repositories", { n: roots.length });
  else if (s.branch?.head) detail = `${s.branch.head} ← ${s.branch.upstream ?? ""}`.trimEnd();
  return runRemote({ name: "pull", tasks: roots.map((repo) => ({ repo, op: { op: "pull", rebase } })), detail });
}

export async function pullFrom(
  repo: string,
  remote: string,
  branch: string,
  rebase: boolean,
  options: Extract<RemoteOp, { op: "pullFrom" }>["options"] = {},
): Promise<void> {
  const head =
    (await vcsBranchInfo(repo).catch(logged(`the branch of ${repo} could not be read`, null)))?.head ?? "HEAD";
  await runRemote({
    name: "pullFrom",
    tasks: [{ repo, op: { op: "pullFrom", remote, branches: branch ? [branch] : [], rebase, options } }],
    detail: text("vcs.pull.detail", { head, from: branch ? `${remote}/${branch}` : remote }),
  });
}

export async function updateBranch(repo: string, branch: string): Promise<void> {
  await runRemote({ name: "updateBranch", tasks: [{ repo, op: { op: "updateBranch", branch } }], detail: branch });
}

export async function deleteRemoteBranch(repo: string, branch: string): Promise<void> {
  await runRemote({ name: "deleteBranch", tasks: [{ repo, op: { op: "deleteBranch", branch } }], detail: branch });
}

function silentTargets(): string[] {
  try {
    return readSilentTargets(globalThis.localStorage?.getItem(SILENT_TARGETS_KEY) ?? null);
  } catch {
    return [];
  }
}

function addSilentTarget(target: string): void {
  const list = silentTargets();
  if (list.includes(target)) return;
  try {
    globalThis.localStorage?.setItem(SILENT_TARGETS_KEY, JSON.stringify([...list, target]));
  } catch (error) {
    // Without storage the warning simply comes again.
    logFailure("the silenced warning could not be stored", error);
  }
}

// The protected-branch rule: a forced push to a protected target is refused before any call.
export function forceRefused(target: string): boolean {
  if (!isProtectedBranch(target, vcsSettings.get()["git.protectedBranches"])) return false;
  notifyWindow({ level: "warning", title: text("vcs.push.forceProtected", { target }) });
  return true;
}

// The protected-branch rule and the force-push warning: whether a push to `target` may go on.
export async function forcePushAllowed(target: string): Promise<boolean> {
  if (forceRefused(target)) return false;
  if (silentTargets().includes(target)) return true;
  return new Promise<boolean>((resolve) => {
    forceQuestion.set({
      target,
      answer(proceed, silent) {
        forceQuestion.set(null);
        if (proceed && silent) addSilentTarget(target);
        resolve(proceed);
      },
    });
  });
}

export interface PushJob {
  repo: string;
  op: Extract<RemoteOp, { op: "push" | "pushBranch" }>;
  head: string;
  // The remote branch, or "new remote branch".
  to: string;
  revision?: string | null;
  // Several repositories: the detail names the repository.
  showRepo?: boolean;
}

function pushDetail(job: PushJob): string {
  if (job.showRepo) return text("vcs.push.detailRepo", { repo: repoName(job.repo), head: job.head, to: job.to });
  if (job.revision) return text("vcs.push.detailUpTo", { head: job.head, revision: job.revision, to: job.to });
  return text("vcs.push.detail", { head: job.head, to: job.to });
}

// The pull of the rejected-push rule, then the same push again when it went well.
async function updateAndPush(job: PushJob): Promise<boolean> {
  const rebase = vcsSettings.get()["git.updateMethod"] === "rebase";
  const pulled = await runRemote({
    name: "pull",
    tasks: [{ repo: job.repo, op: { op: "pull", rebase } }],
    detail: text("vcs.push.updatingAfterRejected"),
  });
  if (!pulled.ok) return false;
  return pushJob(job, false);
}

// Runs one push; a rejected non-forced push is updated and pushed again automatically or on the
// notice's action, as the settings say. Answers whether the push went through.
export async function pushJob(job: PushJob, rejectedRule = true): Promise<boolean> {
  const result = await runRemote({
    name: job.op.op,
    tasks: [{ repo: job.repo, op: job.op }],
    detail: pushDetail(job),
    handlesFailure: true,
  });
  if (result.ok) return true;
  if (result.failure === null) return false;
  if (rejectedRule && !job.op.force_with_lease && isRejectedPush(result.failure)) {
    if (vcsSettings.get()["git.autoUpdateOnPushRejected"]) return updateAndPush(job);
    const rebase = vcsSettings.get()["git.updateMethod"] === "rebase";
    notifyWindow({
      key: `${NOTICE_PREFIX}rejected:${job.repo}`,
      level: "warning",
      sticky: true,
      title: text("vcs.push.rejected"),
      body: text("vcs.push.rejectedBody"),
      actions: [
        {
          label: text(rebase ? "vcs.push.rebaseAndPush" : "vcs.push.mergeAndPush"),
          run: () => void updateAndPush(job),
        },
      ],
    });
    return false;
  }
  notifyRemoteFailure(job.op.op, result.failure);
  return false;
}

// A plain push of the current branch to its upstream (or as a new tracked branch).
export function currentPushJob(
  repo: string,
  head: string,
  upstream: string | null,
  options: { force: boolean; setUpstream: boolean; tags: PushTags | null },
): PushJob {
  return {
    repo,
    op: {
      op: "push",
      force_with_lease: options.force,
      set_upstream: options.setUpstream || upstream === null,
      tags: options.tags,
    },
    head,
    to: upstream ?? text("vcs.push.newRemoteBranch"),
  };
}

// Pushes the current branch of each repository in turn, stopping at the first failure.
export async function pushRepositories(jobs: readonly PushJob[]): Promise<void> {
  for (const job of jobs) if (!(await pushJob({ ...job, showRepo: true }))) return;
}
