// The local changes view's context menus: a file or folder selection's, a changelist's, and the
// entries both share (diff, rollback, moving to a changelist, shelving and patches).
import type { MenuEntry } from "../../components";
import { notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { openSource } from "../actions/context";
import { openCommitSurface } from "../commit/surface";
import { revisionLabel } from "../diff/hunks";
import { openCreatePatch, openShelveDialog } from "../shelf/open";
import { commitState, openDiffTab, statusGroup, vcsState, type StatusRecord, type VcsState } from "../state";
import {
  addToIgnore,
  addToVcs,
  changesDialog,
  copyPaths,
  hasStagedChange,
  hasUnstagedChange,
  ignoreCandidates,
  rollbackCandidates,
  showHistory,
  stagePaths,
  unstagePaths,
} from "./actions";
import { changeLists, changelists, fileKey, withoutList, type ChangelistState } from "./changelists";
import type { TreeNode } from "./tree";

// What the menus act on: the repositories' state, the changelists, and the view's comparison.
export interface MenuContext {
  vcs: VcsState;
  cl: ChangelistState;
  compare: (paths: string[]) => void;
}

// The files under the nodes, each once.
export function filesOf(ns: readonly TreeNode[]): StatusRecord[] {
  const seen = new Map<string, StatusRecord>();
  for (const n of ns) for (const f of n.files) seen.set(f.path, f);
  return [...seen.values()];
}

export const pathsOf = (ns: readonly TreeNode[]) => ns.map((n) => n.path ?? "").filter(Boolean);

// A deleted file has no source to jump to.
function isDeletedFile(n: TreeNode): boolean {
  const r = n.record;
  return !!r && (r.unstaged === "deleted" || (r.unstaged === null && r.staged === "deleted"));
}

export function jumpToSource(n: TreeNode): void {
  if (n.path && !isDeletedFile(n)) openSource(n.path);
}

// "Commit…" on a changelist: its files wholly included, every other one left out.
export function commitChangelist(listId: string): void {
  const { status, root } = vcsState.get();
  const cl = changelists.get().state;
  const checks: Record<string, "all" | "none"> = {};
  for (const r of status) {
    if (statusGroup(r) !== "changes") continue;
    const id = cl.files[fileKey(r, root)] ?? cl.active;
    checks[r.path] = id === listId ? "all" : "none";
  }
  commitState.update((s) => ({ ...s, checks: { ...s.checks, ...checks }, excludedHunks: {} }));
  openCommitSurface();
}

export function openDiff(n: TreeNode): void {
  if (n.kind !== "file" || !n.record) return;
  // A file changed only in the index shows its staged change; any other its working change.
  const staged = n.record.staged !== null && n.record.unstaged === null;
  const title = staged ? `${n.label} (${revisionLabel(":0")})` : n.label;
  openDiffTab({ path: n.record.path, repo: null, rev: null, staged, title });
}

export function rollbackOf(vcs: VcsState, paths: readonly string[] | null): void {
  const files = rollbackCandidates(vcs.status, vcs.roots, paths);
  if (files.length === 0) {
    notifyWindow({ level: "info", title: text("vcs.rollback.none") });
    return;
  }
  changesDialog.set({ kind: "rollback", files });
}

export function deleteList(id: string, cl: ChangelistState): void {
  if (id === cl.active) changesDialog.set({ kind: "activeCannotDelete" });
  else if (Object.values(cl.files).some((v) => v === id)) changesDialog.set({ kind: "deleteList", id });
  else void changeLists((s) => withoutList(s, id));
}

function moveSelection(ns: readonly TreeNode[], vcs: VcsState): void {
  const files = filesOf(ns).filter((f) => statusGroup(f) === "changes");
  changesDialog.set({ kind: "moveTo", keys: files.map((f) => fileKey(f, vcs.root)) });
}

// "Shelve Changes…" and "Create Patch…" for the given files.
function setAsideEntries(paths: readonly string[]): MenuEntry[] {
  return [
    { label: text("vcs.menu.shelve"), action: () => openShelveDialog(paths) },
    { label: text("vcs.menu.createPatch"), action: () => openCreatePatch({ from: "changes", paths }) },
  ];
}

function fileMenu(ns: readonly TreeNode[], { vcs, compare }: MenuContext): MenuEntry[] {
  const files = filesOf(ns);
  const single = ns.length === 1 && ns[0].kind === "file" ? ns[0] : null;
  const targets = ns
    .filter((n) => n.kind === "file" || n.kind === "dir")
    .map((n) => ({ path: n.path ?? "", files: n.files, folder: n.kind === "dir" }));
  const ignorable = ignoreCandidates(targets);
  const entries: MenuEntry[] = [
    { label: text("vcs.menu.showDiff"), action: () => single && openDiff(single), disabled: !single },
    {
      label: text("vcs.menu.jumpToSource"),
      action: () => single && jumpToSource(single),
      disabled: !single || isDeletedFile(single),
    },
    { label: text("vcs.compare.open"), action: () => compare(pathsOf(ns)), disabled: pathsOf(ns).length === 0 },
    { label: text("vcs.menu.rollback"), action: () => rollbackOf(vcs, pathsOf(ns)) },
  ];
  if (files.some((f) => statusGroup(f) === "unversioned"))
    entries.push({ label: text("vcs.menu.addToVcs"), action: () => void addToVcs(vcs.status, pathsOf(ns)) });
  if (ignorable.length > 0) {
    entries.push({ label: text("vcs.menu.ignore"), action: () => void addToIgnore(ignorable, "gitignore") });
  }
  entries.push(
    { separator: true },
    { label: text("vcs.menu.stage"), action: () => void stagePaths(files), disabled: !files.some(hasUnstagedChange) },
    {
      label: text("vcs.menu.unstage"),
      action: () => void unstagePaths(files),
      disabled: !files.some(hasStagedChange),
    },
  );
  if (single || (ns.length === 1 && ns[0].kind === "dir")) {
    const target = ns[0];
    entries.push(
      { separator: true },
      { label: text("vcs.menu.showHistory"), action: () => showHistory(target.path ?? "", vcs.repo) },
    );
  }
  entries.push({ separator: true }, { label: text("vcs.menu.copyPath"), action: () => copyPaths(pathsOf(ns)) });
  return entries;
}

function listMenu(n: TreeNode, { vcs, cl }: MenuContext): MenuEntry[] {
  const id = n.listId!;
  const isActive = id === cl.active;
  const has = n.files.length > 0;
  const entries: MenuEntry[] = [];
  if (has) entries.push({ label: text("vcs.changelist.commitMenu"), action: () => commitChangelist(id) });
  entries.push(
    { label: text("vcs.changelist.newMenu"), action: () => changesDialog.set({ kind: "newList", move: [] }) },
    { label: text("vcs.changelist.editMenu"), action: () => changesDialog.set({ kind: "editList", id }) },
  );
  if (!isActive)
    entries.push(
      { label: text("vcs.changelist.setActiveMenu"), action: () => void changeLists((s) => ({ ...s, active: id })) },
      { label: text("vcs.changelist.deleteMenu"), action: () => deleteList(id, cl) },
    );
  entries.push(
    { separator: true },
    {
      label: text("vcs.menu.rollback"),
      action: () =>
        rollbackOf(
          vcs,
          n.files.map((f) => f.path),
        ),
      disabled: !has,
    },
    {
      label: text("vcs.menu.stage"),
      action: () => void stagePaths(n.files),
      disabled: !n.files.some(hasUnstagedChange),
    },
    {
      label: text("vcs.menu.unstage"),
      action: () => void unstagePaths(n.files),
      disabled: !n.files.some(hasStagedChange),
    },
  );
  if (has)
    entries.push(
      { separator: true },
      { label: text("vcs.menu.moveToChangelist"), action: () => moveSelection([n], vcs) },
      ...setAsideEntries(n.files.map((f) => f.path)),
    );
  return entries;
}

// The menu of a right click on `n` with `ns` selected: a changelist's alone, else the selection's.
export function nodeMenu(n: TreeNode, ns: readonly TreeNode[], context: MenuContext): MenuEntry[] {
  if (n.kind === "group" && n.listId && ns.length === 1) return listMenu(n, context);
  const items = fileMenu(
    ns.filter((x) => x.kind !== "group" || x.group !== undefined),
    context,
  );
  const movable =
    ns.every((x) => x.kind === "group" || x.kind === "file" || x.kind === "dir") &&
    filesOf(ns).some((f) => statusGroup(f) === "changes");
  if (movable)
    items.splice(
      items.length - 2,
      0,
      { separator: true },
      { label: text("vcs.menu.moveToChangelist"), action: () => moveSelection(ns, context.vcs) },
    );
  const paths = filesOf(ns).map((f) => f.path);
  items.splice(items.length - 2, 0, ...(movable ? [] : [{ separator: true } as MenuEntry]), ...setAsideEntries(paths));
  return items;
}
