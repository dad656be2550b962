// The local changes view: the tree of changed files by changelist, with include boxes in commit
// mode, its toolbar and context menus.
import { useMemo, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Alert, Checkbox, ContextMenu, Empty, IconButton, TreeRow, type MenuEntry } from "../../components";
import { text, useCurrentLanguage } from "../../i18n";
import { useStore } from "../../state";
import { boxState, inclusionOf, isPartiallyStaged, toggleFiles } from "../inclusion";
import { notifyWindow } from "../../floor/notifications";
import { runCommit } from "../commit/commit";
import { CompareWithRevision } from "../diff/CompareDialog";
import { revisionLabel } from "../diff/hunks";
import { openCommitSurface } from "../commit/CommitDialog";
import { openSource } from "../actions/context";
import {
  commitState,
  KIND_COLOUR,
  KIND_TEXT_KEY,
  openDiffTab,
  setGroupByDir,
  statusGroup,
  vcsState,
  type StatusRecord,
} from "../state";
import {
  addToIgnore,
  addToVcs,
  changesDialog,
  copyPaths,
  hasStagedChange,
  hasUnstagedChange,
  ignoreCandidates,
  plural,
  refreshNow,
  rollbackCandidates,
  showHistory,
  stagePaths,
  unstagePaths,
} from "./actions";
import { changeLists, changelists, fileKey, membership, withoutList } from "./changelists";
import { openCreatePatch, openShelveDialog } from "../shelf/open";
import { allNodes, buildTree, visibleRows, type TreeNode } from "./tree";
import "./changes.css";

export type ChangesMode = "commit" | "local";

function groupLabel(n: TreeNode): string {
  if (n.group === "conflicts") return text("vcs.group.conflicts");
  if (n.group === "unversioned") return text("vcs.group.unversioned");
  return n.defaultName ? text("vcs.group.changes") : n.label;
}

function fileDetail(n: TreeNode): string | undefined {
  if (n.kind !== "file") return n.kind === "group" ? n.detail : undefined;
  if (n.from)
    return n.dir !== undefined && n.dir !== ""
      ? text("vcs.change.dirFrom", { dir: n.dir, from: n.from })
      : text("vcs.change.from", { from: n.from });
  return n.dir || undefined;
}

// A deleted file has no source to jump to.
function isDeletedFile(n: TreeNode): boolean {
  const r = n.record;
  return !!r && (r.unstaged === "deleted" || (r.unstaged === null && r.staged === "deleted"));
}

function jumpToSource(n: TreeNode): void {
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

export function ChangesView({ mode }: { mode: ChangesMode }) {
  useCurrentLanguage();
  const vcs = useStore(vcsState);
  const commit = useStore(commitState);
  const cl = useStore(changelists).state;
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set(["group:unversioned"]));
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; items: MenuEntry[] } | null>(null);
  const [viewMenu, setViewMenu] = useState<{ x: number; y: number } | null>(null);
  const [comparing, setComparing] = useState<string[] | null>(null);

  const tree = useMemo(
    () => buildTree(vcs.status, { groupByDir: commit.groupByDir, roots: vcs.roots, changelists: cl }),
    [vcs.status, commit.groupByDir, vcs.roots, cl],
  );
  const nodes = useMemo(() => allNodes(tree), [tree]);
  const byId = useMemo(() => new Map(nodes.map((n) => [n.id, n])), [nodes]);
  const rows = visibleRows(tree, (n) => !collapsed.has(n.id));
  const lists = membership(cl, vcs.root);
  const inclusion = (r: StatusRecord) => inclusionOf(r, commit.checks, lists);

  const selectedNodes = [...selected].map((id) => byId.get(id)).filter((n): n is TreeNode => !!n);
  const filesOf = (ns: readonly TreeNode[]) => {
    const seen = new Map<string, StatusRecord>();
    for (const n of ns) for (const f of n.files) seen.set(f.path, f);
    return [...seen.values()];
  };

  const select = (ids: ReadonlySet<string>) => {
    setSelected(ids);
    const files = filesOf([...ids].map((id) => byId.get(id)).filter((n): n is TreeNode => !!n));
    commitState.update((s) => ({ ...s, selection: files.map((f) => f.path) }));
  };

  const toggleBoxes = (ns: readonly TreeNode[]) => {
    const files = filesOf(ns);
    commitState.update((s) => ({
      ...s,
      ...toggleFiles({ checks: s.checks, excludedHunks: s.excludedHunks }, files, lists),
    }));
  };

  const onBox = (n: TreeNode) => {
    const ns = selected.has(n.id) && selected.size > 1 ? selectedNodes : [n];
    toggleBoxes(ns);
  };

  const onRowClick = (e: MouseEvent, n: TreeNode) => {
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(selected);
      if (next.has(n.id)) next.delete(n.id);
      else next.add(n.id);
      select(next);
    } else select(new Set([n.id]));
  };

  const openDiff = (n: TreeNode) => {
    if (n.kind !== "file" || !n.record) return;
    // A file changed only in the index shows its staged change; any other its working change.
    const staged = n.record.staged !== null && n.record.unstaged === null;
    const title = staged ? `${n.label} (${revisionLabel(":0")})` : n.label;
    openDiffTab({ path: n.record.path, repo: null, rev: null, staged, title });
  };

  const rollbackOf = (paths: readonly string[] | null) => {
    const files = rollbackCandidates(vcs.status, vcs.roots, paths);
    if (files.length === 0) {
      notifyWindow({ level: "info", title: text("vcs.rollback.none") });
      return;
    }
    changesDialog.set({ kind: "rollback", files });
  };

  const pathsOf = (ns: readonly TreeNode[]) => ns.map((n) => n.path ?? "").filter(Boolean);

  const fileMenu = (ns: readonly TreeNode[]): MenuEntry[] => {
    const files = filesOf(ns);
    const single = ns.length === 1 && ns[0].kind === "file" ? ns[0] : null;
    const targets = ns
      .filter((n) => n.kind === "file" || n.kind === "dir")
      .map((n) => ({ path: n.path ?? "", files: n.files, folder: n.kind === "dir" }));
    const ignorable = ignoreCandidates(targets);
    const entries: MenuEntry[] = [
      { label: text("vcs.menu.showDiff"), action: () => single && openDiff(single), disabled: !single },
      {
        label: text("vcs.log.jumpToSource"),
        action: () => single && jumpToSource(single),
        disabled: !single || isDeletedFile(single),
      },
      { label: text("vcs.compare.open"), action: () => setComparing(pathsOf(ns)), disabled: pathsOf(ns).length === 0 },
      { label: text("vcs.menu.rollback"), action: () => rollbackOf(pathsOf(ns)) },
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
  };

  const listMenu = (n: TreeNode): MenuEntry[] => {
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
        { label: text("vcs.changelist.deleteMenu"), action: () => deleteList(id) },
      );
    entries.push(
      { separator: true },
      { label: text("vcs.menu.rollback"), action: () => rollbackOf(n.files.map((f) => f.path)), disabled: !has },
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
        { label: text("vcs.menu.moveToChangelist"), action: () => moveSelection([n]) },
        ...setAsideEntries(n.files.map((f) => f.path)),
      );
    return entries;
  };

  // "Shelve Changes…" and "Create Patch…" for the given files.
  const setAsideEntries = (paths: readonly string[]): MenuEntry[] => [
    { label: text("vcs.menu.shelve"), action: () => openShelveDialog(paths) },
    { label: text("vcs.menu.createPatch"), action: () => openCreatePatch({ from: "changes", paths }) },
  ];

  const moveSelection = (ns: readonly TreeNode[]) => {
    const files = filesOf(ns).filter((f) => statusGroup(f) === "changes");
    changesDialog.set({ kind: "moveTo", keys: files.map((f) => fileKey(f, vcs.root)) });
  };

  const deleteList = (id: string) => {
    if (id === cl.active) changesDialog.set({ kind: "activeCannotDelete" });
    else if (Object.values(cl.files).some((v) => v === id)) changesDialog.set({ kind: "deleteList", id });
    else void changeLists((s) => withoutList(s, id));
  };

  const onContextMenu = (e: MouseEvent, n: TreeNode) => {
    e.preventDefault();
    let ns = selectedNodes;
    if (!selected.has(n.id)) {
      select(new Set([n.id]));
      ns = [n];
    }
    const at = { x: e.clientX, y: e.clientY };
    if (n.kind === "group" && n.listId && ns.length === 1) setMenu({ at, items: listMenu(n) });
    else {
      const items = fileMenu(ns.filter((x) => x.kind !== "group" || x.group !== undefined));
      const movable =
        ns.every((x) => x.kind === "group" || x.kind === "file" || x.kind === "dir") &&
        filesOf(ns).some((f) => statusGroup(f) === "changes");
      if (movable)
        items.splice(
          items.length - 2,
          0,
          { separator: true },
          { label: text("vcs.menu.moveToChangelist"), action: () => moveSelection(ns) },
        );
      const paths = filesOf(ns).map((f) => f.path);
      items.splice(
        items.length - 2,
        0,
        ...(movable ? [] : [{ separator: true } as MenuEntry]),
        ...setAsideEntries(paths),
      );
      setMenu({ at, items });
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "F4" && selectedNodes.length === 1 && selectedNodes[0].kind === "file") {
      e.preventDefault();
      jumpToSource(selectedNodes[0]);
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      // Commits what is included; with Alt it pushes after. Without the commit beside the tree
      // (the modal commit), the commit dialog opens.
      e.preventDefault();
      if (mode === "commit") void runCommit(e.altKey);
      else openCommitSurface();
    } else if (e.key === " " && mode === "commit" && selectedNodes.length > 0) {
      e.preventDefault();
      toggleBoxes(selectedNodes);
    } else if ((e.key === "Delete" || e.key === "Backspace") && selectedNodes.length === 1 && selectedNodes[0].listId) {
      e.preventDefault();
      deleteList(selectedNodes[0].listId);
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const at = rows.findIndex((r) => selected.has(r.node.id));
      const next = rows[Math.max(0, Math.min(rows.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
      if (next) select(new Set([next.node.id]));
    }
  };

  const toggleNode = (n: TreeNode) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(n.id)) next.delete(n.id);
      else next.add(n.id);
      return next;
    });

  const toolbar = (
    <div className="vcs-changes-toolbar" role="toolbar" aria-label={text("vcs.changes.label")}>
      <IconButton icon="refresh" size="sm" label={text("vcs.refresh")} onClick={refreshNow} />
      {mode === "local" && (
        <IconButton icon="toolwindow-commit" size="sm" label={text("vcs.commitEllipsis")} onClick={openCommitSurface} />
      )}
      <IconButton
        icon="restart"
        size="sm"
        label={text("vcs.menu.rollback")}
        onClick={() =>
          rollbackOf(
            selectedNodes.length > 0
              ? pathsOf(selectedNodes).concat(
                  selectedNodes
                    .filter((n) => n.kind === "group" || n.kind === "repo")
                    .flatMap((n) => n.files.map((f) => f.path)),
                )
              : null,
          )
        }
      />
      {mode === "local" && (
        <IconButton
          icon="plus"
          size="sm"
          label={text("vcs.changelist.newButton")}
          onClick={() => changesDialog.set({ kind: "newList", move: [] })}
        />
      )}
      <IconButton
        icon="folder"
        size="sm"
        label={text("vcs.menu.shelve")}
        onClick={() =>
          openShelveDialog(selectedNodes.length > 0 ? filesOf(selectedNodes).map((f) => f.path) : undefined)
        }
      />
      <IconButton
        icon="more"
        size="sm"
        label={text("vcs.view.title")}
        onClick={(e) => setViewMenu({ x: e.clientX, y: e.clientY })}
      />
    </div>
  );

  const boxFor = (n: TreeNode) => {
    if (mode !== "commit" || n.files.length === 0) return null;
    const state = boxState(n.files.map(inclusion));
    return (
      <Checkbox
        aria-label={text("vcs.include")}
        className="vcs-include"
        checked={state === "checked"}
        indeterminate={state === "mixed"}
        onChange={() => onBox(n)}
        onClick={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
      />
    );
  };

  const label = (n: TreeNode) => {
    if (n.kind === "group") return groupLabel(n);
    if (n.kind === "file" && n.kindOfFile) {
      return (
        <span
          style={{ color: KIND_COLOUR[n.kindOfFile] }}
          data-tooltip={text(KIND_TEXT_KEY[n.kindOfFile])}
          title={text(KIND_TEXT_KEY[n.kindOfFile])}
        >
          {n.label}
        </span>
      );
    }
    return n.label;
  };

  return (
    <div className="vcs-changes">
      {toolbar}
      {vcs.error && (
        <Alert tone="error" selectable>
          {vcs.error}
        </Alert>
      )}
      {vcs.failed.map((f) => (
        <Alert key={f.root} tone="error" selectable>
          {text("vcs.changes.statusFailed", { root: f.root, message: f.message })}
        </Alert>
      ))}
      {rows.length === 0 ? (
        vcs.failed.length === 0 && !vcs.error && <Empty panel>{text("vcs.noChanges")}</Empty>
      ) : (
        <div
          className="vcs-changes-tree"
          role="tree"
          aria-label={text("vcs.changes.label")}
          aria-multiselectable
          tabIndex={0}
          onKeyDown={onKeyDown}
        >
          {rows.map(({ node: n, level }) => (
            <TreeRow
              key={n.id}
              level={level}
              data-node={n.id}
              className={`vcs-node vcs-node--${n.kind}`}
              label={
                <>
                  {boxFor(n)}
                  {label(n)}
                </>
              }
              description={n.kind === "group" ? plural("vcs.files.one", "vcs.files.other", n.files.length) : undefined}
              detail={fileDetail(n)}
              marks={
                n.kind === "file" && n.record && isPartiallyStaged(n.record) ? (
                  <span
                    className="vcs-partial"
                    title={text("vcs.partialTitle")}
                    data-tooltip={text("vcs.partialTitle")}
                  >
                    {text("vcs.partial")}
                  </span>
                ) : undefined
              }
              expandable={n.children.length > 0}
              expanded={!collapsed.has(n.id)}
              onToggle={() => toggleNode(n)}
              selected={selected.has(n.id)}
              onClick={(e) => onRowClick(e, n)}
              onDoubleClick={() => (n.kind === "file" ? openDiff(n) : toggleNode(n))}
              onContextMenu={(e) => onContextMenu(e, n)}
            />
          ))}
        </div>
      )}
      {menu && <ContextMenu at={menu.at} items={menu.items} onClose={() => setMenu(null)} />}
      {comparing && <CompareWithRevision paths={comparing} onClose={() => setComparing(null)} />}
      {viewMenu && (
        <ContextMenu
          at={viewMenu}
          onClose={() => setViewMenu(null)}
          items={[
            {
              label: text("vcs.view.groupByDirectory"),
              checked: commit.groupByDir,
              action: () => setGroupByDir(!commit.groupByDir),
            },
            { separator: true },
            { label: text("vcs.expandAll"), action: () => setCollapsed(new Set()) },
            {
              label: text("vcs.collapseAll"),
              action: () => setCollapsed(new Set(nodes.filter((n) => n.children.length > 0).map((n) => n.id))),
            },
          ]}
        />
      )}
    </div>
  );
}
