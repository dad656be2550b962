// One row of the tree: a root, folder, file or member with its marks (selected, ignored, its git
// state, cut, the drop target, a speed search match), or the placeholder where a new item is named.
import type { MouseEvent, PointerEvent } from "react";
import { Icon, cx } from "../components";
import { text } from "../i18n";
import { rootOf, within, type Row } from "./model";
import { isListMode, select, type TreeState } from "./store";
import { NewItemField } from "./NewItemField";
import { toggleRow } from "./rows";

function stateClass(state: string | null): string | undefined {
  return state ? `pt-state-${state.toLowerCase()}` : undefined;
}

export function TreeRow({
  row: r,
  index,
  rowH,
  indent,
  s,
  match,
  cutPaths,
  onPointerDown,
  onClick,
  onActivate,
}: {
  row: Row;
  index: number;
  rowH: number;
  indent: number;
  s: TreeState;
  // The speed search's rank of the row, 0 when it does not match.
  match: number;
  cutPaths: readonly string[];
  onPointerDown: (e: PointerEvent, r: Row) => void;
  onClick: (e: MouseEvent, r: Row) => void;
  onActivate: (r: Row) => void;
}) {
  const n = r.node;
  const style = { top: index * rowH, height: rowH };
  if (n.placeholder && s.editing)
    return (
      <div className="pt-row pt-placeholder" style={style}>
        <NewItemField
          parent={s.editing.parent}
          kind={s.editing.nodeKind}
          template={s.editing.template}
          level={r.level}
        />
      </div>
    );
  const isRoot = r.level === 0;
  const loading = n.dir && r.expanded && !isListMode(s.mode) && !s.listings.has(n.path);
  return (
    <div
      role="treeitem"
      aria-level={r.level + 1}
      aria-expanded={r.expandable ? r.expanded : undefined}
      aria-selected={s.selected.has(n.key)}
      aria-label={n.label}
      data-key={n.key}
      data-path={n.path}
      data-dir={n.dir ? "true" : "false"}
      data-ignored={n.ignored ? "true" : undefined}
      data-special={n.entry?.special ?? undefined}
      data-state={n.entry?.state ?? undefined}
      className={cx(
        "pt-row",
        isRoot && "pt-root",
        s.selected.has(n.key) && "pt-selected",
        n.ignored && "pt-ignored",
        stateClass(n.entry?.state ?? null),
        cutPaths.some((p) => within(n.path, p)) && "pt-cut",
        s.dropTarget === n.path && "pt-drop",
        match > 0 && "pt-match",
      )}
      style={{ ...style, paddingLeft: r.level * indent + 4 }}
      onPointerDown={(e) => onPointerDown(e, r)}
      onClick={(e) => onClick(e, r)}
      onDoubleClick={() => onActivate(r)}
      onContextMenu={() => {
        if (!s.selected.has(n.key)) select([n.key], n.key);
      }}
    >
      <span
        className="pt-twisty"
        onClick={(e) => {
          e.stopPropagation();
          if (r.expandable) toggleRow(r);
        }}
      >
        {r.expandable ? <Icon name="chevron" small rotate={r.expanded ? 90 : undefined} /> : null}
      </span>
      <Icon name={isRoot ? "project" : n.dir ? "folder" : n.member ? "edit" : "file"} small />
      <span className="pt-label">{n.label}</span>
      {n.entry?.special && (
        <span className="pt-detail pt-special">{text(`projectTree.special.${n.entry.special}`)}</span>
      )}
      {isRoot && rootOf(s.roots, n.path)?.detail && (
        <span className="pt-detail">{rootOf(s.roots, n.path)?.detail}</span>
      )}
      {loading && <span className="pt-detail">{text("projectTree.loading")}</span>}
    </div>
  );
}
