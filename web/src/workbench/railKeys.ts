// The rail's keys: the arrows, Home, End and the page keys move the focus along the shown rows,
// Enter and Space select the row, the menu key and Shift+F10 open its menu. One row takes Tab: the
// focused one, else the active one, else the first.
import { useRef, useState, type KeyboardEvent } from "react";
import type { ThreadRecord } from "../threads/rail";

export function useRailKeys(
  shownThreads: readonly ThreadRecord[],
  active: string | null,
  select: (id: string) => void,
  openMenu: (at: { x: number; y: number }, id: string) => void,
) {
  const [focused, setFocused] = useState<string | null>(null);
  const rows = useRef(new Map<string, HTMLDivElement>());

  const focusRow = (id: string | undefined) => {
    if (!id) return;
    setFocused(id);
    rows.current.get(id)?.focus();
  };
  const onRowKey = (e: KeyboardEvent<HTMLDivElement>, t: ThreadRecord) => {
    const i = shownThreads.findIndex((r) => r.id === t.id);
    const page = Math.max(
      1,
      Math.floor((e.currentTarget.parentElement?.clientHeight ?? 0) / (e.currentTarget.offsetHeight || 1)) - 1,
    );
    const to = (n: number) => {
      e.preventDefault();
      focusRow(shownThreads[Math.max(0, Math.min(shownThreads.length - 1, n))]?.id);
    };
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      select(t.id);
    } else if (e.key === "ArrowDown") to(i + 1);
    else if (e.key === "ArrowUp") to(i - 1);
    else if (e.key === "Home") to(0);
    else if (e.key === "End") to(shownThreads.length - 1);
    else if (e.key === "PageDown") to(i + page);
    else if (e.key === "PageUp") to(i - page);
    else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      const r = e.currentTarget.getBoundingClientRect();
      openMenu({ x: r.left, y: r.bottom }, t.id);
    }
  };
  const rovingId =
    (focused && shownThreads.some((t) => t.id === focused) ? focused : null) ??
    (active && shownThreads.some((t) => t.id === active) ? active : null) ??
    shownThreads[0]?.id;
  const rowRef = (id: string) => (el: HTMLDivElement | null) => {
    if (el) rows.current.set(id, el);
    else rows.current.delete(id);
  };
  return { rovingId, onRowKey, setFocused, rowRef };
}
