// What the development dialogs work out before they call the back end: the pieces typed one a line,
// the review rounds, the levels a launch offers, what still keeps Launch disabled, the request itself,
// the field a branch error belongs under, and what the retire dialog must confirm.
import { text } from "../i18n";
import { errorData, errorKind } from "../ipc";
import type { BranchStatus, Development, LaunchRequest, LaunchRole, RoleSet, RootDirtiness, SpecLevel } from "./api";

// One piece a line: trimmed, empty lines dropped.
export function pieceLines(box: string): string[] {
  return box
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// The review rounds above which a warning is shown; a launch above it is still allowed.
export const ROUNDS_CAP = 5;
const ROUNDS_FALLBACK = 5;

// The first role's default that is not null; without one the rounds are not offered.
export function roundsDefault(roles: readonly LaunchRole[]): number | null {
  for (const r of roles) if (typeof r.maxReviewRoundsDefault === "number") return r.maxReviewRoundsDefault;
  return null;
}

// The user's whole number, else the roles' default, else the fallback.
function roundsValue(typed: string, byDefault: number | null): number {
  const t = typed.trim();
  if (/^\d+$/.test(t)) {
    const n = Number(t);
    if (Number.isSafeInteger(n) && n <= 0xffffffff) return n;
  }
  return byDefault ?? ROUNDS_FALLBACK;
}

// What the form shows of the rounds: the field only when the roles give a default, the value sent,
// and whether the over-cap warning is up.
export function roundsField(
  roles: readonly LaunchRole[],
  typed: string,
): { offered: boolean; value: number; overCap: boolean } {
  const byDefault = roundsDefault(roles);
  const value = roundsValue(byDefault === null ? "" : typed, byDefault);
  return { offered: byDefault !== null, value, overCap: byDefault !== null && value > ROUNDS_CAP };
}

export interface LevelChoice {
  level: SpecLevel;
  // The sections it adds to the level before it ("+ " and those sections; the lowest shows all).
  adds: string;
}

export function levelChoices(levels: readonly SpecLevel[]): LevelChoice[] {
  const ordered = [...levels].sort((a, b) => a.rank - b.rank);
  return ordered.map((level, i) => {
    const sections = Array.isArray(level.sections) ? level.sections : [];
    if (i === 0) return { level, adds: sections.join(" · ") };
    const before = new Set(ordered[i - 1].sections ?? []);
    return { level, adds: `+ ${sections.filter((s) => !before.has(s)).join(" · ")}` };
  });
}

export function preselectedLevel(choices: readonly LevelChoice[]): string | null {
  const standard = choices.find((c) => c.level.id === "estandar");
  return (standard ?? choices[1] ?? choices[0])?.level.id ?? null;
}

// The candidates of "Do the task", in their order.
export const TASK_SETS = ["single", "devops", "qa"] as const;

interface Candidate {
  id: string;
  label: string;
  summary: string;
  set: RoleSet | null;
}

function setLabel(set: RoleSet): string {
  const first = set.roles[0];
  return first?.display?.trim() || first?.role?.trim() || set.name;
}

export function taskCandidates(sets: readonly RoleSet[]): Candidate[] {
  return TASK_SETS.map((id) => {
    const set = sets.find((s) => s.id === id) ?? null;
    if (!set)
      return {
        id,
        label: text("launch.roleBlocked", { role: id, reason: text("launch.roleMissing", { set: id }) }),
        summary: "",
        set: null,
      };
    return { id, label: setLabel(set), summary: set.summary, set };
  });
}

export interface GovernedChoice {
  repository: string;
  // Why it cannot be chosen, or null.
  blocked: string | null;
}

interface FormState {
  requirement: string;
  roles: readonly LaunchRole[];
  profiles: Readonly<Record<string, string>>;
  // The governed repositories to choose among (task entry with more than one), and the chosen one.
  governed: readonly GovernedChoice[];
  governedChosen: string | null;
}

// Must the user choose the implementing repository before launching?
export function needsGovernedChoice(governed: readonly GovernedChoice[]): boolean {
  return governed.length > 1;
}

export function missingItems(f: FormState): string[] {
  const out: string[] = [];
  if (f.requirement.trim() === "") out.push(text("launch.missingRequirement"));
  for (const r of f.roles)
    if (!f.profiles[r.role]) out.push(text("launch.missingProfile", { role: r.display || r.role }));
  if (needsGovernedChoice(f.governed) && !f.governedChosen) out.push(text("launch.missingGoverned"));
  return out;
}

export interface RequestInput {
  projectId: string;
  developmentId: string;
  governanceRoot: string;
  set: RoleSet;
  requirement: string;
  profiles: Readonly<Record<string, string>>;
  level: string | null;
  roundsTyped: string;
  // Task entry: the implementing repository, by the model's name for it; null when none could be
  // named, and then every repository of the plan is launched (an empty list would launch none).
  repository?: string | null;
  // Menu entry: each proposed repository with its field, when the branches were read.
  branches?: readonly { repository: string; value: string }[];
  task?: number;
}

export function launchRequest(i: RequestInput): LaunchRequest {
  const request: LaunchRequest = {
    projectId: i.projectId,
    developmentId: i.developmentId,
    governanceRoot: i.governanceRoot,
    roleSetId: i.set.id,
    requirement: i.requirement.trim(),
    roles: i.set.roles.map((r) => ({ role: r.role, agentProfileId: i.profiles[r.role] ?? "" })),
    reviewRounds: roundsField(i.set.roles, i.roundsTyped).value,
  };
  if (i.set.roles.some((r) => r.declaresSpecLevel) && i.level) request.specLevel = i.level;
  if (i.repository) request.repositories = [i.repository];
  if (i.branches) request.branches = i.branches.map((b) => ({ repository: b.repository, branch: b.value.trim() }));
  if (i.task !== undefined) request.task = i.task;
  return request;
}

// The repository under whose branch field a launch error belongs: the field whose trimmed value is the
// branch the error names (the error's own repository first when two fields hold it). Null for any other
// error, which is shown below the form.
export function branchErrorField(
  error: unknown,
  fields: readonly { repository: string; value: string }[],
): string | null {
  const kind = errorKind(error);
  if (kind !== "developmentBranchInvalid" && kind !== "developmentBranchTaken") return null;
  const data = errorData(error);
  const branch = typeof data.branch === "string" ? data.branch : null;
  if (branch === null) return null;
  const matching = fields.filter((f) => f.value.trim() === branch);
  if (matching.length === 0) return null;
  return (matching.find((f) => f.repository === data.repository) ?? matching[0]).repository;
}

// A development that has not been launched leaves at once.
export function hasRoots(d: Pick<Development, "roots">): boolean {
  return Array.isArray(d.roots) && d.roots.length > 0;
}

export interface RetireChecks {
  dirty: string[];
  unmerged: BranchStatus[];
}

// What the retire dialog warns about: the dirty roots, and the branches neither merged nor gone (one
// whose state could not be worked out counts as unmerged).
export function retireChecks(dirty: readonly RootDirtiness[], merge: readonly BranchStatus[]): RetireChecks {
  return {
    dirty: dirty.filter((d) => d.dirty).map((d) => d.root),
    unmerged: merge.filter((m) => !!m.unknown || (!m.merged && !m.gone)),
  };
}

export function retireConfirmations(c: RetireChecks): { confirmDirty: boolean; confirmUnmerged: boolean } {
  return { confirmDirty: c.dirty.length > 0, confirmUnmerged: c.unmerged.length > 0 };
}

// The roles a loose thread can take, first occurrence of each kept, across every role set.
export function wrapRoles(sets: readonly RoleSet[]): string[] {
  const seen: string[] = [];
  for (const set of sets) for (const r of set.roles) if (r.role && !seen.includes(r.role)) seen.push(r.role);
  return seen;
}
