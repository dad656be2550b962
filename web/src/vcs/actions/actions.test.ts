// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { actionById, actionEnabled, listActions } from "../../floor/actions";
import type { MenuItem } from "../../floor/menus";
import type { BranchRecord } from "../api";
import { logModel, logRefs } from "../log/logStore";
import { keyOf, type LogCommit } from "../log/model";
import { selectRefs, type LogRef } from "../log/selection";
import { vcsContextKeys } from "../refresh";
import { shelfDialog, shelfList } from "../shelf/store";
import { commitState } from "../state";
import { gitContextMenu, type SelectedItem } from "./contextMenu";
import { gitMenu } from "./gitMenu";
import { setEditorHandlers } from "./handlers";
import { editorContextKeys, enabledIn } from "./context";
import { registerVcsActions } from "./index";
import { operationsPopupAt, operationsPopupItems } from "./operationsPopup";
import { actionDialog } from "./store";
import { OPERATION_STEPS, VCS_ACTIONS } from "./table";

const walk = (items: readonly MenuItem[]): Extract<MenuItem, { kind: "item" }>[] =>
  items.flatMap((i) => (i.kind === "item" ? [i, ...(i.items ? walk(i.items) : [])] : []));

const enabled = (id: string) => {
  const a = actionById(id);
  if (!a) throw new Error(`${id} is not registered`);
  return actionEnabled(a);
};

describe("the version-control actions", () => {
  let stop: () => void;
  beforeEach(() => {
    stop = registerVcsActions();
  });
  afterEach(() => {
    stop();
    vcsContextKeys.set({ vcsAvailable: false, vcsOperation: "" });
    editorContextKeys.set({ hasEditor: false, editorReadOnly: false, file: null });
  });

  test("are registered once each, with a title", () => {
    const ids = VCS_ACTIONS.map((a) => a.id);
    expect(new Set(ids).size).toBe(ids.length);
    // A title missing from the catalog would read as its key.
    for (const a of VCS_ACTIONS) expect(actionById(a.id)?.title, a.id).not.toMatch(/^vcs\.|^$/);
    stop();
    expect(listActions().filter((a) => ids.includes(a.id))).toEqual([]);
    stop = registerVcsActions();
  });

  test.each(Object.keys(OPERATION_STEPS))("enable the steps of a %s only while it is in progress", (operation) => {
    const steps = Object.values(OPERATION_STEPS).flat();
    vcsContextKeys.set({ vcsAvailable: true, vcsOperation: operation });
    expect(steps.filter(enabled)).toEqual(OPERATION_STEPS[operation]);
    vcsContextKeys.set({ vcsAvailable: true, vcsOperation: "" });
    expect(steps.filter(enabled)).toEqual([]);
    // An operation without a repository enables nothing.
    vcsContextKeys.set({ vcsAvailable: false, vcsOperation: operation });
    expect(steps.filter(enabled)).toEqual([]);
  });

  test("keep the editor's actions disabled without an editor, and the conflict edits in a read-only one", () => {
    vcsContextKeys.set({ vcsAvailable: true, vcsOperation: "" });
    for (const id of [
      "vcs.annotate",
      "vcs.acceptYours",
      "vcs.nextConflict",
      "vcs.nextChange",
      "vcs.showHistory",
      "vcs.addToVcs",
    ])
      expect(enabled(id), id).toBe(false);
    expect(enabled("vcs.commit")).toBe(true);
    editorContextKeys.set({ hasEditor: true, editorReadOnly: true, file: "/w/app/a.txt" });
    expect(enabled("vcs.showHistory")).toBe(true);
    expect(enabled("vcs.addToVcs")).toBe(true);
    // What the editor has not handed in (no editor loaded in this window) stays disabled with an editor too.
    for (const id of ["vcs.annotate", "vcs.localHistory", "vcs.nextChange", "vcs.nextConflict", "vcs.acceptYours"])
      expect(enabled(id), id).toBe(false);
    const keys = { vcsAvailable: true, vcsOperation: "" };
    expect(enabledIn("editor", { ...keys, hasEditor: true, editorReadOnly: true })).toBe(true);
    expect(enabledIn("writable", { ...keys, hasEditor: true, editorReadOnly: true })).toBe(false);
    expect(enabledIn("writable", { ...keys, hasEditor: true, editorReadOnly: false })).toBe(true);
  });

  test("run the editor's own handlers once it hands them in, as far as the editor allows", () => {
    const ran: string[] = [];
    let allow = true;
    setEditorHandlers({
      "vcs.nextConflict": { run: () => void ran.push("next"), also: () => allow },
      "diff.compareDirectories": { run: () => void ran.push("compare") },
    });
    vcsContextKeys.set({ vcsAvailable: true, vcsOperation: "" });
    expect(enabled("vcs.nextConflict")).toBe(false);
    editorContextKeys.set({ hasEditor: true, editorReadOnly: false, file: "/w/app/a.txt" });
    expect(enabled("vcs.nextConflict")).toBe(true);
    allow = false;
    expect(enabled("vcs.nextConflict")).toBe(false);
    allow = true;
    actionById("vcs.nextConflict")?.run("menu");
    actionById("diff.compareDirectories")?.run("menu");
    expect(ran).toEqual(["next", "compare"]);
    setEditorHandlers({ "vcs.nextConflict": { run: () => undefined, also: () => false } });
  });

  test("leave every Git menu entry disabled without a repository", () => {
    const menu = () => walk(gitMenu(listActions(), () => undefined).items);
    const off = menu();
    expect(off.length).toBeGreaterThan(40);
    expect(off.filter((i) => !i.disabled).map((i) => i.label)).toEqual([]);
    expect(off.filter((i) => i.label.startsWith("vcs.")).map((i) => i.label)).toEqual([]);
    vcsContextKeys.set({ vcsAvailable: true, vcsOperation: "" });
    const on = menu();
    for (const label of [
      "Commit…",
      "Push…",
      "Fetch",
      "Branches…",
      "New Worktree…",
      "Worktrees…",
      "Show Git Log",
      "Stash Changes…",
      "VCS Operations Popup…",
    ])
      expect(on.find((i) => i.label === label)?.disabled, label).toBe(false);
    for (const label of ["Abort Merge", "Continue Rebase", "Continue Revert", "Clone…", "Annotate with Git Blame"])
      expect(on.find((i) => i.label === label)?.disabled, label).toBe(true);
  });

  test("name the condition each enabling stands for", () => {
    const ctx = { vcsAvailable: true, vcsOperation: "merge", hasEditor: false, editorReadOnly: false };
    expect(enabledIn("always", { ...ctx, vcsAvailable: false })).toBe(true);
    expect(enabledIn("unavailable", ctx)).toBe(false);
    expect(enabledIn("merge", ctx)).toBe(true);
    expect(enabledIn("rebase", ctx)).toBe(false);
  });
});

describe("the actions over the shown log, its branches pane and the shelf", () => {
  const APP = "/w/app";
  const LIB = "/w/lib";
  const commit = (id: string, repo: string, timeMs: number): LogCommit => ({
    id,
    shortId: id.slice(0, 8),
    parents: [],
    summary: `commit ${id}`,
    message: `commit ${id}`,
    author: "Ada",
    email: "ada@example.com",
    timeMs,
    refs: [],
    repo,
    user: null,
    remoteNames: [],
  });
  // Newest first, as the log shows them; the app's upstream holds c1 and c2.
  const commits = [
    commit("c4", APP, 4000),
    commit("c3", APP, 3000),
    commit("c2", APP, 2000),
    commit("c1", APP, 1000),
    commit("d1", LIB, 500),
  ];
  const branch = (name: string, more: Partial<BranchRecord> = {}): BranchRecord => ({
    name,
    remote: false,
    current: false,
    upstream: null,
    ahead: 0,
    behind: 0,
    commit: "c4",
    ...more,
  });

  let stop: () => void;
  beforeEach(() => {
    stop = registerVcsActions();
    vcsContextKeys.set({ vcsAvailable: true, vcsOperation: "" });
    logModel("log").store.update((d) => ({
      ...d,
      commits,
      tracked: [APP],
      outgoing: new Set([keyOf(commits[0]), keyOf(commits[1])]),
    }));
    logRefs.set({
      loaded: true,
      byRepo: {
        [APP]: {
          branches: [
            branch("main", { current: true, upstream: "origin/main" }),
            branch("feature"),
            branch("origin/main", { remote: true }),
          ],
          tags: ["v1"],
          info: null,
          error: null,
        },
      },
    });
    shelfList.set({
      entries: [{ id: "s1", name: "Uncommitted changes", timeMs: 0, files: [{ path: "a.txt", kind: "modified" }] }],
      loaded: true,
      error: null,
      diffs: {},
    });
  });
  afterEach(() => {
    stop();
    vcsContextKeys.set({ vcsAvailable: false, vcsOperation: "" });
    logModel("log").reset();
    selectRefs(logModel("log"), []);
    logRefs.set({ byRepo: {}, loaded: false });
    shelfList.set({ entries: [], loaded: false, error: null, diffs: {} });
    commitState.update((c) => ({ ...c, selectedShelf: null }));
    actionDialog.set(null);
    shelfDialog.set(null);
  });

  const LOG = [
    "cherryPick",
    "revert",
    "undoCommit",
    "editMessage",
    "dropCommit",
    "squashCommits",
    "fixup",
    "squashInto",
    "interactiveRebase",
    "compareVersions",
  ];
  test.each([
    ["nothing", [], []],
    [
      "one commit not pushed",
      ["c4"],
      ["cherryPick", "revert", "undoCommit", "editMessage", "dropCommit", "fixup", "squashInto", "interactiveRebase"],
    ],
    ["one pushed commit", ["c2"], ["cherryPick", "revert", "undoCommit"]],
    [
      "two commits not pushed",
      ["c3", "c4"],
      ["cherryPick", "revert", "dropCommit", "squashCommits", "compareVersions"],
    ],
    ["a pushed and an outgoing commit", ["c4", "c1"], ["cherryPick", "revert", "compareVersions"]],
    ["commits of two repositories", ["c4", "d1"], []],
  ] as const)("with %s selected in the log, enable the log's rewrites that fit", (_, ids, on) => {
    const keys = ids.map((id) => keyOf(commits.find((c) => c.id === id)!));
    logModel("log").store.update((d) => ({ ...d, selection: keys }));
    expect(LOG.filter((a) => enabled(`vcs.log.${a}`))).toEqual(on);
  });

  test("compare two versions oldest first through the comparison dialog", () => {
    logModel("log").store.update((d) => ({ ...d, selection: [keyOf(commits[0]), keyOf(commits[2])] }));
    actionById("vcs.log.compareVersions")!.run("keyboard");
    expect(actionDialog.get()).toEqual({ kind: "compareRevisions", repo: APP, from: "c2", to: "c4" });
  });

  const PANE = ["toggleFavorite", "navigate", "new", "update", "delete"];
  test.each([
    ["nothing", [], []],
    ["the current branch", ["main"], ["toggleFavorite", "navigate", "new", "update"]],
    ["a branch without upstream", ["feature"], ["toggleFavorite", "navigate", "new", "delete"]],
    ["a remote branch", ["origin/main"], ["toggleFavorite", "navigate", "new", "delete"]],
    ["a tag", ["v1"], ["navigate", "new"]],
    ["HEAD", ["HEAD"], ["navigate"]],
    ["two branches", ["main", "feature"], ["toggleFavorite", "navigate", "update"]],
  ] as const)("with %s selected in the branches pane, enable the pane's actions that fit", (_, names, on) => {
    selectRefs(
      logModel("log"),
      names.map((name): LogRef => ({ repo: APP, name })),
    );
    expect(PANE.filter((a) => enabled(`vcs.log.branches.${a}`))).toEqual(on);
  });

  test.each([
    ["nothing", null, ["vcs.shelf.refresh"]],
    ["a shelf", "s1", ["vcs.unshelve", "vcs.shelf.delete", "vcs.shelf.rename", "vcs.shelf.refresh"]],
    ["a shelved file", "s1\u0000a.txt", ["vcs.unshelve", "vcs.shelf.delete", "vcs.shelf.refresh"]],
  ] as const)("with %s selected in the shelf, enable the shelf's actions that fit", (_, selected, on) => {
    commitState.update((c) => ({ ...c, selectedShelf: selected }));
    expect(["vcs.unshelve", "vcs.shelf.delete", "vcs.shelf.rename", "vcs.shelf.refresh"].filter(enabled)).toEqual(on);
  });

  test("unshelve the selected file of a shelf", () => {
    commitState.update((c) => ({ ...c, selectedShelf: "s1\u0000a.txt" }));
    actionById("vcs.unshelve")!.run("keyboard");
    expect(shelfDialog.get()).toEqual({ kind: "unshelve", entry: shelfList.get().entries[0], path: "a.txt" });
  });
});

describe("the VCS Operations popup", () => {
  test.each([
    [1000, 800, 360, 144],
    [200, 100, 16, 18],
  ])("in a %ix%i window sits at (%i, %i)", (w, h, x, y) => {
    expect(operationsPopupAt(w, h)).toEqual({ x, y });
  });

  test("lists its entries, each saying there is no repository without one", () => {
    const action = (id: string) => ({ enabled: id !== "vcs.annotate", run: () => undefined });
    const items = walk(operationsPopupItems(true, action));
    expect(items.map((i) => i.label)).toEqual([
      "VCS Operations",
      "Commit…",
      "Rollback…",
      "Show History for File",
      "Annotate with Git Blame",
      "Show Diff",
      "Compare with Branch or Revision…",
      "Branches…",
      "Push…",
      "Stash Changes…",
      "Unstash Changes…",
      "Worktrees…",
      "Add to VCS",
      "Resolve Conflicts…",
      "Show Local History",
    ]);
    expect(items.find((i) => i.label === "Annotate with Git Blame")?.disabled).toBe(true);
    const none = walk(operationsPopupItems(false, action)).slice(1);
    expect(none.every((i) => i.disabled && i.label === "There is no Working Repository")).toBe(true);
  });
});

describe("the Git submenu of a context menu", () => {
  const file = (path: string, more: Partial<SelectedItem> = {}): SelectedItem => ({
    path,
    folder: false,
    repoRoot: false,
    inRepository: true,
    ...more,
  });
  const labels = (m: MenuItem | null) =>
    m && m.kind === "item" ? (m.items ?? []).map((i) => (i.kind === "item" ? i.label : "-")) : null;

  test("offers one disabled entry without a repository", () => {
    const m = gitContextMenu({ items: [file("/x/a")] }, false, () => undefined);
    expect(labels(m)).toEqual(["There is no Working Repository"]);
    expect(m?.kind === "item" && m.items?.every((i) => i.kind === "item" && i.disabled)).toBe(true);
  });

  test("is not shown when a selected item lies outside every repository", () => {
    expect(
      gitContextMenu({ items: [file("/w/a"), file("/x/b", { inRepository: false })] }, true, () => undefined),
    ).toBeNull();
  });

  test("fits the entries to the selection and runs them on its paths", () => {
    const ran: [string, readonly string[]][] = [];
    const one = gitContextMenu({ items: [file("/w/app/a.txt")] }, true, (id, paths) => ran.push([id, paths]));
    expect(labels(one)?.slice(0, 4)).toEqual(["Commit File…", "Add", "Add to .gitignore", "Annotate with Git Blame"]);
    expect(labels(one)).not.toContain("Compare Directory with Branch or Revision…");
    const folder = labels(
      gitContextMenu({ items: [file("/w/app", { folder: true, repoRoot: true })] }, true, () => undefined),
    );
    expect(folder?.slice(0, 2)).toEqual(["Commit…", "Add"]);
    expect(folder).not.toContain("Add to .gitignore");
    expect(folder).not.toContain("Annotate with Git Blame");
    expect(folder).toContain("Compare Directory with Branch or Revision…");
    const editor = labels(gitContextMenu({ items: [file("/w/app/a.txt")], editor: true }, true, () => undefined));
    expect(editor).toEqual([
      "Commit File…",
      "Add",
      "Annotate with Git Blame",
      "Show Diff",
      "Compare with Branch…",
      "Show History",
      "Rollback…",
      "Push…",
      "Pull…",
      "Fetch",
      "Branches…",
    ]);
    const pull = one?.kind === "item" ? walk(one.items ?? []).find((i) => i.label === "Pull…") : undefined;
    pull?.run?.();
    expect(ran).toEqual([["vcs.update", ["/w/app/a.txt"]]]);
  });
});
