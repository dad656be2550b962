// The rules of the network operations that need no page: which branches are protected, what a
// rejected push looks like, the pull options that exclude each other, the texts of a finished
// operation and the credential questions waiting for an answer.
import { countText, text } from "../../i18n";

interface MergeOptions {
  noFf: boolean;
  ffOnly: boolean;
  squash: boolean;
  noCommit: boolean;
  message: null;
}

export type PushTags = "all" | "currentBranch";

export type RemoteOp =
  | { op: "fetch"; background?: boolean }
  | { op: "pull"; rebase: boolean }
  | {
      op: "pullFrom";
      remote: string;
      branches: string[];
      rebase: boolean;
      options: MergeOptions | Record<string, never>;
    }
  | { op: "push"; force_with_lease: boolean; set_upstream: boolean; tags: PushTags | null }
  | {
      op: "pushBranch";
      branch: string;
      revision: string | null;
      force_with_lease: boolean;
      target: string | null;
      remote: string | null;
    }
  | { op: "updateBranch"; branch: string }
  | { op: "deleteBranch"; branch: string };

export type RemoteOpName = RemoteOp["op"];

export function opName(op: RemoteOpName): string {
  return text(`vcs.remote.name.${op}`);
}

export function opProgress(op: RemoteOpName): string {
  return text(`vcs.remote.progress.${op}`);
}

// The console's line for an operation: "git", the operation's name and the detail in parentheses.
export function consoleCommand(op: RemoteOpName, detail: string | null): string {
  return `git ${opName(op)}${detail ? ` (${detail})` : ""}`;
}

// Patterns separated by ";", "," or white space; "*" is any text, "?" one character, the rest
// literal, and a pattern matches the whole name.
function protectedPatterns(setting: string): string[] {
  return setting.split(/[;,\s]+/).filter((p) => p !== "");
}

function patternRegex(pattern: string): RegExp {
  let source = "";
  for (const ch of pattern) {
    if (ch === "*") source += "[\\s\\S]*";
    else if (ch === "?") source += "[\\s\\S]";
    else source += ch.replace(/[.+^${}()|[\]\\]/g, "\\$&");
  }
  return new RegExp(`^${source}$`);
}

export function isProtectedBranch(name: string, setting: string): boolean {
  return protectedPatterns(setting).some((p) => patternRegex(p).test(name));
}

// A non-forced push that failed because the remote holds commits the branch lacks.
export function isRejectedPush(failure: string): boolean {
  const lower = failure.toLowerCase();
  return (
    lower.includes("[rejected]") ||
    lower.includes("non-fast-forward") ||
    lower.includes("fetch first") ||
    lower.includes("updates were rejected")
  );
}

export type MergeFlag = "noFf" | "ffOnly" | "squash" | "noCommit";

export const MERGE_FLAGS: readonly MergeFlag[] = ["noFf", "ffOnly", "squash", "noCommit"];

const EXCLUDES: Record<MergeFlag, readonly MergeFlag[]> = {
  noFf: ["ffOnly", "squash"],
  ffOnly: ["noFf", "squash", "noCommit"],
  squash: ["noFf", "ffOnly"],
  noCommit: ["ffOnly"],
};

// The options that cannot be chosen beside the chosen ones; with --rebase none can.
export function disabledMergeFlags(chosen: ReadonlySet<MergeFlag>, rebase: boolean): Set<MergeFlag> {
  if (rebase) return new Set(MERGE_FLAGS);
  const out = new Set<MergeFlag>();
  for (const flag of chosen) for (const other of EXCLUDES[flag]) out.add(other);
  return out;
}

// The options sent: only the chosen ones that are not disabled, all false with --rebase.
export function mergeOptionsOf(chosen: ReadonlySet<MergeFlag>, rebase: boolean): MergeOptions {
  const disabled = disabledMergeFlags(chosen, rebase);
  const on = (f: MergeFlag) => chosen.has(f) && !disabled.has(f);
  return { noFf: on("noFf"), ffOnly: on("ffOnly"), squash: on("squash"), noCommit: on("noCommit"), message: null };
}

// What a pull changed in one repository.
export interface PullChange {
  files: number;
  commits: number;
}

export function pullSummary(changes: readonly PullChange[]): string {
  if (changes.length === 0) return text("vcs.remote.upToDate");
  const files = changes.reduce((n, c) => n + c.files, 0);
  const commits = changes.reduce((n, c) => n + c.commits, 0);
  return text("vcs.remote.updated", {
    files: countText("vcs.files", files, { n: files }),
    commits: countText("vcs.commits", commits, { n: commits }),
  });
}

// The body of a success notice: the last output line, unless it is a progress line.
export function successBody(lastLine: string | null): string | undefined {
  return lastLine && !lastLine.includes("%") ? lastLine : undefined;
}

// Names of remotes git takes: no white space, no leading "-", none of ~ ^ : ? * [ \ and no "..".
export function remoteNameError(name: string, existing: readonly string[], current: string | null): string | null {
  const trimmed = name.trim();
  if (trimmed === "") return text("vcs.remotes.nameEmpty");
  if (/\s/.test(name) || trimmed.startsWith("-") || /[~^:?*[\\]/.test(trimmed) || trimmed.includes(".."))
    return text("vcs.remotes.nameInvalid");
  if (trimmed !== current && existing.includes(trimmed)) return text("vcs.remotes.nameExists", { name: trimmed });
  return null;
}

// The default target branch of a push: the upstream's branch without its remote, else the branch.
export function upstreamParts(
  upstream: string | null,
  remotes: readonly string[],
): { remote: string; branch: string } | null {
  if (!upstream) return null;
  // The longest remote name the upstream starts with, since remote names may hold "/".
  let best: string | null = null;
  for (const r of remotes) if (upstream.startsWith(`${r}/`) && (best === null || r.length > best.length)) best = r;
  if (best !== null) return { remote: best, branch: upstream.slice(best.length + 1) };
  const slash = upstream.indexOf("/");
  return slash > 0 ? { remote: upstream.slice(0, slash), branch: upstream.slice(slash + 1) } : null;
}

export function defaultRemote(remotes: readonly string[], upstreamRemote: string | null): string | null {
  if (upstreamRemote && remotes.includes(upstreamRemote)) return upstreamRemote;
  if (remotes.includes("origin")) return "origin";
  return remotes[0] ?? null;
}

// A credential question from git, as the back end sends it.
export interface AskpassPrompt {
  id: number;
  kind: string;
  prompt: string;
  remember: boolean;
}

// Oldest first; a question already waiting is not added again.
export function enqueuePrompt(queue: readonly AskpassPrompt[], prompt: AskpassPrompt): AskpassPrompt[] {
  if (queue.some((p) => p.id === prompt.id)) return queue as AskpassPrompt[];
  return [...queue, prompt];
}

export function readPrompt(payload: unknown): AskpassPrompt | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.id !== "number" || !Number.isSafeInteger(p.id) || typeof p.prompt !== "string") return null;
  return {
    id: p.id,
    kind: typeof p.kind === "string" ? p.kind : "text",
    // Git's question is one line of a terminal; a longer one is cut rather than laid out.
    prompt: p.prompt.slice(0, 2000),
    remember: p.remember === true,
  };
}

// Silent force-push targets: names for which the force-push warning is not shown again.
export const SILENT_TARGETS_KEY = "tarnwick.vcs.silentForcePushTargets";

export function readSilentTargets(raw: string | null): string[] {
  if (!raw) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string").slice(0, 1000) : [];
  } catch {
    return [];
  }
}
