// The changes tree: groups (conflicts, one per changelist, unversioned), repositories when there
// are several, then directories or a flat list of files.
import { displayKind, statusGroup, type DisplayKind, type StatusGroup, type StatusRecord } from "../state";
import { shownPath } from "../pathText";
import { DEFAULT_LIST_NAME, fileKey, listOf, type ChangelistState } from "./changelists";

type NodeKind = "group" | "repo" | "dir" | "file";

export interface TreeNode {
  id: string;
  kind: NodeKind;
  label: string;
  // Directory or rename origin, the first line of a changelist's comment.
  detail?: string;
  // Absolute path of a repository, directory or file node.
  path?: string;
  group?: StatusGroup;
  listId?: string;
  // The catalog shows the default list's name.
  defaultName?: boolean;
  record?: StatusRecord;
  kindOfFile?: DisplayKind;
  // Renamed: where from ("From {from}", or with the directory in the flat view).
  from?: string;
  dir?: string;
  files: StatusRecord[];
  children: TreeNode[];
}

interface TreeOptions {
  groupByDir: boolean;
  roots: readonly string[];
  changelists: ChangelistState;
}

const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);
const dirName = (p: string) => (p.includes("/") ? p.slice(0, p.lastIndexOf("/")) : "");
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function rootOf(r: StatusRecord, roots: readonly string[]): string {
  const base = r.path.endsWith(r.relPath) ? r.path.slice(0, r.path.length - r.relPath.length).replace(/\/$/, "") : "";
  return roots.find((root) => root.replace(/\/$/, "") === base) ?? base;
}

function fileNode(r: StatusRecord, flat: boolean): TreeNode {
  const kind = displayKind(r) ?? "modified";
  const dir = dirName(r.relPath);
  return {
    id: `file:${r.path}`,
    kind: "file",
    label: shownPath(baseName(r.relPath)),
    path: r.path,
    record: r,
    kindOfFile: kind,
    from: r.renamedFrom == null ? undefined : shownPath(r.renamedFrom),
    dir: flat ? shownPath(dir) : undefined,
    files: [r],
    children: [],
  };
}

function flatFiles(records: readonly StatusRecord[]): TreeNode[] {
  return [...records]
    .sort((a, b) => byText(baseName(a.relPath), baseName(b.relPath)) || byText(a.path, b.path))
    .map((r) => fileNode(r, true));
}

interface DirBuild {
  name: string;
  dirs: Map<string, DirBuild>;
  files: StatusRecord[];
}

function dirTree(records: readonly StatusRecord[], base: string, idPrefix: string): TreeNode[] {
  const top: DirBuild = { name: "", dirs: new Map(), files: [] };
  for (const r of records) {
    const parts = r.relPath.split("/");
    let at = top;
    for (const part of parts.slice(0, -1)) {
      let next = at.dirs.get(part);
      if (!next) {
        next = { name: part, dirs: new Map(), files: [] };
        at.dirs.set(part, next);
      }
      at = next;
    }
    at.files.push(r);
  }
  const build = (d: DirBuild, rel: string): TreeNode[] => {
    const dirs = [...d.dirs.values()].sort((a, b) => byText(a.name, b.name));
    const out: TreeNode[] = [];
    for (let sub of dirs) {
      let label = sub.name;
      let subRel = rel ? `${rel}/${sub.name}` : sub.name;
      // A directory with no files of its own and one subdirectory is shown as one node.
      while (sub.files.length === 0 && sub.dirs.size === 1) {
        sub = [...sub.dirs.values()][0];
        label = `${label}/${sub.name}`;
        subRel = `${subRel}/${sub.name}`;
      }
      const children = build(sub, subRel);
      out.push({
        id: `${idPrefix}dir:${subRel}`,
        kind: "dir",
        label: shownPath(label),
        path: base ? `${base}/${subRel}` : subRel,
        files: children.flatMap((c) => c.files),
        children,
      });
    }
    const files = [...d.files]
      .sort((a, b) => byText(baseName(a.relPath), baseName(b.relPath)))
      .map((r) => fileNode(r, false));
    return [...out, ...files];
  };
  return build(top, "");
}

function contents(records: readonly StatusRecord[], opts: TreeOptions, idPrefix: string): TreeNode[] {
  const place = (recs: readonly StatusRecord[], base: string, prefix: string) =>
    opts.groupByDir ? dirTree(recs, base, prefix) : flatFiles(recs);
  if (opts.roots.length <= 1) return place(records, opts.roots[0]?.replace(/\/$/, "") ?? "", idPrefix);
  const out: TreeNode[] = [];
  for (const root of opts.roots) {
    const mine = records.filter((r) => rootOf(r, opts.roots) === root);
    if (mine.length === 0) continue;
    const base = root.replace(/\/$/, "");
    const prefix = `${idPrefix}repo:${root}|`;
    out.push({
      id: `${idPrefix}repo:${root}`,
      kind: "repo",
      label: baseName(base) || base,
      path: base,
      files: mine,
      children: place(mine, base, prefix),
    });
  }
  // Records of a root the list does not name (should not happen) still show.
  const rest = records.filter((r) => !opts.roots.includes(rootOf(r, opts.roots)));
  if (rest.length > 0) out.push(...flatFiles(rest));
  return out;
}

export function buildTree(status: readonly StatusRecord[], opts: TreeOptions): TreeNode[] {
  const conflicts: StatusRecord[] = [];
  const unversioned: StatusRecord[] = [];
  const byList = new Map<string, StatusRecord[]>();
  const root = opts.roots[0] ?? null;
  for (const r of status) {
    const g = statusGroup(r);
    if (g === "conflicts") conflicts.push(r);
    else if (g === "unversioned") unversioned.push(r);
    else if (g === "changes") {
      const id = listOf(opts.changelists, fileKey(r, root));
      byList.set(id, [...(byList.get(id) ?? []), r]);
    }
  }
  const groups: TreeNode[] = [];
  if (conflicts.length > 0)
    groups.push({
      id: "group:conflicts",
      kind: "group",
      label: "",
      group: "conflicts",
      files: conflicts,
      children: contents(conflicts, opts, "c|"),
    });
  const only = opts.changelists.lists.length === 1;
  for (const list of opts.changelists.lists) {
    const files = byList.get(list.id) ?? [];
    if (files.length === 0 && only) continue;
    const detail = list.comment.split("\n")[0] || undefined;
    groups.push({
      id: `list:${list.id}`,
      kind: "group",
      label: list.name,
      defaultName: list.name === DEFAULT_LIST_NAME,
      detail,
      group: "changes",
      listId: list.id,
      files,
      children: contents(files, opts, `l:${list.id}|`),
    });
  }
  if (unversioned.length > 0)
    groups.push({
      id: "group:unversioned",
      kind: "group",
      label: "",
      group: "unversioned",
      files: unversioned,
      children: contents(unversioned, opts, "u|"),
    });
  return groups;
}

// The nodes shown, in order, with their depth, given which nodes are expanded.
export function visibleRows(
  nodes: readonly TreeNode[],
  expanded: (n: TreeNode) => boolean,
  level = 1,
): { node: TreeNode; level: number }[] {
  const out: { node: TreeNode; level: number }[] = [];
  for (const n of nodes) {
    out.push({ node: n, level });
    if (n.children.length > 0 && expanded(n)) out.push(...visibleRows(n.children, expanded, level + 1));
  }
  return out;
}

export function allNodes(nodes: readonly TreeNode[]): TreeNode[] {
  return nodes.flatMap((n) => [n, ...allNodes(n.children)]);
}
