// Long lists draw only the rows in view (and a few around them): a thread may hold a thousand
// configurations, and laying all of them out made opening the chooser take a second.
import { useLayoutEffect, useState, type RefObject } from "react";

const ROW_HEIGHT = 24;
const SPARE_ROWS = 8;

interface RowWindow {
  start: number;
  end: number;
  before: number;
  after: number;
}

function rowWindow(count: number, scrollTop: number, height: number, rowHeight = ROW_HEIGHT): RowWindow {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - SPARE_ROWS);
  const end = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + SPARE_ROWS);
  const start = Math.min(first, end);
  return { start, end, before: start * rowHeight, after: (count - end) * rowHeight };
}

export function useRowWindow(box: RefObject<HTMLElement | null>, count: number): RowWindow {
  const [view, setView] = useState({ top: 0, height: 600 });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const read = () => setView({ top: el.scrollTop, height: el.clientHeight || 600 });
    read();
    el.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      observer?.disconnect();
    };
  }, [box]);
  return rowWindow(count, view.top, view.height);
}

// Scrolls the box so that row `index` is in view.
export function revealRow(box: HTMLElement | null, index: number): void {
  if (!box || index < 0) return;
  const top = index * ROW_HEIGHT;
  if (top < box.scrollTop) box.scrollTop = top;
  else if (top + ROW_HEIGHT > box.scrollTop + box.clientHeight) box.scrollTop = top + ROW_HEIGHT - box.clientHeight;
}
