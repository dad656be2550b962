import { describe, expect, it } from "vitest";
import {
  addedExternals,
  formOfProject,
  initialProjectPage,
  projectPage,
  type ProjectPageState,
  type ProjectPageStep,
  type ReadProject,
} from "./projectPageForm";

const project = {
  id: "p1",
  name: "One",
  root: "/w/one",
  trunk: "main",
  externals: [{ path: "gov" }, { path: "/abs/other" }],
} as unknown as ReadProject;
const taken = projectPage(initialProjectPage, { type: "taken", project });

describe("the project page's state", () => {
  it("reads the project into the form, its externals absolute", () => {
    expect(taken.project).toBe(project);
    expect(taken.form).toEqual(taken.read);
    expect(taken.form).toMatchObject({ name: "One", trunk: "main", externals: ["/w/one/gov", "/abs/other"] });
    expect(
      formOfProject({ ...project, root: undefined, externals: undefined } as unknown as ReadProject).externals,
    ).toEqual([]);
  });

  it.each<[string, Partial<ProjectPageState>, ProjectPageStep, Partial<ProjectPageState>]>([
    ["the project gone", {}, { type: "gone" }, { project: "gone" }],
    ["the list unreadable", {}, { type: "readFailed", error: "no" }, { readFailure: "no" }],
    ["a field edited after a save", { saved: true }, { type: "edit", patch: { name: "Uno" } }, { saved: false }],
    [
      "a save clears its last outcome",
      { failure: { trunk: true, message: "x" }, warning: "w" },
      { type: "saving" },
      { busy: true, failure: null, warning: null },
    ],
    ["a warning", {}, { type: "warned", warning: "absolute" }, { warning: "absolute" }],
    ["a save done", { busy: true }, { type: "saved" }, { saved: true, busy: true }],
    [
      "a save refused",
      { busy: true },
      { type: "saveFailed", failure: { trunk: true, message: "bad trunk" } },
      { failure: { trunk: true, message: "bad trunk" } },
    ],
    ["a save over", { busy: true }, { type: "saveEnded" }, { busy: false }],
  ])("%s", (_, before, step, after) => {
    expect(projectPage({ ...taken, ...before }, step)).toMatchObject(after);
  });

  it("edits the form and keeps what was read", () => {
    const edited = projectPage(taken, { type: "edit", patch: { name: "Uno", externals: ["/w/one/gov", "/new"] } });
    expect(edited.form).toMatchObject({ name: "Uno", trunk: "main" });
    expect(edited.read?.name).toBe("One");
    expect(addedExternals(edited.read!, edited.form!)).toEqual(["/new"]);
    expect(projectPage(initialProjectPage, { type: "edit", patch: { name: "x" } })).toBe(initialProjectPage);
  });
});
