// Drags: rows dragged inside the tree (or onto the editor area), and files dropped from the desktop.
import { useEffect, useRef, type PointerEvent, type RefObject } from "react";
import { listenForKeys } from "../components";
import { onFileDrop } from "./api";
import { parentOf, within, type Item, type Row } from "./model";
import { copyItems, openFile } from "./operations";
import { treeState, type TreeState } from "./store";
import { openDialog } from "./dialogState";
import { itemOfRow, selectedItems } from "./rows";

const DRAG_START_PX = 4;

// Dragging rows: onto a folder of the tree moves them (copies with Alt), onto the editor area opens
// the files; Escape gives up. `moved` is set while a drag moved, so its release is no click.
export function useTreeDrag(scroller: RefObject<HTMLDivElement | null>, s: TreeState, rows: readonly Row[]) {
  const drag = useRef<{ x: number; y: number; items: Item[]; active: boolean; copy: boolean } | null>(null);
  const moved = useRef(false);
  const onPointerDown = (e: PointerEvent, r: Row) => {
    moved.current = false;
    if (e.button !== 0 || r.node.placeholder || r.node.member || s.roots.some((x) => x.path === r.node.key)) return;
    const items = s.selected.has(r.node.key) ? selectedItems(s, rows) : [itemOfRow(r)];
    drag.current = { x: e.clientX, y: e.clientY, items, active: false, copy: false };
  };

  useEffect(() => {
    // The folder under the pointer, unless it is one of the dragged items or below one.
    const targetAt = (items: readonly Item[], x: number, y: number): string | null => {
      const row = document.elementFromPoint(x, y)?.closest<HTMLElement>(".pt-row");
      if (!row || !scroller.current?.contains(row)) return null;
      const folder = row.dataset.dir === "true" ? row.dataset.path! : parentOf(row.dataset.path!);
      return items.some((i) => within(folder, i.path)) ? null : folder;
    };
    const move = (e: globalThis.PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      if (!d.active && Math.hypot(e.clientX - d.x, e.clientY - d.y) < DRAG_START_PX) return;
      d.active = true;
      moved.current = true;
      d.copy = e.altKey;
      const target = targetAt(d.items, e.clientX, e.clientY);
      if (treeState.get().dropTarget !== target) treeState.update((t) => ({ ...t, dropTarget: target }));
    };
    const up = (e: globalThis.PointerEvent) => {
      const d = drag.current;
      drag.current = null;
      if (!d?.active) return;
      const target = targetAt(d.items, e.clientX, e.clientY);
      treeState.update((t) => ({ ...t, dropTarget: null }));
      // Dropped on the editor area, the files open.
      if (!target && document.elementFromPoint(e.clientX, e.clientY)?.closest(".editor-area")) {
        for (const i of d.items) if (!i.dir) openFile(i.path);
        return;
      }
      if (!target) return;
      if (d.copy || e.altKey) openDialog({ kind: "copy", items: d.items, folder: target });
      else {
        const moving = d.items.filter((i) => parentOf(i.path) !== target);
        if (moving.length > 0) openDialog({ kind: "move", items: moving, toFolder: target });
      }
      setTimeout(() => (moved.current = false), 0);
    };
    const key = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape" && drag.current?.active) {
        drag.current = null;
        treeState.update((t) => ({ ...t, dropTarget: null }));
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    const offKey = listenForKeys(window, "keydown", key, true);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      offKey();
    };
  }, [scroller]);
  return { moved, onPointerDown };
}

// Files dropped from the desktop onto a folder are copied into it.
export function useDesktopDrop(scroller: RefObject<HTMLDivElement | null>): void {
  useEffect(
    () =>
      onFileDrop((paths, position) => {
        if (paths.length === 0 || !position) return;
        const el = document.elementFromPoint(position.x, position.y);
        const row = el?.closest<HTMLElement>(".pt-row");
        if (!row || !scroller.current?.contains(row)) return;
        const folder = row.dataset.dir === "true" ? row.dataset.path! : parentOf(row.dataset.path!);
        void copyItems(
          paths.map((p) => ({ path: p, dir: false })),
          folder,
        );
      }),
    [scroller],
  );
}
