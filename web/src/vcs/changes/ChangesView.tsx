// The local changes view: the tree of changed files by changelist, with include boxes in commit
// mode, its toolbar and context menus.
import { useMemo, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Alert, Checkbox, ContextMenu, Empty, TreeRow, type MenuEntry } from "../../components";
import { text, useCurrentLanguage } from "../../i18n";
import { useStore } from "../../state";
import { boxState, inclusionOf, isPartiallyStaged, toggleFiles } from "../inclusion";
import { runCommit } from "../commit/commit";
import { CompareWithRevision } from "../diff/CompareDialog";
import { openCommitSurface } from "../commit/surface";
import { commitState, KIND_COLOUR, KIND_TEXT_KEY, setGroupByDir, vcsState, type StatusRecord } from "../state";
import { plural } from "./actions";
import { changelists, membership } from "./changelists";
import { ChangesToolbar } from "./ChangesToolbar";
import { deleteList, filesOf, jumpToSource, nodeMenu, openDiff, rollbackOf, type MenuContext } from "./changesMenus";
import { allNodes, buildTree, visibleRows, type TreeNode } from "./tree";
import "./changes.css";

type ChangesMode = "commit" | "local";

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

  const menus: MenuContext = { vcs, cl, compare: setComparing };
  const onContextMenu = (e: MouseEvent, n: TreeNode) => {
    e.preventDefault();
    let ns = selectedNodes;
    if (!selected.has(n.id)) {
      select(new Set([n.id]));
      ns = [n];
    }
    setMenu({ at: { x: e.clientX, y: e.clientY }, items: nodeMenu(n, ns, menus) });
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
      deleteList(selectedNodes[0].listId, cl);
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
      <ChangesToolbar
        mode={mode}
        selectedNodes={selectedNodes}
        onRollback={(paths) => rollbackOf(vcs, paths)}
        onViewMenu={setViewMenu}
      />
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
