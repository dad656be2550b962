// The tree's rows: what the store holds drawn as rows (24 pixels each, 20 per level), and the items
// the selection names.
import { useMemo } from "react";
import { useStore } from "../state";
import { buildRows, fileListTree, hiddenMatcher, parentOf, topMost, type Item, type Options, type Row } from "./model";
import { isListMode, toggleFolder, toggleMembers, treeState, type TreeState } from "./store";

export const ROW_HEIGHT = 24;
export const INDENT = 20;

export function rowsOf(s: TreeState): Row[] {
  if (isListMode(s.mode)) {
    const files = s.mode === "openFiles" ? s.openFiles : s.changedFiles;
    const { roots, listings } = fileListTree(s.roots, files);
    const expanded = new Set<string>();
    for (const r of roots) if (!s.collapsedLists.has(r.path)) expanded.add(r.path);
    for (const list of listings.values())
      for (const e of list) if (e.dir && !s.collapsedLists.has(e.path)) expanded.add(e.path);
    const options: Options = { ...s.options, showHidden: true, showExcluded: true, foldersFirst: true, sortBy: "name" };
    return buildRows({ roots, listings, expanded, options, hidden: () => false });
  }
  return buildRows({
    roots: s.roots,
    listings: s.listings,
    expanded: s.expanded,
    options: s.options,
    hidden: hiddenMatcher(s.hidden),
    placeholderIn: s.editing?.parent ?? null,
    outlines: s.outlines,
  });
}

export function useRows(): { s: TreeState; rows: Row[] } {
  const s = useStore(treeState);
  const rows = useMemo(
    () => rowsOf(s),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- by the members the rows are made of, not each new state
    [
      s.roots,
      s.listings,
      s.expanded,
      s.collapsedLists,
      s.options,
      s.hidden,
      s.mode,
      s.openFiles,
      s.changedFiles,
      s.editing,
      s.outlines,
    ],
  );
  return { s, rows };
}

// A folder opens its listing; a file (with members shown) or a member opens its outline rows.
export function toggleRow(r: Row): void {
  if (r.node.dir) toggleFolder(r.node.chain);
  else toggleMembers(r.node.key, r.node.path);
}

export const itemOfRow = (r: Row): Item => ({ path: r.node.path, dir: r.node.dir });

// The selected items, top-most only, roots and placeholders left out.
export function selectedItems(s: TreeState, rows: readonly Row[]): Item[] {
  const byKey = new Map(rows.map((r) => [r.node.key, r]));
  const roots = new Set(s.roots.map((r) => r.path));
  const picked = [...s.selected].filter(
    (k) => !roots.has(k) && byKey.get(k) && !byKey.get(k)!.node.placeholder && !byKey.get(k)!.node.member,
  );
  const top = topMost(picked);
  return top.map((k) => itemOfRow(byKey.get(k)!));
}

export function itemOf(path: string): Item {
  const s = treeState.get();
  const entry = s.listings.get(parentOf(path))?.find((e) => e.path === path);
  return { path, dir: entry ? entry.dir : s.listings.has(path) };
}
