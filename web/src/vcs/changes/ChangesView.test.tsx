// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { click, key, mount, type Mounted } from "../../components/testing";
import {
  EMPTY_VCS_STATE,
  commitState,
  initialCommitState,
  vcsState,
  type FileStatus,
  type StatusRecord,
} from "../state";
import { changesDialog } from "./actions";
import { changelists, initialChangelists, withNewList } from "./changelists";
import { ChangesView } from "./ChangesView";

const ROOT = "/w/app";
const rec = (rel: string, staged: FileStatus | null, unstaged: FileStatus | null): StatusRecord => ({
  path: `${ROOT}/${rel}`,
  relPath: rel,
  staged,
  unstaged,
  renamedFrom: null,
});

function show(status: StatusRecord[], extra: Partial<typeof EMPTY_VCS_STATE> = {}) {
  vcsState.set({
    ...EMPTY_VCS_STATE,
    available: true,
    root: ROOT,
    roots: [ROOT],
    repo: ROOT,
    status,
    statusLoaded: true,
    ...extra,
  });
}

const labels = (m: Mounted) => [...m.container.querySelectorAll(".tk-tree-label")].map((e) => e.textContent);
const row = (m: Mounted, label: string) =>
  [...m.container.querySelectorAll<HTMLElement>("[role=treeitem]")].find(
    (r) => r.querySelector(".tk-tree-label")?.textContent === label,
  )!;
const box = (m: Mounted, label: string) => row(m, label).querySelector<HTMLInputElement>("input[type=checkbox]")!;

let view: Mounted | null = null;
beforeEach(() => {
  document.body.innerHTML = "";
  commitState.set(initialCommitState());
  changelists.set({ state: initialChangelists(), loaded: false, root: ROOT });
  changesDialog.set(null);
});
afterEach(() => {
  view?.unmount();
  view = null;
});

describe("the changes view in commit mode", () => {
  test("lists a file staged as added then deleted, marks a partially staged one, and sets include boxes by default", () => {
    show([
      rec("ghost.txt", "added", "deleted"),
      rec("half.txt", "modified", "modified"),
      rec("new.log", null, "untracked"),
    ]);
    view = mount(<ChangesView mode="commit" />);
    expect(labels(view)).toEqual(["Changes", "ghost.txt", "half.txt", "Unversioned Files"]);
    expect(row(view, "half.txt").textContent).toContain("partial");
    // ghost.txt has staged and unstaged changes too: only its staged part goes in.
    expect(box(view, "ghost.txt").indeterminate).toBe(true);
    expect(box(view, "Changes").indeterminate).toBe(true);
    expect(box(view, "Unversioned Files").checked).toBe(false);
  });

  test("a group's box includes all its files, then none", () => {
    show([rec("a.txt", null, "modified"), rec("b.txt", "modified", "modified")]);
    view = mount(<ChangesView mode="commit" />);
    click(box(view, "Changes"));
    expect(commitState.get().checks).toEqual({ [`${ROOT}/a.txt`]: "all", [`${ROOT}/b.txt`]: "all" });
    expect(box(view, "Changes").checked).toBe(true);
    click(box(view, "Changes"));
    expect(Object.values(commitState.get().checks)).toEqual(["none", "none"]);
  });

  test("Delete on a changelist that holds files asks; on the active one it refuses", () => {
    show([rec("a.txt", null, "modified")]);
    changelists.set({
      state: { ...withNewList(initialChangelists(), { id: "cl-1", name: "Other", comment: "" }, false, ["a.txt"]) },
      loaded: false,
      root: ROOT,
    });
    view = mount(<ChangesView mode="commit" />);
    const tree = view.container.querySelector<HTMLElement>("[role=tree]")!;
    click(row(view, "Other"));
    key(tree, "Delete");
    expect(changesDialog.get()).toEqual({ kind: "deleteList", id: "cl-1" });
    click(row(view, "Changes"));
    key(tree, "Delete");
    expect(changesDialog.get()).toEqual({ kind: "activeCannotDelete" });
  });

  test("a repository whose status failed shows its error instead of no changes", () => {
    show([], { failed: [{ root: "/w/lib", message: "index file corrupt" }] });
    view = mount(<ChangesView mode="commit" />);
    expect(view.container.textContent).toContain("The status of /w/lib could not be read: index file corrupt");
    expect(view.container.textContent).not.toContain("No local changes");
  });

  test("says so when there are no changes", () => {
    show([]);
    view = mount(<ChangesView mode="local" />);
    expect(view.container.textContent).toContain("No local changes");
    expect(view.container.querySelector("input[type=checkbox]")).toBeNull();
  });
});
