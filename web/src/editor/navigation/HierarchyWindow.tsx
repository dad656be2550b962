// The Call Hierarchy and Type Hierarchy panels: a direction, a toolbar and a tree whose levels load
// when expanded.
import { useState } from "react";
import { Button, Checkbox, Segmented } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { virtualName } from "../virtual";
import { markActiveResults } from "./occurrences";
import {
  expandNode,
  hierarchies,
  incompleteNote,
  openRow,
  readAutoscroll,
  refreshHierarchy,
  setDirection,
  stepHierarchy,
  updateNode,
  visibleRows,
  writeAutoscroll,
  type Direction,
  type HierarchyKind,
  type HierarchyView,
} from "./hierarchy";

const DIRECTION_KEY: Record<HierarchyKind, Record<Direction, string>> = {
  call: { incoming: "incoming", outgoing: "outgoing" },
  type: { incoming: "supertypes", outgoing: "subtypes" },
};
const DIRECTION_LABEL: Record<string, string> = {
  incoming: "editor.navigation.hierarchy.callers",
  outgoing: "editor.navigation.hierarchy.callees",
  subtypes: "editor.navigation.hierarchy.subtypes",
  supertypes: "editor.navigation.hierarchy.supertypes",
};

const hierarchyTitle = (v: Pick<HierarchyView, "kind" | "direction" | "name">) =>
  text(`editor.navigation.hierarchy.title.${DIRECTION_KEY[v.kind][v.direction]}`, { name: v.name });

function HierarchyPanel({ kind }: { kind: HierarchyKind }) {
  const v = useStore(hierarchies[kind]);
  const [autoscroll, setAutoscroll] = useState(readAutoscroll);
  const windowTitle = text(
    kind === "call" ? "editor.navigation.hierarchy.window" : "editor.navigation.hierarchy.typeWindow",
  );
  if (!v)
    return (
      <section className="editor-usages" aria-label={windowTitle}>
        <p>{text("editor.navigation.hierarchy.empty")}</p>
      </section>
    );
  const title = hierarchyTitle(v);
  const rows = visibleRows(v.nodes);
  const at = rows.findIndex((r) => r.node.key === v.selected);
  const select = (i: number, open = autoscroll) => {
    const row = rows[i];
    if (!row) return;
    hierarchies[kind].update((s) => (s ? { ...s, selected: row.node.key } : s));
    if (open) openRow(v, row.node.item);
  };
  const directions = (["incoming", "outgoing"] as Direction[]).map((d) => ({
    value: d,
    label: text(DIRECTION_LABEL[DIRECTION_KEY[kind][d]]),
  }));
  const noneKey = `editor.navigation.hierarchy.none.${DIRECTION_KEY[kind][v.direction]}`;
  const note = incompleteNote(v);
  const id = kind === "call" ? "hierarchy.calls" : "hierarchy.types";
  return (
    <section
      className="editor-usages"
      aria-label={windowTitle}
      onPointerDown={() => markActiveResults(id)}
      onFocus={() => markActiveResults(id)}
    >
      <div className="editor-problems-head" role="toolbar" aria-label={text("editor.navigation.hierarchy.actions")}>
        <span className="editor-problems-file">{title}</span>
        <Segmented
          label={text("editor.navigation.hierarchy.direction")}
          options={directions}
          value={v.direction}
          onChange={(d) => setDirection(kind, d)}
        />
        <Button variant="link" onClick={() => refreshHierarchy(kind)}>
          {text("editor.navigation.hierarchy.refresh")}
        </Button>
        <Button variant="link" onClick={() => stepHierarchy(kind, -1)}>
          {text("editor.navigation.hierarchy.previous")}
        </Button>
        <Button variant="link" onClick={() => stepHierarchy(kind, 1)}>
          {text("editor.navigation.hierarchy.next")}
        </Button>
        <Checkbox
          label={text("editor.navigation.hierarchy.autoscroll")}
          checked={autoscroll}
          onChange={(e) => {
            setAutoscroll(e.target.checked);
            writeAutoscroll(e.target.checked);
          }}
        />
      </div>
      {v.loading ? (
        <p role="status">{text("editor.navigation.hierarchy.loading")}</p>
      ) : v.nodes.length === 0 ? (
        <>
          {/* None found only when a server was asked; a server without the hierarchy says so. */}
          <p>
            {!v.offered && v.servers
              ? text(`editor.navigation.hierarchy.notOffered.${kind}`, { server: v.servers })
              : text(noneKey)}
          </p>
          {v.failure ? (
            <p role="note" className="editor-problems-pos">
              {v.failure}
            </p>
          ) : null}
        </>
      ) : (
        <>
          {note ? <p role="note">{note}</p> : null}
          <div
            role="tree"
            aria-label={title}
            tabIndex={0}
            onKeyDown={(e) => {
              const row = rows[at];
              if (e.key === "ArrowDown") select(Math.min(rows.length - 1, at + 1));
              else if (e.key === "ArrowUp") select(Math.max(0, at - 1));
              else if (e.key === "ArrowRight" && row && !row.node.expanded) void expandNode(kind, row.node);
              else if (e.key === "ArrowLeft" && row?.node.expanded)
                updateNode(kind, row.node.key, (n) => ({ ...n, expanded: false }));
              else if (e.key === "ArrowLeft" && row?.parent) select(rows.findIndex((r) => r.node.key === row.parent));
              else if (e.key === "Enter" && row) openRow(v, row.node.item);
              else return;
              e.preventDefault();
            }}
          >
            {rows.map(({ node, depth }) => {
              const calls = kind === "call" ? (node.item.fromRanges?.length ?? 0) : 0;
              const where = rowPath(node.item.uri);
              return (
                <div
                  key={`${depth}:${node.key}`}
                  role="treeitem"
                  aria-level={depth + 1}
                  aria-expanded={node.expanded}
                  aria-selected={node.key === v.selected}
                  className="editor-problems-row"
                  style={{ paddingLeft: `${depth * 16 + 4}px` }}
                  onClick={() => hierarchies[kind].update((s) => (s ? { ...s, selected: node.key } : s))}
                  onDoubleClick={() => openRow(v, node.item)}
                >
                  <button
                    type="button"
                    className="nav-tree-toggle"
                    aria-label={text(
                      node.expanded ? "editor.navigation.hierarchy.collapse" : "editor.navigation.hierarchy.expand",
                    )}
                    onClick={(e) => {
                      e.stopPropagation();
                      if (node.expanded) updateNode(kind, node.key, (n) => ({ ...n, expanded: false }));
                      else void expandNode(kind, node);
                    }}
                  >
                    {node.expanded ? "▾" : "▸"}
                  </button>
                  {node.item.name}
                  {calls ? ` ${text("editor.navigation.hierarchy.calls", { count: String(calls) })}` : ""}
                  {where ? <span className="editor-problems-pos"> {where}</span> : null}
                  {node.expanded && node.loading ? (
                    <span role="status"> {text("editor.navigation.hierarchy.loading")}</span>
                  ) : null}
                  {node.expanded && node.children?.length === 0 && !node.loading ? (
                    <span className="editor-problems-pos" title={node.failure ?? undefined}>
                      {" "}
                      {text("editor.navigation.hierarchy.none")}
                      {node.failure ? ` (${node.failure})` : ""}
                    </span>
                  ) : null}
                </div>
              );
            })}
          </div>
        </>
      )}
    </section>
  );
}

// A file's name; a server's own document by its display name.
function rowPath(uri: string): string {
  if (!uri.startsWith("file://")) return virtualName(uri);
  return decodeURIComponent(new URL(uri).pathname).split("/").pop() ?? "";
}

export const CallHierarchyWindow = () => <HierarchyPanel kind="call" />;
export const TypeHierarchyWindow = () => <HierarchyPanel kind="type" />;
