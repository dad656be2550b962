// A list of rows of one height drawn only where it is scrolled to (and a few around it): a list of
// thousands then costs what a screenful does.
import { useEffect, useRef, useState, type ReactNode } from "react";

export const ROW_PX = 60;
const OVERSCAN = 8;

export function WindowedRows({
  count,
  children,
}: {
  count: number;
  children: (index: number, top: number) => ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight || 600 });
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const from = Math.max(0, Math.floor(view.top / ROW_PX) - OVERSCAN);
  const to = Math.min(count, Math.ceil((view.top + view.height) / ROW_PX) + OVERSCAN);
  const rows: ReactNode[] = [];
  for (let i = from; i < to; i++) rows.push(children(i, i * ROW_PX));
  return (
    <div
      ref={box}
      className="resident-scroll"
      onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight || 600 })}
    >
      <ul className="resident-list" style={{ height: count * ROW_PX }}>
        {rows}
      </ul>
    </div>
  );
}
