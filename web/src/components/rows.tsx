import type { CSSProperties, HTMLAttributes, ReactNode } from "react";
import { cx } from "./classes";
import { IconButton } from "./buttons";
import { Icon, type IconName } from "./icons";

interface TreeRowProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  level: number;
  label: ReactNode;
  description?: ReactNode;
  icon?: IconName | ReactNode;
  expandable?: boolean;
  expanded?: boolean;
  onToggle?: () => void;
  toggleLabel?: string;
  selected?: boolean;
  detail?: ReactNode;
  marks?: ReactNode;
  actions?: ReactNode;
  actionsAlways?: boolean;
}

function treeIndent(level: number): string {
  return level >= 2 ? `calc(${level - 1} * var(--tk-space-5))` : "0px";
}

export function TreeRow({
  level,
  label,
  description,
  icon,
  expandable,
  expanded,
  onToggle,
  toggleLabel,
  selected,
  detail,
  marks,
  actions,
  actionsAlways,
  className,
  style,
  ...rest
}: TreeRowProps) {
  let twisty: ReactNode;
  if (expandable && onToggle) {
    twisty = (
      <IconButton
        icon="chevron"
        size="sm"
        rotate={expanded ? 90 : undefined}
        label={toggleLabel ?? ""}
        className="tk-tree-twisty"
        tabIndex={-1}
        onPointerDown={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          onToggle();
        }}
        onKeyDown={(e) => e.stopPropagation()}
      />
    );
  } else if (expandable) {
    twisty = (
      <span className="tk-tree-twisty">
        <Icon name="chevron" small rotate={expanded ? 90 : undefined} />
      </span>
    );
  } else {
    twisty = <span className="tk-tree-twisty tk-tree-gap" />;
  }
  const iconNode =
    icon === undefined ? (
      <span className="tk-tree-icon tk-tree-gap" />
    ) : typeof icon === "string" ? (
      <Icon name={icon as IconName} className="tk-tree-icon" />
    ) : (
      <span className="tk-tree-icon">{icon}</span>
    );
  const indentStyle: CSSProperties = { paddingInlineStart: treeIndent(level), ...style };
  return (
    <div
      role="treeitem"
      aria-level={level}
      aria-expanded={expandable ? Boolean(expanded) : undefined}
      aria-selected={selected ?? false}
      className={cx("tk-row", "tk-tree-row", selected && "is-selected", className)}
      style={indentStyle}
      {...rest}
    >
      {twisty}
      {iconNode}
      <span className="tk-row-body">
        <span className="tk-tree-label">{label}</span>
        {description !== undefined && <span className="tk-caption">{description}</span>}
      </span>
      {detail !== undefined && <span className="tk-tree-detail">{detail}</span>}
      {marks !== undefined && <span className="tk-tree-marks">{marks}</span>}
      {actions !== undefined && <span className={cx("tk-tree-actions", actionsAlways && "is-always")}>{actions}</span>}
    </div>
  );
}

interface PanelHeaderProps {
  title: ReactNode;
  actions?: ReactNode;
  collapsed?: boolean;
  onToggleCollapsed?: () => void;
  collapseLabel?: string;
  className?: string;
}

export function PanelHeader({
  title,
  actions,
  collapsed,
  onToggleCollapsed,
  collapseLabel,
  className,
}: PanelHeaderProps) {
  return (
    <div className={cx("tk-panel-header", className)}>
      {onToggleCollapsed && (
        <IconButton
          icon="chevron"
          size="sm"
          rotate={collapsed ? undefined : 90}
          label={collapseLabel ?? ""}
          aria-expanded={!collapsed}
          onClick={onToggleCollapsed}
        />
      )}
      <span className="tk-panel-title">{title}</span>
      {!collapsed && actions !== undefined && <span className="tk-panel-actions">{actions}</span>}
    </div>
  );
}
