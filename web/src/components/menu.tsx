import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { cx } from "./classes";
import { returnFocusToOnNextDialog } from "./dialog";
import { Icon, type IconName } from "./icons";

export type MenuEntry =
  | { separator: true }
  | {
      separator?: false;
      label: string;
      action?: () => void;
      disabled?: boolean;
      checked?: boolean;
      icon?: IconName;
      shortcut?: string;
      danger?: boolean;
      submenu?: boolean;
      ariaLabel?: string;
      // Items of a submenu this item opens.
      items?: readonly MenuEntry[];
    };

export const MENU_MARGIN = 8;

// Moves a box drawn at (x, y) so that it stays at least 8 px inside the window on every side.
export function keepInside(
  x: number,
  y: number,
  width: number,
  height: number,
  windowWidth: number,
  windowHeight: number,
  margin = MENU_MARGIN,
): { x: number; y: number } {
  const fit = (at: number, size: number, limit: number) => Math.max(margin, Math.min(at, limit - margin - size));
  return { x: fit(x, width, windowWidth), y: fit(y, height, windowHeight) };
}

function enabledIndexes(items: readonly MenuEntry[]): number[] {
  return items.flatMap((item, i) => (!item.separator && !item.disabled ? [i] : []));
}

export interface MenuListProps {
  items: readonly MenuEntry[];
  onClose: () => void;
  className?: string;
  id?: string;
  labelledBy?: string;
  autoFocus?: boolean;
  // Gives submenus the ids "menu-subtrigger-" and "menu-subpanel-" + the label.
  submenuIds?: boolean;
}

// The items of a menu with their keyboard behaviour; used by the context menu and the menu bar.
export function MenuList({ items, onClose, className, id, labelledBy, autoFocus = true, submenuIds }: MenuListProps) {
  const refs = useRef<(HTMLElement | null)[]>([]);
  const [openSub, setOpenSub] = useState<number | null>(null);
  useEffect(() => {
    if (!autoFocus) return;
    const first = enabledIndexes(items)[0];
    if (first !== undefined) refs.current[first]?.focus();
  }, [autoFocus, items]);
  const choose = (index: number) => {
    const item = items[index];
    if (item.separator || item.disabled) return;
    if (item.items) {
      setOpenSub(index);
      return;
    }
    onClose();
    item.action?.();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const enabled = enabledIndexes(items);
    if (enabled.length === 0) return;
    const current = refs.current.findIndex((el) => el === document.activeElement);
    const pos = enabled.indexOf(current);
    const item = current >= 0 ? items[current] : undefined;
    if (e.key === "ArrowRight" && item && !item.separator && item.items && !item.disabled) {
      e.preventDefault();
      e.stopPropagation();
      setOpenSub(current);
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      e.stopPropagation();
      const step = e.key === "ArrowDown" ? 1 : -1;
      const next = pos < 0 ? (step === 1 ? 0 : enabled.length - 1) : (pos + step + enabled.length) % enabled.length;
      refs.current[enabled[next]]?.focus();
    } else if (e.key === "Home" || e.key === "End") {
      e.preventDefault();
      e.stopPropagation();
      refs.current[enabled[e.key === "Home" ? 0 : enabled.length - 1]]?.focus();
    } else if (e.key === "Enter" || e.key === " ") {
      if (current >= 0) {
        e.preventDefault();
        e.stopPropagation();
        choose(current);
      }
    }
  };
  return (
    <div role="menu" id={id} aria-labelledby={labelledBy} className={cx("tk-menu", className)} onKeyDown={onKeyDown}>
      {items.map((item, index) =>
        item.separator ? (
          <div key={index} role="separator" className="tk-menu-separator" />
        ) : (
          <div
            key={index}
            ref={(el) => {
              refs.current[index] = el;
            }}
            id={item.items && submenuIds ? `menu-subtrigger-${subKey(item.label)}` : undefined}
            role={item.checked !== undefined ? "menuitemcheckbox" : "menuitem"}
            aria-checked={item.checked}
            aria-disabled={item.disabled || undefined}
            aria-haspopup={item.submenu || item.items ? "menu" : undefined}
            aria-expanded={item.items ? openSub === index : undefined}
            aria-label={item.ariaLabel}
            tabIndex={-1}
            className={cx("tk-menu-item", item.danger && "tk-menu-item--destructive", item.disabled && "is-disabled")}
            onClick={() => choose(index)}
          >
            <span className="tk-menu-item-icon">
              {item.checked ? <Icon name="check" small /> : item.icon ? <Icon name={item.icon} small /> : null}
            </span>
            <span className="tk-menu-item-label">{item.label}</span>
            {item.shortcut && <span className="tk-menu-item-shortcut">{item.shortcut}</span>}
            {(item.submenu || item.items) && <Icon name="chevron" small className="tk-menu-item-caret" />}
            {item.items && openSub === index && (
              <div
                className="tk-submenu"
                onClick={(e) => e.stopPropagation()}
                onKeyDown={(e) => {
                  if (e.key === "ArrowLeft" || e.key === "Escape") {
                    e.preventDefault();
                    e.stopPropagation();
                    setOpenSub(null);
                    refs.current[index]?.focus();
                  }
                }}
              >
                <MenuList
                  items={item.items}
                  id={submenuIds ? `menu-subpanel-${subKey(item.label)}` : undefined}
                  labelledBy={submenuIds ? `menu-subtrigger-${subKey(item.label)}` : undefined}
                  submenuIds={submenuIds}
                  onClose={() => {
                    setOpenSub(null);
                    onClose();
                  }}
                />
              </div>
            )}
          </div>
        ),
      )}
    </div>
  );
}

export interface ContextMenuProps {
  at: { x: number; y: number };
  items: readonly MenuEntry[];
  onClose: () => void;
  // A scroll of something that contains the anchor closes the menu.
  anchor?: Element | null;
}

export function ContextMenu({ at, items, onClose, anchor }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(at);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos(keepInside(at.x, at.y, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [at.x, at.y]);

  useEffect(() => {
    const shut = () => close.current();
    const onPointerDown = (e: Event) => {
      if (box.current && !box.current.contains(e.target as Node)) shut();
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        shut();
      }
    };
    const onScroll = (e: Event) => {
      const target = e.target;
      if (target instanceof Node && box.current?.contains(target)) return;
      if (target === document || target === window) return shut();
      if (!anchor || (target instanceof Node && target.contains(anchor))) shut();
    };
    // Capture: the menu answers Escape before a dialog under it does.
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", shut);
    window.addEventListener("blur", shut);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", shut);
      window.removeEventListener("blur", shut);
    };
  }, [anchor]);

  return createPortal(
    <div ref={box} className="context-menu-host" style={{ position: "fixed", left: `${pos.x}px`, top: `${pos.y}px` }}>
      <MenuList items={items} onClose={() => close.current()} className="context-menu" />
    </div>,
    document.body,
  );
}

export interface MenuBarMenu {
  label: string;
  items: readonly MenuEntry[];
}

export const MENU_PANEL_MIN = 96;

// An open panel is at most the space below its top minus 8 px, and never less than 96 px.
export function menuPanelMaxHeight(top: number, windowHeight: number): number {
  return Math.max(MENU_PANEL_MIN, windowHeight - top - MENU_MARGIN);
}

export function subKey(label: string): string {
  return label.replace(/ /g, "-");
}

// A dialog a menu item opens gives focus back to the menu's trigger when it closes.
function withFocusReturn(items: readonly MenuEntry[], trigger: () => HTMLElement | null): MenuEntry[] {
  return items.map((item) =>
    item.separator
      ? item
      : {
          ...item,
          items: item.items ? withFocusReturn(item.items, trigger) : undefined,
          action: item.action
            ? () => {
                returnFocusToOnNextDialog(trigger());
                item.action!();
              }
            : undefined,
        },
  );
}

export function MenuBar({ menus, label }: { menus: readonly MenuBarMenu[]; label?: string }) {
  const [open, setOpen] = useState<number | null>(null);
  const [maxHeight, setMaxHeight] = useState<number | undefined>();
  const triggers = useRef<(HTMLButtonElement | null)[]>([]);
  const bar = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (open === null) return;
    const measure = () => {
      const trigger = triggers.current[open];
      const top = trigger ? trigger.getBoundingClientRect().bottom : 0;
      setMaxHeight(menuPanelMaxHeight(top, window.innerHeight));
    };
    measure();
    window.addEventListener("resize", measure);
    const onPointerDown = (e: Event) => {
      if (bar.current && !bar.current.contains(e.target as Node)) setOpen(null);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => {
      window.removeEventListener("resize", measure);
      document.removeEventListener("pointerdown", onPointerDown, true);
    };
  }, [open]);

  const closeMenu = (index: number) => {
    setOpen(null);
    triggers.current[index]?.focus();
  };

  const onTriggerKey = (e: KeyboardEvent, index: number) => {
    if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      setOpen(index);
    } else if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
      e.preventDefault();
      const next = (index + (e.key === "ArrowRight" ? 1 : -1) + menus.length) % menus.length;
      triggers.current[next]?.focus();
      if (open !== null) setOpen(next);
    }
  };

  return (
    <div ref={bar} role="menubar" aria-label={label} className="tk-menubar">
      {menus.map((menu, index) => (
        <div key={menu.label} className="tk-menubar-entry">
          <button
            ref={(el) => {
              triggers.current[index] = el;
            }}
            id={`menu-trigger-${index}`}
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === index}
            aria-controls={open === index ? `menu-panel-${index}` : undefined}
            className={cx("tk-menubar-trigger", open === index && "is-selected")}
            onClick={() => setOpen(open === index ? null : index)}
            onKeyDown={(e) => onTriggerKey(e, index)}
          >
            {menu.label}
          </button>
          {open === index && (
            <div
              className="tk-menubar-panel"
              style={{ maxHeight: maxHeight !== undefined ? `${maxHeight}px` : undefined }}
              onKeyDown={(e) => {
                if (e.key === "Escape") {
                  e.preventDefault();
                  e.stopPropagation();
                  closeMenu(index);
                } else if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
                  e.preventDefault();
                  const next = (index + (e.key === "ArrowRight" ? 1 : -1) + menus.length) % menus.length;
                  setOpen(next);
                  triggers.current[next]?.focus();
                }
              }}
            >
              <MenuList
                id={`menu-panel-${index}`}
                labelledBy={`menu-trigger-${index}`}
                items={withFocusReturn(menu.items, () => triggers.current[index])}
                submenuIds
                onClose={() => setOpen(null)}
              />
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
