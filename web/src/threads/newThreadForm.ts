// The New Thread dialog's state as one value: the fields typed and chosen, the governance folder and
// the governed repositories its model declares, and the creation under way with its failures. Every
// change is a pure step of `newThread`; what Create needs and the repositories it sends are read off it.
import type { ProjectInfo } from "../projects/api";
import type { FailureInfo } from "./Failure";
import { threadSlug } from "./slug";

/** @testOnly */
export interface NewThreadState {
  name: string;
  // The name was typed into at least once: only then does an empty slug show its error.
  typed: boolean;
  description: string;
  profileId: string;
  projectId: string | null;
  // The user picked a project (or none): a late proposal no longer replaces it.
  projectChosen: boolean;
  folder: string | null;
  creating: boolean;
  failure: FailureInfo | null;
  level: string | null;
  governed: { paths: readonly string[]; notGovernance: boolean };
  // Created, but its level could not be declared: the dialog stays with the reason.
  levelFailure: string | null;
}

export type NewThreadStep =
  | { type: "name"; value: string }
  | { type: "description"; value: string }
  | { type: "profile"; id: string }
  | { type: "firstProfile"; id: string }
  | { type: "proposed"; projectId: string }
  | { type: "project"; projectId: string | null }
  | { type: "folder"; path: string | null }
  | { type: "level"; level: string | null }
  | { type: "governed"; paths: readonly string[]; notGovernance: boolean }
  | { type: "creating" }
  | { type: "failed"; failure: FailureInfo }
  | { type: "pickFailed"; failure: FailureInfo }
  | { type: "levelFailed"; reason: string };

const NO_GOVERNED = { paths: [], notGovernance: false };

export function initialNewThread(projectId: string | null): NewThreadState {
  return {
    name: "",
    typed: false,
    description: "",
    profileId: "",
    projectId,
    projectChosen: false,
    folder: null,
    creating: false,
    failure: null,
    level: null,
    governed: NO_GOVERNED,
    levelFailure: null,
  };
}

export function newThread(s: NewThreadState, step: NewThreadStep): NewThreadState {
  switch (step.type) {
    case "name":
      return { ...s, name: step.value, typed: true };
    case "description":
      return { ...s, description: step.value };
    case "profile":
      return { ...s, profileId: step.id };
    case "firstProfile":
      return s.profileId === "" ? { ...s, profileId: step.id } : s;
    case "proposed":
      return !s.projectChosen && s.projectId === null ? { ...s, projectId: step.projectId } : s;
    case "project":
      return { ...s, projectChosen: true, projectId: step.projectId, folder: null, governed: NO_GOVERNED };
    case "folder":
      // Another folder has a model of its own.
      return { ...s, folder: step.path, governed: NO_GOVERNED };
    case "level":
      return { ...s, level: step.level };
    case "governed":
      return { ...s, governed: { paths: step.paths, notGovernance: step.notGovernance } };
    case "creating":
      return { ...s, creating: true, failure: null };
    case "failed":
      return { ...s, failure: step.failure, creating: false };
    case "pickFailed":
      return { ...s, failure: step.failure };
    case "levelFailed":
      return { ...s, levelFailure: step.reason, creating: false };
  }
}

// The chosen project among those listed, and whether the choice still holds (none, or one open).
export function chosenProject(
  s: NewThreadState,
  listed: readonly ProjectInfo[],
): { project: ProjectInfo | null; valid: boolean } {
  const project = s.projectId === null ? null : (listed.find((p) => p.id === s.projectId) ?? null);
  return { project, valid: s.projectId === null || (project !== null && project.open === true) };
}

export function canCreate(s: NewThreadState, listed: readonly ProjectInfo[]): boolean {
  return (
    threadSlug(s.name) !== "" &&
    s.profileId !== "" &&
    s.folder !== null &&
    chosenProject(s, listed).valid &&
    !s.creating &&
    s.levelFailure === null
  );
}

// The governance folder first, then each governed repository its model declares other than itself.
export function threadRepos(s: NewThreadState & { folder: string }) {
  return [
    { repo: s.folder, role: "governance" as const },
    ...s.governed.paths.filter((p) => p !== s.folder).map((repo) => ({ repo, role: "governed" as const })),
  ];
}

// The folder the dialog ticks by itself: the project's only external, when it is on disk and inside
// the project or is the project's own folder (one outside is the user's alone to choose); null
// otherwise.
export function soleExternal(project: ProjectInfo | null): string | null {
  const all = project?.externals ?? [];
  if (!project || all.length !== 1 || neverPreselected(all[0], isProjectFolder(project, all[0].path))) return null;
  return externalFolder(project, all[0].path);
}

// A project's external folder as an absolute path: relative ones sit under the project's root, and
// the project's own folder (".") is its root.
export function externalFolder(project: ProjectInfo, path: string): string {
  if (path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path)) return path;
  const root = (project.root ?? "").replace(/\/+$/, "");
  const rest = path.replace(/^(\.[\\/])+/, "").replace(/[\\/]+$/, "");
  return rest === "" || rest === "." ? root : `${root}/${rest}`;
}

// An external that is the project's folder itself: the repository the project is (the back end counts
// it as outside, for it is not under the folder).
export function isProjectFolder(project: ProjectInfo, path: string): boolean {
  const bare = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");
  return !!project.root && bare(externalFolder(project, path)) === bare(project.root);
}

// An external the dialog never ticks by itself: one outside the project folder (a thread made there
// makes its branch in a repository the project does not hold, so only the user may choose it), and
// one not on disk. The project's own folder is no outside one.
/** @testOnly */
export function neverPreselected(x: { outside?: boolean; missing?: boolean }, projectFolder = false): boolean {
  return (x.outside === true && !projectFolder) || x.missing === true;
}
