// The chain of a thread from the Run menu: which repository it works in, and the first reason that
// blocks it; and the lease a dead run left, read off a failed start.
import { text } from "../i18n";
import { errorData, errorKind } from "../ipc";
import { exeReason, type Preferences } from "./entries";

export interface ChainRepo {
  id: string;
  name: string;
  path: string;
}

export interface ChainFacts {
  thread: { id: string; name: string } | null;
  // Null while the launch sets are unknown.
  writesGovernance: boolean | null;
  prefs: Preferences | null;
  // The thread's roots other than its governance root.
  roots: readonly { worktree: string; repository?: string }[];
  // The model's repositories, null while the model is unread.
  repositories:
    readonly { id: string; name?: string; role: string; path: string; exists: boolean; isGit: boolean }[] | null;
}

const baseName = (path: string) => path.replace(/\/+$/, "").split("/").pop() ?? path;

// The repository the chain works in: the single root that is not the governance one, else the
// single model repository that is not the governance one and exists as a git repository.
export function chainRepository(f: ChainFacts): ChainRepo | "none" | "several" {
  if (f.roots.length > 1) return "several";
  const repos = f.repositories ?? [];
  if (f.roots.length === 1) {
    const path = f.roots[0].worktree;
    const known = repos.find((r) => r.path === path);
    return known
      ? { id: known.id, name: known.name ?? known.id, path }
      : { id: baseName(path), name: baseName(path), path };
  }
  const usable = repos.filter((r) => r.role !== "governance" && r.exists && r.isGit);
  if (usable.length === 0) return "none";
  if (usable.length > 1) return "several";
  return { id: usable[0].id, name: usable[0].name ?? usable[0].id, path: usable[0].path };
}

type ChainReason =
  | "whyNoThread"
  | "whyNoModel"
  | "whyNotArchitect"
  | "whyNoExe"
  | "whyExeMissing"
  | "whyNoRepository"
  | "whyManyRepositories";

// The first reason that blocks the chain, by name: the dialog says it whole, the Run menu briefly.
function chainReason(f: ChainFacts): ChainReason | null {
  if (!f.thread) return "whyNoThread";
  if (f.writesGovernance === null) return "whyNoModel";
  if (!f.writesGovernance) return "whyNotArchitect";
  const exe = exeReason(f.prefs);
  if (exe) return exe;
  const repo = chainRepository(f);
  if (repo === "none") return "whyNoRepository";
  if (repo === "several") return "whyManyRepositories";
  return null;
}

export function chainBlock(f: ChainFacts): string | null {
  const reason = chainReason(f);
  if (reason === "whyExeMissing") return text("chain.whyExeMissing", { path: String(f.prefs?.drovikarExe ?? "") });
  return reason ? text(`chain.${reason}`) : null;
}

export interface KeptLease {
  task: string;
  path: string;
  record: string;
}

export function keptLease(e: unknown): KeptLease | null {
  if (errorKind(e) !== "chainLeaseKept") return null;
  const d = errorData(e);
  if (typeof d.task !== "string" || typeof d.path !== "string" || typeof d.record !== "string") return null;
  return { task: d.task, path: d.path, record: d.record };
}

type IdentifierClass =
  | { kind: "governance" | "governed" | "noProject" | "noModel" | "noTask" | "ambiguous" }
  | { kind: "undeclaredRepo"; repo: string };

export interface ClassModel {
  repositories: readonly { id: string; role: string }[];
  features: readonly { tasks: readonly { id: string; repository?: string | null }[] }[];
}

// The class of a task identifier by the governance model of the focused project: a task of no open
// project, or of another one, has no model to ask.
export function identifierClass(
  identifier: string,
  taskProject: string | null,
  focusedProject: string | null,
  model: ClassModel | null | undefined,
): IdentifierClass {
  if (!taskProject || taskProject !== focusedProject) return { kind: "noProject" };
  if (!model) return { kind: "noModel" };
  const tasks = identifier === "" ? [] : model.features.flatMap((f) => f.tasks).filter((t) => t.id === identifier);
  if (tasks.length === 0) return { kind: "noTask" };
  if (tasks.length > 1) return { kind: "ambiguous" };
  const repo = tasks[0].repository ?? "";
  const declared = model.repositories.find((r) => r.id === repo);
  if (!declared) return { kind: "undeclaredRepo", repo };
  return { kind: declared.role === "governance" ? "governance" : "governed" };
}

export const classTone = (c: IdentifierClass) =>
  c.kind === "governance" ? "governance" : c.kind === "governed" ? "implementation" : "unknown";

export function classText(c: IdentifierClass): string {
  return c.kind === "undeclaredRepo"
    ? text("identifierClass.undeclaredRepo", { repo: c.repo })
    : text(`identifierClass.${c.kind}`);
}

// The identifiers that are launching: those whose chain start is being asked, and those a live
// engine run carries.
export function launchingIdentifiers(
  inFlight: ReadonlySet<string>,
  runs: readonly { kind: string; exitCode?: number | null; identifier?: string }[],
): Set<string> {
  const out = new Set(inFlight);
  for (const r of runs) if (r.kind === "drovik" && r.exitCode === undefined && r.identifier) out.add(r.identifier);
  return out;
}

// The first reason that blocks the chain of one identifier, or null.
export function identifierBlock(f: {
  identifier: string;
  taskLaunching: boolean;
  launching: ReadonlySet<string>;
  realized: boolean;
  setsKnown: boolean;
}): string | null {
  if (f.taskLaunching) return text("identifierRun.whyAlreadyLaunching");
  if (f.launching.has(f.identifier)) return text("identifierRun.whyIdentifierLaunching");
  if (!f.realized) return text("identifierRun.whyNotRealized");
  if (!f.setsKnown) return text("identifierRun.whyNoModel");
  return null;
}
