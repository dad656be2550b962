import { describe, expect, it } from "vitest";
import type { OrphanWorktree } from "./api";
import {
  canRemove,
  groupProjects,
  matchLeftBehind,
  NO_ACCEPTANCE,
  preselectedPaths,
  progressLine,
  rowName,
  sizeText,
} from "./orphans";

function slot(over: Partial<OrphanWorktree>): OrphanWorktree {
  return {
    path: "/p/.worktrees/app/feat",
    repoDir: "app",
    repository: "/p/app",
    class: "unowned",
    namedBy: null,
    registered: true,
    hasGitFile: true,
    holdsRecord: false,
    branch: "feat",
    files: 1,
    bytes: 10,
    sizeIncomplete: false,
    dirty: false,
    merge: { repo: "/p/app", merged: true, ahead: 0, into: "main", unknown: null, gone: false },
    heldBy: [],
    removable: true,
    preselected: true,
    evidence: [],
    ...over,
  };
}

describe("orphan rows", () => {
  it("needs every acceptance a dirty, unmerged, held row asks for", () => {
    const row = slot({
      dirty: true,
      merge: { repo: "/p/app", merged: false, ahead: 2, into: null, unknown: null, gone: false },
      heldBy: [{ kind: "session", threadId: "t1" }],
    });
    expect(canRemove(row, NO_ACCEPTANCE)).toBe(false);
    expect(canRemove(row, { dirty: true, unmerged: true, stop: false, abandon: false })).toBe(false);
    expect(canRemove(row, { dirty: true, unmerged: true, stop: true, abandon: false })).toBe(true);
    expect(canRemove(slot({ removable: false }), { dirty: true, unmerged: true, stop: true, abandon: true })).toBe(
      false,
    );
  });

  it("ticks only preselected rows that need no acceptance", () => {
    const detached = slot({
      path: "/p/.worktrees/app/detached",
      preselected: false,
      merge: { repo: "/p/app", merged: false, ahead: 0, into: null, unknown: "HEAD is detached", gone: false },
    });
    const dirty = slot({ path: "/p/.worktrees/app/dirty", dirty: true });
    expect(preselectedPaths([slot({}), detached, dirty])).toEqual(["/p/.worktrees/app/feat"]);
  });

  it.each([
    [512, "size.bytes", "512"],
    [1536, "size.kb", "2"],
    [5.5 * 1024 * 1024, "size.mb", "5.5"],
    [12.4 * 1024 * 1024, "size.mb", "12"],
    [3 * 1024 * 1024 * 1024, "size.gb", "3"],
  ])("shows %d bytes as %s %s", (bytes, key, size) => {
    expect(sizeText(bytes)).toEqual({ key, size });
  });

  it("matches a left-behind line by the path followed by ' (' or the end", () => {
    const paths = ["/w/feat", "/w/feat-2"];
    expect(matchLeftBehind("/w/feat-2 (busy)", paths)).toEqual({ path: "/w/feat-2", reason: "busy" });
    expect(matchLeftBehind("/w/feat (no se pudo retirar)", paths)).toEqual({
      path: "/w/feat",
      reason: "no se pudo retirar",
    });
    expect(matchLeftBehind("/w/feat", paths)).toEqual({ path: "/w/feat", reason: "" });
    expect(matchLeftBehind("/w/feature (x)", paths)).toBeNull();
  });

  it("groups projects by root without folding letter case", () => {
    const groups = groupProjects([
      { id: "a", name: "A", root: "/src/app/" },
      { id: "b", name: "B", root: "/src/app" },
      { id: "c", name: "C", root: "/src/App" },
    ]);
    expect(groups.map((g) => g.projects.map((p) => p.id))).toEqual([["a", "b"], ["c"]]);
  });

  it("names rows and progress relative to the worktrees folder", () => {
    expect(rowName({ path: "/p/.worktrees/app/feat", repoDir: "app" })).toBe("app/feat");
    expect(
      progressLine(
        { projectId: "p", phase: "removing", done: 0, total: 2, path: "/p/.worktrees/app/feat" },
        "/p/.worktrees",
      ),
    ).toEqual({
      key: "orphans.progress.removing",
      params: { done: 1, total: 2, path: "app/feat" },
    });
    expect(progressLine({ projectId: "p", phase: "odd", done: 1, total: 2, path: "/x/y/z" }, null).key).toBe(
      "orphans.progress.unknown",
    );
  });
});
