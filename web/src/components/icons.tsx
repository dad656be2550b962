// 16 × 16 drawings stroked with the current text colour; two are filled shapes. The stroke's width is
// set on a group inside the <svg>, not on the <svg> itself: there WebKit's page zoom (the desktop
// window's) takes it as a length in the page's pixels and zooms it once more, so at 300 % the
// strokes close into blots.
import type { ReactNode } from "react";
import { cx } from "./classes";

const s = (d: string) => <path d={d} />;

const DRAWINGS = {
  chevron: s("M6 4l4 4-4 4"),
  check: s("M3 8.5l3.2 3L13 4.5"),
  close: s("M4 4l8 8M12 4l-8 8"),
  plus: s("M8 3v10M3 8h10"),
  terminal: (
    <>
      <rect x="1.75" y="2.75" width="12.5" height="10.5" rx="1.5" />
      {s("M4.5 6l2 2-2 2M8 10.5h3.5")}
    </>
  ),
  tasks: s("M2.5 4l1 1 2-2M2.5 8.5l1 1 2-2M2.5 13l1 1 2-2M7.5 4.5h6M7.5 9h6M7.5 13.5h6"),
  file: s("M4 1.75h5l3.25 3.25v9.25H4zM9 1.75V5h3.25"),
  folder: s("M1.75 3.75h4.5l1.5 1.5h6.5v8H1.75z"),
  project: (
    <>
      <rect x="2" y="2" width="5" height="5" rx="1" />
      <rect x="9" y="2" width="5" height="5" rx="1" />
      <rect x="2" y="9" width="5" height="5" rx="1" />
      <rect x="9" y="9" width="5" height="5" rx="1" />
    </>
  ),
  development: (
    <>
      <circle cx="4" cy="3.5" r="1.5" />
      <circle cx="4" cy="12.5" r="1.5" />
      <circle cx="12" cy="5.5" r="1.5" />
      {s("M4 5v6M12 7c0 3-5 2.5-7.2 4.6")}
    </>
  ),
  diff: s("M5 2.5v6M2 5.5h6M9 12.5h5M10.5 2.5l4 0M2 12.5h4"),
  warn: s("M8 2l6.5 11.5h-13zM8 6.5v3M8 11.5v.25"),
  error: (
    <>
      <circle cx="8" cy="8" r="6.25" />
      {s("M8 4.75v3.75M8 10.75v.25")}
    </>
  ),
  working: s("M8 1.75a6.25 6.25 0 1 1-6.25 6.25"),
  stopped: <rect x="3.5" y="3.5" width="9" height="9" rx="1.5" />,
  settings: (
    <>
      <circle cx="8" cy="8" r="2.25" />
      {s("M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4")}
    </>
  ),
  collapse: s("M4 10l4-4 4 4"),
  minimize: s("M3.5 8h9"),
  maximize: <rect x="3.5" y="3.5" width="9" height="9" />,
  restore: s("M3.5 5.5h7v7h-7zM5.5 5.5v-2h7v7h-2"),
  restart: s("M13 8a5 5 0 1 1-1.5-3.6M12 1.75v3h-3"),
  edit: s("M10.5 2.5l3 3-8 8H2.5v-3zM9 4l3 3"),
  "drovik-running": (
    <>
      <circle cx="8" cy="8" r="6.25" />
      {s("M6.5 5.25l4 2.75-4 2.75z")}
    </>
  ),
  "drovik-approved": (
    <>
      <circle cx="8" cy="8" r="6.25" />
      {s("M5 8.25l2 2 4-4")}
    </>
  ),
  "drovik-escalated": (
    <>
      <circle cx="8" cy="8" r="6.25" />
      {s("M8 11V5M5.5 7.5L8 5l2.5 2.5")}
    </>
  ),
  "drovik-no-convergence": (
    <>
      <circle cx="8" cy="8" r="6.25" />
      {s("M4.75 9.5c1-2 2.25-2 3.25 0s2.25 2 3.25 0")}
    </>
  ),
  "drovik-cancelled": (
    <>
      <circle cx="8" cy="8" r="6.25" />
      {s("M3.6 12.4l8.8-8.8")}
    </>
  ),
  "drovik-phase-failed": (
    <>
      <circle cx="8" cy="8" r="6.25" />
      {s("M5.75 5.75l4.5 4.5M10.25 5.75l-4.5 4.5")}
    </>
  ),
  "drovik-broken": s("M8 1.75l1 3.5-2.5 2 2.5 2-1 5M8 1.75a6.25 6.25 0 0 0 0 12.5M8 1.75a6.25 6.25 0 0 1 0 12.5"),
  "drovik-uncommitted": (
    <>
      <circle cx="8" cy="8" r="6.25" strokeDasharray="2 2" />
      <circle cx="8" cy="8" r="1.5" />
    </>
  ),
  "toolwindow-commit": (
    <>
      <circle cx="8" cy="8" r="2.5" />
      {s("M1.5 8h4M10.5 8h4")}
    </>
  ),
  "toolwindow-git": (
    <>
      <circle cx="4.5" cy="3.5" r="1.5" />
      <circle cx="4.5" cy="12.5" r="1.5" />
      <circle cx="11.5" cy="8" r="1.5" />
      {s("M4.5 5v6M4.5 8h5.5")}
    </>
  ),
  "toolwindow-log": s("M2.5 3.5h11M2.5 6.5h11M2.5 9.5h7M2.5 12.5h9"),
  "toolwindow-terminal": s("M2.5 4l3.5 4-3.5 4M8 12.5h5.5"),
  "toolwindow-notifications": s("M4 11V7a4 4 0 0 1 8 0v4l1.25 1.5H2.75zM6.5 14h3"),
  "toolwindow-project": s("M1.75 3.75h4.5l1.5 1.5h6.5v8H1.75zM1.75 7h12.5"),
  locate: (
    <>
      <circle cx="8" cy="8" r="4.5" />
      <circle cx="8" cy="8" r="1" />
      {s("M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2")}
    </>
  ),
  "expand-all": s("M4.5 3l3.5 3.5L11.5 3M4.5 9.5L8 13l3.5-3.5"),
  "collapse-all": s("M4.5 6.5L8 3l3.5 3.5M4.5 13L8 9.5l3.5 3.5"),
  search: (
    <>
      <circle cx="7" cy="7" r="4.5" />
      {s("M10.5 10.5l3.5 3.5")}
    </>
  ),
  refresh: s("M13.25 8A5.25 5.25 0 1 1 8 2.75c1.8 0 3.3.9 4.25 2.25M12.5 1.75v3.5H9"),
  more: s("M3.5 8h.01M8 8h.01M12.5 8h.01"),
  gear: (
    <>
      <circle cx="8" cy="8" r="2" />
      {s(
        "M6.9 1.75h2.2l.4 1.9 1.6.9 1.8-.6 1.1 1.9-1.4 1.3v1.8l1.4 1.3-1.1 1.9-1.8-.6-1.6.9-.4 1.9H6.9l-.4-1.9-1.6-.9-1.8.6-1.1-1.9 1.4-1.3V7.1L2 5.8l1.1-1.9 1.8.6 1.6-.9z",
      )}
    </>
  ),
  hide: s("M3 13L13 3M2 8s2.25-4 6-4c1.1 0 2 .3 2.8.8M14 8s-2.25 4-6 4c-1 0-1.9-.3-2.7-.7"),
  run: s("M4.5 2.75l8.5 5.25-8.5 5.25z"),
  debug: (
    <path
      fillRule="evenodd"
      d="M8 3a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zm-1 3v1h2V6zm0 3v1h2V9zM5 1l1.5 2h3L11 1l1 .8-1.3 1.8L10 3zM1 7h3v1.5H1zm11 0h3v1.5h-3zM1 11.5l3-1v1.5l-3 1zm14 0l-3-1v1.5l3 1z"
    />
  ),
  "build-project": (
    <path
      fillRule="evenodd"
      d="M9.5 1l5.5 5.5-2 2-1.5-1.5L6 12.5 3.5 15 1 12.5 3.5 10l5.5-5.5L7.5 3zM9 5.5l-5.5 5.5.9.9L10 6.5z"
    />
  ),
  copy: (
    <>
      <rect x="5.25" y="5.25" width="8.5" height="8.5" rx="1.25" />
      {s("M10.75 5.25V3.5a1.25 1.25 0 0 0-1.25-1.25h-6A1.25 1.25 0 0 0 2.25 3.5v6a1.25 1.25 0 0 0 1.25 1.25h1.75")}
    </>
  ),
} satisfies Record<string, ReactNode>;

export type IconName = keyof typeof DRAWINGS;
export const ICON_NAMES = Object.keys(DRAWINGS) as IconName[];
const FILLED: ReadonlySet<string> = new Set(["debug", "build-project"]);

interface IconProps {
  name: IconName;
  small?: boolean;
  rotate?: number;
  className?: string;
}

export function Icon({ name, small, rotate, className }: IconProps) {
  const filled = FILLED.has(name);
  return (
    <svg
      className={cx("tk-icon", small && "tk-icon--sm", className)}
      viewBox="0 0 16 16"
      aria-hidden="true"
      focusable="false"
      data-icon={name}
      data-rotate={rotate || undefined}
      fill={filled ? "currentColor" : "none"}
      stroke={filled ? "none" : "currentColor"}
      strokeLinecap={filled ? undefined : "round"}
      strokeLinejoin={filled ? undefined : "round"}
    >
      <g strokeWidth={filled ? undefined : 1.5}>{DRAWINGS[name]}</g>
    </svg>
  );
}
