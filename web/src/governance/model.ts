// The governance model as the views use it: which repositories are blocked, whether a task can start a
// thread and the thread it starts, the features' status filter, the levels' choices and a branch's lane.
import type { FolderLevel, GovernanceModel, ModelFeature, ModelRepository, ModelTask, SpecLevel } from "./api";
import type { Say } from "./engine";

export function governanceRepository(model: GovernanceModel): ModelRepository | null {
  return model.repositories.find((r) => r.role === "governance") ?? null;
}

export function governedRepositories(model: GovernanceModel): ModelRepository[] {
  return model.repositories.filter((r) => r.role !== "governance");
}

// Why a governed repository cannot be used, or null.
export function blockedReason(repo: ModelRepository, say: Say): string | null {
  if (!repo.exists) return say("governance.blocked.notOnDisk");
  if (!repo.isGit) return say("governance.blocked.notAGitRepo");
  return null;
}

// Why the task cannot start a thread, or null.
export function notStartable(model: GovernanceModel, task: ModelTask, say: Say): string | null {
  const repoId = task.repository?.trim() ?? "";
  if (repoId === "") return say("governance.notStartable.noRepository");
  const repo = model.repositories.find((r) => r.id === repoId);
  if (!repo) return say("governance.notStartable.undeclaredRepo", { repo: repoId });
  const blocked = blockedReason(repo, say);
  if (blocked) return `${repo.name || repo.id}: ${blocked}`;
  if (!task.branch || task.branch.trim() === "") return say("governance.notStartable.noBranch");
  return null;
}

interface TaskThread {
  name: string;
  description: string;
  repos: { repo: string; role: "governance" | "governed" }[];
  branch: string;
}

// The thread a task starts: named after its feature and the task id's last part, on the task's branch,
// mounting the governance repository and the task's and the checked governed repositories.
export function taskThread(
  model: GovernanceModel,
  root: string,
  feature: ModelFeature,
  task: ModelTask,
  checked: readonly string[],
): TaskThread {
  const parts = task.id.split("-");
  const name = `${feature.slug || feature.id} ${parts[parts.length - 1]}`.trim();
  const summary = task.summary ?? "";
  const governancePath = governanceRepository(model)?.path ?? root;
  const repos: TaskThread["repos"] = [{ repo: governancePath, role: "governance" }];
  const wanted = [task.repository ?? "", ...checked];
  for (const id of wanted) {
    const repo = model.repositories.find((r) => r.id === id && r.role !== "governance");
    if (!repo || !repo.exists || !repo.isGit || repo.path === governancePath) continue;
    if (repos.some((r) => r.repo === repo.path)) continue;
    repos.push({ repo: repo.path, role: "governed" });
  }
  return { name, description: `${task.id} — ${summary}`.trim(), repos, branch: task.branch ?? "" };
}

// The statuses the filter offers: all features' in order of first appearance, a chosen one that no
// feature has any more listed first.
export function statusChoices(features: readonly ModelFeature[], chosen: string | null): string[] {
  const seen: string[] = [];
  for (const f of features) if (f.status && !seen.includes(f.status)) seen.push(f.status);
  return chosen !== null && !seen.includes(chosen) ? [chosen, ...seen] : seen;
}

export function filterFeatures(features: readonly ModelFeature[], chosen: string | null): ModelFeature[] {
  return chosen === null ? [...features] : features.filter((f) => f.status === chosen);
}

export interface LevelChoice {
  id: string;
  name: string;
  adds: string;
}

// The catalog's levels by rank, each with the sections it adds to the one before.
export function levelChoices(levels: readonly SpecLevel[]): LevelChoice[] {
  const sorted = [...levels].sort((a, b) => a.rank - b.rank);
  return sorted.map((level, i) => {
    if (i === 0) return { id: level.id, name: level.name, adds: level.sections.join(" · ") };
    const before = new Set(sorted[i - 1].sections);
    const added = level.sections.filter((s) => !before.has(s));
    return { id: level.id, name: level.name, adds: `+ ${added.join(" · ")}` };
  });
}

// The level a new thread starts with: the standard one, else the second, else the first.
export function preselectedLevel(choices: readonly { id: string }[]): string | null {
  return (choices.find((c) => c.id === "estandar") ?? choices[1] ?? choices[0])?.id ?? null;
}

export function levelName(id: string | null, levels: readonly SpecLevel[], say: Say): string {
  if (id === null || id === "none") return say("specLevel.fromNone");
  return levels.find((l) => l.id === id)?.name ?? say("specLevel.unknown", { id });
}

export function originText(origin: string | null, say: Say): string {
  if (origin === "branch") return say("specLevel.originBranch");
  if (origin === "lane") return say("specLevel.originLane");
  if (origin === "none" || origin === null) return say("specLevel.originNone");
  return origin;
}

// Why the folder's level cannot be changed (not governed, no engine, no specification), or null.
export function levelBlocked(folder: FolderLevel, say: Say): string | null {
  if (folder.absent?.kind === "notGoverned") return say("specLevel.notGoverned");
  if (folder.absent) return say("specLevel.engineAbsent", { reason: folder.absent.reason });
  if (folder.level === "none") return say("specLevel.noSpec");
  return null;
}

// The part of a branch before its first "/", or null.
export function laneOf(branch: string | null): string | null {
  if (!branch) return null;
  const at = branch.indexOf("/");
  return at > 0 ? branch.slice(0, at) : null;
}
