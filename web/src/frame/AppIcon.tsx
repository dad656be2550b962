// The application's icon as the desktop files carry it (resources/desktop/tarnwick.svg), drawn in the
// page itself so it needs no asset.
export function AppIcon({ size }: { size: number }) {
  return (
    <svg
      className="app-icon"
      width={size}
      height={size}
      viewBox="0 0 512 512"
      role="img"
      aria-hidden="true"
      focusable="false"
    >
      <rect width="512" height="512" fill="#3871e1" />
      <path d="M113 129h287v60H287v206h-61V189H113z" fill="#fff" />
    </svg>
  );
}
