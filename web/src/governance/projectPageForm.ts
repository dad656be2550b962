// The project page's state as one value: the project as read (or gone from this window), the form
// over it, and the save under way with what it left (a failure, under the trunk field when the trunk
// was refused; a warning for externals stored as absolute paths). Every change is a pure step of
// `projectPage`.
import type { ProjectInfo } from "../projects/api";
import { absoluteExternal, formOf, type ProjectForm, type ProjectRead } from "./projectSettings";

export type ReadProject = ProjectInfo & ProjectRead;

/** @testOnly */
export interface ProjectPageState {
  project: ReadProject | null | "gone";
  readFailure: string | null;
  // The form as the project was last read, against which a save finds what changed.
  read: ProjectForm | null;
  form: ProjectForm | null;
  failure: { trunk: boolean; message: string } | null;
  warning: string | null;
  saved: boolean;
  busy: boolean;
}

/** @testOnly */
export type ProjectPageStep =
  | { type: "taken"; project: ReadProject }
  | { type: "gone" }
  | { type: "readFailed"; error: string }
  | { type: "edit"; patch: Partial<ProjectForm> }
  | { type: "saving" }
  | { type: "warned"; warning: string }
  | { type: "saved" }
  | { type: "saveFailed"; failure: { trunk: boolean; message: string } }
  | { type: "saveEnded" };

export const initialProjectPage: ProjectPageState = {
  project: null,
  readFailure: null,
  read: null,
  form: null,
  failure: null,
  warning: null,
  saved: false,
  busy: false,
};

// The form of a project read, its externals as absolute paths.
/** @testOnly */
export function formOfProject(p: ReadProject): ProjectForm {
  const root = p.root ?? "";
  return formOf(
    p,
    (p.externals ?? []).map((e) => absoluteExternal(e.path, root)),
  );
}

export function projectPage(s: ProjectPageState, step: ProjectPageStep): ProjectPageState {
  switch (step.type) {
    case "taken": {
      const f = formOfProject(step.project);
      return { ...s, project: step.project, read: f, form: f };
    }
    case "gone":
      return { ...s, project: "gone" };
    case "readFailed":
      return { ...s, readFailure: step.error };
    case "edit":
      return s.form ? { ...s, saved: false, form: { ...s.form, ...step.patch } } : s;
    case "saving":
      return { ...s, busy: true, failure: null, warning: null };
    case "warned":
      return { ...s, warning: step.warning };
    case "saved":
      return { ...s, saved: true };
    case "saveFailed":
      return { ...s, failure: step.failure };
    case "saveEnded":
      return { ...s, busy: false };
  }
}

// The externals the form adds to those read.
export const addedExternals = (read: ProjectForm, form: ProjectForm) =>
  form.externals.filter((p) => !read.externals.includes(p));
