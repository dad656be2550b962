// Running a network operation over a list of repositories: one at a time per window (the busy
// title), a sticky progress notice with Cancel, git's output in the console, failures collected per
// repository and the summary of what changed.
import { dropped, orAbsent } from "../../floor/drops";
import { logged, notifyWindow, withdrawFromWindow } from "../../floor/notifications";
import { ownerNow, type ViewOwner } from "../../floor/viewScope";
import { countText, text } from "../../i18n";
import { errorKind, errorText } from "../../ipc";
import { vcsBranchInfo, vcsBranches, vcsLog } from "../api";
import { vcsDiffRevisions } from "../diff/api";
import { cancelRequest, consoleLine, isCancelled, nextRequest } from "../operation";
import { PROGRESS_SUFFIX } from "../notices";
import { refreshVcs } from "../refresh";
import { vcsState } from "../state";
import { vcsRemote } from "./api";
import {
  consoleCommand,
  opName,
  opProgress,
  pullSummary,
  successBody,
  type PullChange,
  type RemoteOp,
  type RemoteOpName,
} from "./model";

interface RemoteTask {
  repo: string;
  op: RemoteOp;
}

interface RemoteRun {
  name: RemoteOpName;
  tasks: RemoteTask[];
  detail?: string | null;
  // The background check: no notices, no console title, no refresh of its own.
  background?: boolean;
  // Stop at the first failing repository instead of going on.
  stopAtFailure?: boolean;
  // The caller shows the failure (a rejected push); it still goes to the console.
  handlesFailure?: boolean;
}

export interface RemoteResult {
  ok: boolean;
  cancelled: boolean;
  // Refused because another remote operation runs, here or in the back end.
  busy: boolean;
  // The failure's text, kept for the rejected-push rule.
  failure: string | null;
}

// Keys of this area's notices (the Version Control group's, by the "vcs." prefix).
export const NOTICE_PREFIX = "vcs.remote.";
const PROGRESS_KEY = `vcs.remote${PROGRESS_SUFFIX}`;
// What an operation ended in, success or failure: one replaces the other on the line and in balloons.
const OUTCOME_KEY = `${NOTICE_PREFIX}outcome`;

function warnBusy(): void {
  notifyWindow({ level: "warning", title: text("vcs.remote.busy") });
}

function repoName(repo: string): string {
  const parts = repo.replace(/[\\/]+$/, "").split(/[\\/]/);
  return parts[parts.length - 1] || repo;
}

// What a push is about to send: the upstream and the commits ahead of it.
async function outgoingOf(task: RemoteTask): Promise<{ to: string | null; ahead: number }> {
  const op = task.op;
  if (op.op === "push") {
    const info = await vcsBranchInfo(task.repo);
    return { to: info.upstream, ahead: info.upstream ? info.ahead : 0 };
  }
  if (op.op === "pushBranch" && !op.target) {
    const branches = await vcsBranches(task.repo);
    const b = branches.find((x) => !x.remote && x.name === op.branch);
    return { to: b?.upstream ?? null, ahead: b?.upstream ? b.ahead : 0 };
  }
  return { to: null, ahead: 0 };
}

async function pullChange(repo: string, before: string, after: string): Promise<PullChange> {
  const [files, commits] = await Promise.all([
    vcsDiffRevisions(repo, before, after).then((f) => f.length, orAbsent(0)),
    vcsLog(repo, { branch: null, range: `${before}..${after}`, skip: 0, limit: 0 }).then((c) => c.length, orAbsent(0)),
  ]);
  return { files, commits };
}

export async function runRemote(run: RemoteRun): Promise<RemoteResult> {
  if (vcsState.get().remoteBusy !== null) {
    if (!run.background) warnBusy();
    return { ok: false, cancelled: false, busy: true, failure: null };
  }
  const title = opName(run.name);
  const detail = run.detail ?? null;
  // The outcome is about the thread it was started for, whichever is shown when it ends.
  const about = ownerNow();
  const request = nextRequest();
  vcsState.update((s) => ({ ...s, remoteBusy: title }));
  if (!run.background) {
    notifyWindow({
      key: PROGRESS_KEY,
      level: "info",
      sticky: true,
      title: text("vcs.progress", { title: opProgress(run.name) }),
      body: detail ?? undefined,
      // The notice stays until the operation ends.
      actions: [{ label: text("vcs.cancel"), run: () => void cancelRequest(request), keepsNotice: true }],
    });
    consoleLine("cmd", consoleCommand(run.name, detail));
  }
  const several = run.tasks.length > 1;
  const failures: string[] = [];
  const changes: PullChange[] = [];
  const pushed: { to: string; ahead: number }[] = [];
  let lastLine: string | null = null;
  let cancelled = false;
  let busy = false;
  const isPull = run.name === "pull" || run.name === "pullFrom";
  try {
    for (const task of run.tasks) {
      if (several) consoleLine("info", repoName(task.repo));
      let before: string | null = null;
      let outgoing: { to: string | null; ahead: number } = { to: null, ahead: 0 };
      try {
        if (isPull) {
          const info = await vcsBranchInfo(task.repo);
          if (several && run.name === "pull" && (info.head === null || info.upstream === null)) {
            consoleLine("info", text(info.head === null ? "vcs.remote.detached" : "vcs.remote.noUpstream"));
            continue;
          }
          before = info.headCommit;
        } else if (task.op.op === "push" || task.op.op === "pushBranch") {
          outgoing = await outgoingOf(task).catch(
            logged(`the outgoing commits of ${task.repo} could not be read`, { to: null, ahead: 0 }),
          );
        }
        await vcsRemote(task.repo, request, task.op, (line) => {
          if (typeof line !== "string") return;
          consoleLine("out", line);
          if (line.trim() !== "") lastLine = line;
        });
      } catch (error) {
        if (isCancelled(error)) {
          cancelled = true;
          break;
        }
        if (errorKind(error) === "vcsRemoteBusy") {
          busy = true;
          break;
        }
        const message = errorText(error);
        if (several) consoleLine("err", `${repoName(task.repo)}: ${message}`);
        failures.push(several ? `${repoName(task.repo)}: ${message}` : message);
        if (run.stopAtFailure) break;
        continue;
      }
      if (isPull && before) {
        const after =
          (await vcsBranchInfo(task.repo).catch(logged(`the branch of ${task.repo} could not be read`, null)))
            ?.headCommit ?? null;
        if (after && after !== before) changes.push(await pullChange(task.repo, before, after));
      }
      if (outgoing.to && outgoing.ahead > 0) pushed.push({ to: outgoing.to, ahead: outgoing.ahead });
    }
  } finally {
    vcsState.update((s) => ({ ...s, remoteBusy: null }));
    if (!run.background) withdrawFromWindow(PROGRESS_KEY);
  }
  let result: RemoteResult;
  if (cancelled) {
    if (!run.background) consoleLine("info", text("vcs.remote.cancelled", { name: title }));
    result = { ok: false, cancelled: true, busy: false, failure: null };
  } else if (busy) {
    if (!run.background) warnBusy();
    result = { ok: false, cancelled: false, busy: true, failure: null };
  } else if (failures.length > 0) {
    const failure = failures.join("\n");
    if (!several && !run.background) consoleLine("err", failure);
    if (!run.background && !run.handlesFailure) notifyRemoteFailure(run.name, failure, about);
    result = { ok: false, cancelled: false, busy: false, failure };
  } else {
    if (!run.background) {
      const success = isPull
        ? { title: pullSummary(changes) }
        : pushed.length === 1
          ? { title: countText("vcs.pushed", pushed[0].ahead, { n: pushed[0].ahead, to: pushed[0].to }) }
          : { title: text("vcs.remote.successful", { name: title }), body: successBody(lastLine) };
      consoleLine("info", success.title);
      notifyWindow({ level: "info", key: OUTCOME_KEY, about, ...success });
    }
    result = { ok: true, cancelled: false, busy: false, failure: null };
  }
  if (!run.background) await refreshVcs().catch(dropped("the refresh after a remote operation"));
  return result;
}

// The failure notice of an operation whose caller does not handle it itself.
export function notifyRemoteFailure(name: RemoteOpName, failure: string, about?: ViewOwner): void {
  notifyWindow({
    about,
    key: OUTCOME_KEY,
    level: "error",
    title: text("vcs.failed", { title: opName(name) }),
    body: failure,
  });
}
