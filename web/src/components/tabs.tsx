import { useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { text } from "../i18n";
import { cx } from "./classes";
import { Icon, type IconName } from "./icons";

export interface TabItem {
  id: string;
  label: ReactNode;
  icon?: IconName;
  suffix?: ReactNode;
  count?: number;
  actions?: ReactNode;
  closable?: boolean;
  closeLabel?: string;
}

interface TabsProps {
  tabs: readonly TabItem[];
  selected: string | null;
  onSelect: (id: string) => void;
  onClose?: (id: string) => void;
  onMenu?: (id: string, at: { x: number; y: number }) => void;
  variant?: "stage" | "bottom";
  closeAs?: "button" | "mark";
  // Plain buttons instead of real tabs.
  plain?: boolean;
  roving?: boolean;
  label?: string;
  className?: string;
}

export function Tabs({
  tabs,
  selected,
  onSelect,
  onClose,
  onMenu,
  variant,
  closeAs = "button",
  plain,
  roving,
  label,
  className,
}: TabsProps) {
  const refs = useRef(new Map<string, HTMLElement>());
  const focusAndSelect = (index: number) => {
    const tab = tabs[index];
    onSelect(tab.id);
    refs.current.get(tab.id)?.focus();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLElement>, index: number) => {
    const tab = tabs[index];
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSelect(tab.id);
    } else if (e.key === "Delete" && closeAs === "mark" && tab.closable && onClose) {
      e.preventDefault();
      onClose(tab.id);
    } else if ((e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) && onMenu) {
      e.preventDefault();
      const r = e.currentTarget.getBoundingClientRect();
      onMenu(tab.id, { x: r.left, y: r.bottom });
    } else if (roving && (e.key === "ArrowRight" || e.key === "ArrowLeft")) {
      e.preventDefault();
      const step = e.key === "ArrowRight" ? 1 : -1;
      focusAndSelect((index + step + tabs.length) % tabs.length);
    } else if (roving && (e.key === "Home" || e.key === "End")) {
      e.preventDefault();
      focusAndSelect(e.key === "Home" ? 0 : tabs.length - 1);
    }
  };
  const close = (e: MouseEvent, id: string) => {
    e.stopPropagation();
    onClose?.(id);
  };
  return (
    <div
      role={plain ? undefined : "tablist"}
      aria-label={label}
      className={cx("tk-tabs", variant && `tk-tabs--${variant}`, className)}
    >
      {tabs.map((tab, index) => {
        const isSelected = tab.id === selected;
        const closeLabel = tab.closeLabel ?? text("common.closeLower");
        return (
          <div
            key={tab.id}
            ref={(el) => {
              if (el) refs.current.set(tab.id, el);
              else refs.current.delete(tab.id);
            }}
            role={plain ? "button" : "tab"}
            aria-selected={plain ? undefined : isSelected}
            tabIndex={plain ? 0 : isSelected ? 0 : -1}
            className={cx("tk-tab", isSelected && "is-selected")}
            onClick={() => onSelect(tab.id)}
            onKeyDown={(e) => onKeyDown(e, index)}
            onContextMenu={
              onMenu
                ? (e) => {
                    e.preventDefault();
                    onMenu(tab.id, { x: e.clientX, y: e.clientY });
                  }
                : undefined
            }
          >
            {tab.icon && <Icon name={tab.icon} small />}
            <span className="tk-tab-label">{tab.label}</span>
            {tab.suffix !== undefined && <span className="tk-tab-suffix">{tab.suffix}</span>}
            {tab.count !== undefined && tab.count > 0 && <span className="tk-badge tk-tab-count">{tab.count}</span>}
            {tab.actions}
            {tab.closable &&
              onClose &&
              (closeAs === "button" ? (
                <button
                  type="button"
                  className="tk-btn tk-btn--ghost tk-btn--sm tk-btn--icon tk-tab-close"
                  aria-label={closeLabel}
                  data-tooltip={closeLabel}
                  tabIndex={-1}
                  onClick={(e) => close(e, tab.id)}
                >
                  <Icon name="close" small />
                </button>
              ) : (
                <span className="tk-tab-close" aria-hidden="true" onClick={(e) => close(e, tab.id)}>
                  <Icon name="close" small />
                </span>
              ))}
          </div>
        );
      })}
    </div>
  );
}
