// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { actionById, actionEnabled, listActions } from "../../frame/actions";
import { buildMenus, type MenuItem, type MenuState } from "../../frame/menuModel";
import { vcsContextKeys } from "../refresh";
import { gitContextMenu, type SelectedItem } from "./contextMenu";
import { editorContextKeys, enabledIn } from "./context";
import { registerVcsActions } from "./index";
import { operationsPopupAt, operationsPopupItems } from "./operationsPopup";
import { OPERATION_STEPS, VCS_ACTIONS } from "./table";

const STATE: MenuState = {
  projectId: "p1",
  openProjects: [{ id: "p1", name: "Alpha" }],
  listedProjects: 1,
  recent: [],
  home: null,
  threads: 1,
  activeThread: "t1",
  importOpen: false,
  buildRunning: false,
  chainRunning: false,
  mcpRunning: false,
  theme: "light",
  mac: false,
};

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
    for (const id of ["vcs.annotate", "vcs.acceptYours", "vcs.nextConflict", "vcs.nextChange", "vcs.showHistory", "vcs.addToVcs"]) expect(enabled(id), id).toBe(false);
    expect(enabled("vcs.commit")).toBe(true);
    editorContextKeys.set({ hasEditor: true, editorReadOnly: true, file: "/w/app/a.txt" });
    expect(enabled("vcs.annotate")).toBe(true);
    expect(enabled("vcs.nextConflict")).toBe(true);
    expect(enabled("vcs.acceptYours")).toBe(false);
    editorContextKeys.set({ hasEditor: true, editorReadOnly: false, file: "/w/app/a.txt" });
    expect(enabled("vcs.acceptYours")).toBe(true);
  });

  test("leave every Git menu entry disabled without a repository", () => {
    const menu = () => walk(buildMenus({ ...STATE, actions: listActions() }, { runAction: () => undefined }).find((m) => m.id === "git")!.items);
    const off = menu();
    expect(off.length).toBeGreaterThan(40);
    expect(off.filter((i) => !i.disabled).map((i) => i.label)).toEqual([]);
    expect(off.filter((i) => i.label.startsWith("vcs.")).map((i) => i.label)).toEqual([]);
    vcsContextKeys.set({ vcsAvailable: true, vcsOperation: "" });
    const on = menu();
    for (const label of ["Commit…", "Push…", "Fetch", "Branches…", "New Worktree…", "Worktrees…", "Show Git Log", "Stash Changes…", "VCS Operations Popup…"])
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
  const file = (path: string, more: Partial<SelectedItem> = {}): SelectedItem => ({ path, folder: false, repoRoot: false, inRepository: true, ...more });
  const labels = (m: MenuItem | null) => (m && m.kind === "item" ? (m.items ?? []).map((i) => (i.kind === "item" ? i.label : "-")) : null);

  test("offers one disabled entry without a repository", () => {
    const m = gitContextMenu({ items: [file("/x/a")] }, false, () => undefined);
    expect(labels(m)).toEqual(["There is no Working Repository"]);
    expect(m?.kind === "item" && m.items?.every((i) => i.kind === "item" && i.disabled)).toBe(true);
  });

  test("is not shown when a selected item lies outside every repository", () => {
    expect(gitContextMenu({ items: [file("/w/a"), file("/x/b", { inRepository: false })] }, true, () => undefined)).toBeNull();
  });

  test("fits the entries to the selection and runs them on its paths", () => {
    const ran: [string, readonly string[]][] = [];
    const one = gitContextMenu({ items: [file("/w/app/a.txt")] }, true, (id, paths) => ran.push([id, paths]));
    expect(labels(one)?.slice(0, 4)).toEqual(["Commit File…", "Add", "Add to .gitignore", "Annotate with Git Blame"]);
    expect(labels(one)).not.toContain("Compare Directory with Branch or Revision…");
    const folder = labels(gitContextMenu({ items: [file("/w/app", { folder: true, repoRoot: true })] }, true, () => undefined));
    expect(folder?.slice(0, 2)).toEqual(["Commit…", "Add"]);
    expect(folder).not.toContain("Add to .gitignore");
    expect(folder).not.toContain("Annotate with Git Blame");
    expect(folder).toContain("Compare Directory with Branch or Revision…");
    const editor = labels(gitContextMenu({ items: [file("/w/app/a.txt")], editor: true }, true, () => undefined));
    expect(editor).toEqual(["Commit File…", "Add", "Annotate with Git Blame", "Show Diff", "Compare with Branch…", "Show History", "Rollback…", "Push…", "Pull…", "Fetch", "Branches…"]);
    const pull = one?.kind === "item" ? walk(one.items ?? []).find((i) => i.label === "Pull…") : undefined;
    pull?.run?.();
    expect(ran).toEqual([["vcs.update", ["/w/app/a.txt"]]]);
  });
});
