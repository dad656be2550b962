// The scroll box of a virtual list: where it is scrolled to and how tall it is, kept as it resizes,
// and the rows to draw from it.
import { useEffect, useRef, useState } from "react";

export function useScrollBox(initialHeight: number) {
  const box = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState({ top: 0, height: initialHeight });
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setScroll({ top: el.scrollTop, height: el.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return { box, scroll, setScroll };
}

// The rows in view and `overscan` rows on either side.
export function visibleRows(scroll: { top: number; height: number }, count: number, row: number, overscan: number) {
  const first = Math.max(0, Math.floor(scroll.top / row) - overscan);
  const last = Math.min(count, Math.ceil((scroll.top + scroll.height) / row) + overscan);
  return { first, last };
}
