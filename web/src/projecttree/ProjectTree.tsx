// The Project window: the tree drawn as virtual rows, scrolled to what is revealed, with the
// outlines of the files shown open with their members and the context menu at the pointer. Its
// rows, header, keys, menus, inline creation and drags each live in a module of their own.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { setContextKey } from "../floor/actions";
import { openPopup } from "../floor/dialogs";
import { text } from "../i18n";
import { activeEditor } from "../editor/service";
import type { Row } from "./model";
import { readOutline, reveal, revealDone, select, startTree } from "./store";
import { useTokenPx } from "../tokens/px";
import { contextMenu } from "./contextMenu";
import { activateRow, clickRow } from "./rowClicks";
import { INDENT, ROW_HEIGHT, useRows } from "./rows";
import { activeFilePath } from "./selectIn";
import { useDesktopDrop, useTreeDrag } from "./treeDrag";
import { useTreeKeys } from "./treeKeys";
import { TreeRow } from "./TreeRow";
import "./projecttree.css";

export function ProjectTreeWindow() {
  useEffect(() => startTree(), []);
  const { s, rows } = useRows();
  // Rows and levels as the theme sizes them.
  const rowH = useTokenPx("--tk-pt-row-h", ROW_HEIGHT);
  const indent = useTokenPx("--tk-pt-indent", INDENT);
  const scroller = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(600);
  const { moved, onPointerDown } = useTreeDrag(scroller, s, rows);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A reveal shows its node once it is drawn.
  useEffect(() => {
    const req = s.revealRequest;
    if (!req) return;
    const index = rows.findIndex((r) => r.node.chain.includes(req.path) || r.node.key === req.path);
    if (index < 0) return;
    const el = scroller.current;
    if (el) {
      const y = index * rowH;
      if (y < el.scrollTop || y + rowH > el.scrollTop + el.clientHeight)
        el.scrollTop = Math.max(0, y - el.clientHeight / 2);
      setTop(el.scrollTop);
      if (req.focus) el.focus();
    }
    select([rows[index].node.key], rows[index].node.key);
    revealDone(req.seq);
  }, [s.revealRequest, rows, rowH]);

  // Files shown open with their members (after a restore, or the option turned on) get their outline.
  useEffect(() => {
    if (!s.options.showMembers) return;
    for (const r of rows)
      if (r.expanded && !r.node.dir && !r.node.member && !s.outlines.has(r.node.path)) void readOutline(r.node.path);
  }, [rows, s.options.showMembers, s.outlines]);

  // Autoscroll from source: the active editor's file is revealed.
  useEffect(() => {
    if (!s.options.autoscrollFromSource) return;
    let last = "";
    return activeEditor.subscribe(() => {
      const path = activeFilePath();
      if (path && path !== last) void reveal((last = path), false);
    });
  }, [s.options.autoscrollFromSource]);

  useDesktopDrop(scroller);

  const first = Math.max(0, Math.floor(top / rowH) - 10);
  const last = Math.min(rows.length, Math.ceil((top + height) / rowH) + 10);
  const visible = rows.slice(first, last);

  const focusRow = (index: number) => {
    const r = rows[Math.max(0, Math.min(rows.length - 1, index))];
    if (!r) return;
    select([r.node.key], r.node.key);
    const el = scroller.current;
    if (el) {
      const y = rows.indexOf(r) * rowH;
      if (y < el.scrollTop) el.scrollTop = y;
      else if (y + rowH > el.scrollTop + el.clientHeight) el.scrollTop = y + rowH - el.clientHeight;
    }
  };
  const { typed, rank, onKeyDown } = useTreeKeys(rows, s.lead, focusRow, activateRow);

  const onClick = (e: MouseEvent, r: Row) => {
    if (e.button !== 0 || moved.current) return;
    clickRow(e, r, s, rows);
  };

  const view = text(`projectTree.view.${s.mode}`);
  const cutPaths = s.clipboard?.cut ? s.clipboard.paths : [];

  return (
    <div
      ref={scroller}
      className="pt-tree"
      role="tree"
      aria-label={text("projectTree.label")}
      aria-multiselectable
      tabIndex={0}
      onFocus={() => setContextKey("projectViewFocus", true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setContextKey("projectViewFocus", false);
      }}
      onScroll={(e) => setTop(e.currentTarget.scrollTop)}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        openPopup({ x: e.clientX, y: e.clientY, items: contextMenu(rows) });
      }}
    >
      {rows.length === 0 ? (
        <div className="pt-empty">{text("projectTree.nothing", { view })}</div>
      ) : (
        <div style={{ height: rows.length * rowH, position: "relative", minWidth: "100%", width: "max-content" }}>
          {visible.map((r, i) => (
            <TreeRow
              key={r.node.key}
              row={r}
              index={first + i}
              rowH={rowH}
              indent={indent}
              s={s}
              match={rank?.get(r.node.key) ?? 0}
              cutPaths={cutPaths}
              onPointerDown={onPointerDown}
              onClick={onClick}
              onActivate={activateRow}
            />
          ))}
        </div>
      )}
      {typed !== "" && <div className="pt-search">{typed}</div>}
    </div>
  );
}
