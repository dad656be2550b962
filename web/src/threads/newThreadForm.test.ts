import { describe, expect, it } from "vitest";
import type { ProjectInfo } from "../projects/api";
import {
  canCreate,
  chosenProject,
  externalFolder,
  initialNewThread,
  neverPreselected,
  newThread,
  soleExternal,
  threadRepos,
  type NewThreadState,
  type NewThreadStep,
} from "./newThreadForm";

const open = { id: "p1", name: "One", root: "/w/one/", open: true } as ProjectInfo;
const closed = { id: "p2", name: "Two", root: "/w/two", open: false } as ProjectInfo;
const listed = [open, closed];
const governed = { paths: ["/g/a"], notGovernance: false };
const filled: NewThreadState = { ...initialNewThread(null), name: "My thread", profileId: "agent", folder: "/gov" };

describe("the New Thread state", () => {
  it.each<[string, Partial<NewThreadState>, NewThreadStep, Partial<NewThreadState>]>([
    ["a name typed", {}, { type: "name", value: "x" }, { name: "x", typed: true }],
    ["a profile chosen", {}, { type: "profile", id: "b" }, { profileId: "b" }],
    ["the first profile when none is chosen", { profileId: "" }, { type: "firstProfile", id: "f" }, { profileId: "f" }],
    ["the first profile does not replace a choice", {}, { type: "firstProfile", id: "f" }, { profileId: "agent" }],
    ["a late proposal taken", { projectId: null }, { type: "proposed", projectId: "p1" }, { projectId: "p1" }],
    [
      "a late proposal after the user chose none",
      { projectId: null, projectChosen: true },
      { type: "proposed", projectId: "p1" },
      { projectId: null },
    ],
    [
      "a project chosen drops the folder and its model",
      { governed },
      { type: "project", projectId: "p1" },
      { projectId: "p1", projectChosen: true, folder: null, governed: { paths: [], notGovernance: false } },
    ],
    [
      "another folder drops the last model",
      { governed },
      { type: "folder", path: "/other" },
      { folder: "/other", governed: { paths: [], notGovernance: false } },
    ],
    ["the model's repositories", {}, { type: "governed", ...governed }, { governed }],
    ["a level chosen", {}, { type: "level", level: "full" }, { level: "full" }],
    [
      "creating clears the last failure",
      { failure: { message: "x", paths: [] } },
      { type: "creating" },
      { creating: true, failure: null },
    ],
    [
      "a creation failed",
      { creating: true },
      { type: "failed", failure: { message: "no", paths: ["/left"] } },
      { creating: false, failure: { message: "no", paths: ["/left"] } },
    ],
    [
      "a folder picker failed while creating",
      { creating: true },
      { type: "pickFailed", failure: { message: "no", paths: [] } },
      { creating: true, failure: { message: "no", paths: [] } },
    ],
    [
      "created but the level refused",
      { creating: true },
      { type: "levelFailed", reason: "r" },
      { creating: false, levelFailure: "r" },
    ],
  ])("%s", (_, before, step, after) => {
    expect(newThread({ ...filled, ...before }, step)).toMatchObject(after);
  });

  it.each<[string, Partial<NewThreadState>, boolean]>([
    ["everything filled", {}, true],
    ["an open project", { projectId: "p1" }, true],
    ["a name with no letter or digit", { name: "--" }, false],
    ["no profile", { profileId: "" }, false],
    ["no folder", { folder: null }, false],
    ["a closed project", { projectId: "p2" }, false],
    ["a project no longer listed", { projectId: "gone" }, false],
    ["while creating", { creating: true }, false],
    ["after the level was refused", { levelFailure: "r" }, false],
  ])("Create with %s: %s", (_, over, can) => {
    expect(canCreate({ ...filled, ...over }, listed)).toBe(can);
  });

  it.each<[string | null, ProjectInfo | null, boolean]>([
    [null, null, true],
    ["p1", open, true],
    ["p2", closed, false],
    ["gone", null, false],
  ])("project %j is %j, valid %s", (projectId, project, valid) => {
    expect(chosenProject({ ...filled, projectId }, listed)).toEqual({ project, valid });
  });

  it("sends the governance folder first and each other governed repository once", () => {
    expect(
      threadRepos({ ...filled, folder: "/gov", governed: { paths: ["/gov", "/a", "/b"], notGovernance: false } }),
    ).toEqual([
      { repo: "/gov", role: "governance" },
      { repo: "/a", role: "governed" },
      { repo: "/b", role: "governed" },
    ]);
  });

  it.each([
    ["/abs/path", "/abs/path"],
    ["C:\\repo", "C:\\repo"],
    ["ext/gov", "/w/one/ext/gov"],
    [".", "/w/one"],
    ["./", "/w/one"],
    ["./ext/gov/", "/w/one/ext/gov"],
  ])("takes the external folder %j as %j", (path, absolute) => {
    expect(externalFolder(open, path)).toBe(absolute);
  });
});

describe("neverPreselected", () => {
  it("keeps an external outside the project folder, or missing, for the user alone to tick", () => {
    expect(neverPreselected({ outside: true })).toBe(true);
    expect(neverPreselected({ missing: true })).toBe(true);
    expect(neverPreselected({ outside: false, missing: false })).toBe(false);
    // The project's own folder is counted outside by the back end, and is no outside one here.
    expect(neverPreselected({ outside: true }, true)).toBe(false);
    expect(neverPreselected({ outside: true, missing: true }, true)).toBe(true);
  });
});

describe("the folder ticked by itself", () => {
  const project = (externals: { path: string; outside?: boolean; missing?: boolean }[]) =>
    ({ id: "p", name: "P", root: "/w/p", externals }) as unknown as Parameters<typeof soleExternal>[0];
  it.each([
    ["the only external, on disk and inside", [{ path: "app" }], "/w/p/app"],
    ["one outside the project", [{ path: "/elsewhere/app", outside: true }], null],
    ["the project's own folder", [{ path: ".", outside: true }], "/w/p"],
    ["the project's own folder, written absolute", [{ path: "/w/p/", outside: true }], "/w/p/"],
    ["one not on disk", [{ path: "app", missing: true }], null],
    ["two to choose from", [{ path: "app" }, { path: "lib" }], null],
    ["none", [], null],
  ])("%s", (_, externals, ticked) => expect(soleExternal(project(externals))).toBe(ticked));
});
