// The thread rail's toolbar (a new thread, the governance refresh and the console, then restart,
// stop and remove of the active thread) and the heading of a development with its threads.
import type { ReactNode } from "react";
import { Icon, IconButton } from "../components";
import type { Development } from "../developments/api";
import { selectedDevelopment } from "../developments/store";
import { railDevelopmentBadges } from "../floor/railMarks";
import { text } from "../i18n";
import { openThreadDialog } from "../threads/dialogs";

export function RailToolbar({
  active,
  refreshBlock,
  onRefresh,
  consoleRoot,
  onConsole,
  deleting,
  onRemove,
}: {
  active: string | null;
  // Why the governance refresh cannot run now, or null.
  refreshBlock: string | null;
  onRefresh: () => void;
  // The folder the console opens in: the focused project's, else the only open one's.
  consoleRoot: string | null;
  onConsole: (folder: string) => void;
  deleting: boolean;
  onRemove: (id: string) => void;
}) {
  return (
    <div className="rail-toolbar" role="toolbar" aria-label={text("rail.toolbar")}>
      <IconButton
        icon="plus"
        size="sm"
        label={text("rail.toolbar.newThread")}
        onClick={() => openThreadDialog({ kind: "newThread" })}
      />
      <IconButton
        icon="refresh"
        size="sm"
        label={
          refreshBlock
            ? text("rail.governanceRefreshBlocked", { reason: refreshBlock })
            : text("rail.governanceRefresh")
        }
        disabled={refreshBlock !== null}
        onClick={onRefresh}
      />
      <IconButton
        icon="toolwindow-terminal"
        size="sm"
        label={text("rail.toolbar.console")}
        disabled={!consoleRoot}
        onClick={() => consoleRoot && onConsole(consoleRoot)}
      />
      <span className="rail-toolbar-separator" />
      <IconButton
        icon="restart"
        size="sm"
        label={text("rail.toolbar.restart")}
        disabled={!active}
        onClick={() => active && openThreadDialog({ kind: "restart", id: active })}
      />
      <IconButton
        icon="stopped"
        size="sm"
        label={text("rail.toolbar.stop")}
        disabled={!active}
        onClick={() => active && openThreadDialog({ kind: "stop", id: active })}
      />
      <IconButton
        icon="close"
        size="sm"
        label={text("rail.toolbar.remove")}
        disabled={!active || deleting}
        onClick={() => active && onRemove(active)}
      />
    </div>
  );
}

export function RailDevelopment({
  development,
  selected,
  busy,
  onMenu,
  children,
}: {
  development: Development;
  selected: boolean;
  // Being deleted.
  busy: boolean;
  // Opens the development's menu; null outside a project.
  onMenu: ((at: { x: number; y: number }) => void) | null;
  children: ReactNode;
}) {
  return (
    <div role="rowgroup" className="rail-development" aria-busy={busy || undefined}>
      <div
        className={["rail-development-title", selected && "is-selected", busy && "is-retiring"]
          .filter(Boolean)
          .join(" ")}
        data-development-id={development.id}
        onClick={() => selectedDevelopment.set(development.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          selectedDevelopment.set(development.id);
          onMenu?.({ x: e.clientX, y: e.clientY });
        }}
      >
        <Icon name="development" small />
        <span className="rail-development-name">{development.name}</span>
        {railDevelopmentBadges(development.id).map((b) => (
          <span key={b.key} className={`rail-badge ${b.className}`} title={b.label}>
            {b.label}
          </span>
        ))}
        {busy && <span className="rail-state">{text("development.deleting")}</span>}
        {busy && <span className="tk-spinner" aria-hidden="true" />}
        {development.deleting && !busy && (
          <span className="rail-badge rail-badge--error" data-deletion-cut-short="true">
            {text("development.deletionCutShort")}
          </span>
        )}
        {onMenu && (
          <IconButton
            icon="more"
            size="sm"
            label={text("development.actionsOf", { name: development.name || development.id })}
            onClick={(e) => {
              e.stopPropagation();
              selectedDevelopment.set(development.id);
              const r = e.currentTarget.getBoundingClientRect();
              onMenu({ x: r.left, y: r.bottom });
            }}
          />
        )}
      </div>
      {children}
    </div>
  );
}
