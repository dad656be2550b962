// The push dialog's state as one value: where the branch goes (the remote and the branch name typed,
// from the target read as it opens), the push's options and the outgoing commits shown. Every change
// is a pure step of `pushForm`; whether it is a plain push, the range its commits are read over and
// the job it runs are read off it.
import { text } from "../../i18n";
import type { BranchInfo } from "../state";
import { defaultRemote, upstreamParts, type PushTags } from "./model";
import { currentPushJob, type PushJob } from "./operations";

export interface OutgoingCommit {
  id: string;
  shortId: string;
  summary: string;
  author: string;
  timeMs: number;
}

export interface PushTarget {
  repo: string;
  info: BranchInfo;
  // The local branch pushed; null when HEAD is detached.
  branch: string | null;
  current: boolean;
  upstream: string | null;
  remotes: string[];
}

interface PushOptions {
  force: boolean;
  setUpstream: boolean;
  tagsOn: boolean;
  tags: PushTags;
}

/** @testOnly */
export interface PushFormState {
  target: PushTarget | null;
  error: string | null;
  remote: string;
  // The remote a plain push of the current branch goes to.
  firstRemote: string;
  branchName: string;
  options: PushOptions;
  commits: OutgoingCommit[] | null;
}

/** @testOnly */
export type PushStep =
  | { type: "target"; target: PushTarget }
  | { type: "failed"; error: string }
  | { type: "remote"; remote: string }
  | { type: "branchName"; name: string }
  | { type: "option"; option: "force" | "setUpstream" | "tagsOn"; on: boolean }
  | { type: "tags"; tags: PushTags }
  | { type: "commits"; commits: OutgoingCommit[] | null };

export const initialPushForm: PushFormState = {
  target: null,
  error: null,
  remote: "",
  firstRemote: "",
  branchName: "",
  options: { force: false, setUpstream: false, tagsOn: false, tags: "all" },
  commits: null,
};

export function pushForm(s: PushFormState, step: PushStep): PushFormState {
  switch (step.type) {
    case "target": {
      // The upstream's remote and branch, else the usual remote and the branch's own name.
      const t = step.target;
      const up = upstreamParts(t.upstream, t.remotes);
      const chosen = defaultRemote(t.remotes, up?.remote ?? null) ?? text("vcs.push.remoteFallback");
      return { ...s, target: t, remote: chosen, firstRemote: chosen, branchName: up?.branch ?? t.branch ?? "" };
    }
    case "failed":
      return { ...s, error: step.error };
    case "remote":
      return { ...s, remote: step.remote };
    case "branchName":
      return { ...s, branchName: step.name };
    case "option":
      return { ...s, options: { ...s.options, [step.option]: step.on } };
    case "tags":
      return { ...s, options: { ...s.options, tags: step.tags } };
    case "commits":
      return { ...s, commits: step.commits };
  }
}

// The branch pushed to, whether it is new, and whether this is a plain push of the current branch:
// another branch, a commit, another target or another remote is pushed as a branch.
export function pushShape(s: PushFormState, revision: string | null) {
  const { target } = s;
  const up = target ? upstreamParts(target.upstream, target.remotes) : null;
  const defaultName = up?.branch ?? target?.branch ?? "";
  const name = s.branchName.trim() || defaultName;
  return {
    name,
    isNew: target !== null && name !== defaultName,
    plain: target !== null && target.current && revision === null && s.remote === s.firstRemote && name === defaultName,
  };
}

// The commits shown are those from `from` (the remote branch; null when there is none) to `tip`.
export function outgoingRange(s: PushFormState, revision: string | null): { tip: string; from: string | null } | null {
  const { target } = s;
  if (!target || !target.branch) return null;
  const { name, plain } = pushShape(s, revision);
  const tip = revision ?? (target.current ? "HEAD" : target.branch);
  const from = target.upstream === null ? null : plain && target.current ? "@{u}" : `${s.remote}/${name}`;
  return { tip, from };
}

export function pushJobOf(s: PushFormState, revision: string | null): PushJob | null {
  const { target, options, remote } = s;
  if (!target || !target.branch) return null;
  const { name, plain } = pushShape(s, revision);
  if (plain)
    return currentPushJob(target.repo, target.branch, target.upstream, {
      force: options.force,
      setUpstream: options.setUpstream,
      tags: options.tagsOn ? options.tags : null,
    });
  return {
    repo: target.repo,
    op: { op: "pushBranch", branch: target.branch, revision, force_with_lease: options.force, target: name, remote },
    head: target.branch,
    to: `${remote}/${name}`,
    revision,
  };
}
