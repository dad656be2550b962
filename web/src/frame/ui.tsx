// The few interface pieces the frame draws: a modal dialog, the menu bar and a context menu.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { text } from "../i18n";
import type { MenuItem } from "./menuModel";

type Item = Extract<MenuItem, { kind: "item" }>;

// ---------------------------------------------------------------------------------------------
// Inertness, counted: nested dialogs and elements that were inert before all come out right.

const inertCounts = new Map<Element, number>();

function makeInert(el: Element): void {
  const n = inertCounts.get(el);
  if (n === undefined) {
    if (el.hasAttribute("inert")) return; // inert before any dialog: not ours to undo
    el.setAttribute("inert", "");
    inertCounts.set(el, 1);
  } else inertCounts.set(el, n + 1);
}

function releaseInert(el: Element): void {
  const n = inertCounts.get(el);
  if (n === undefined) return;
  if (n <= 1) {
    inertCounts.delete(el);
    el.removeAttribute("inert");
  } else inertCounts.set(el, n - 1);
}

function siblingsUpToBody(el: Element): Element[] {
  const out: Element[] = [];
  for (let node: Element | null = el; node && node !== document.body && node.parentElement; node = node.parentElement) {
    for (const sib of Array.from(node.parentElement.children)) {
      if (sib !== node && !(sib instanceof HTMLScriptElement) && !(sib instanceof HTMLStyleElement)) out.push(sib);
    }
  }
  return out;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.closest("[inert]"));
}

// Open dialogs, topmost last. Escape closes only the topmost, and one press closes at most one.
const openDialogs: symbol[] = [];

export interface DialogProps {
  title: string;
  onClose(): void;
  children: ReactNode;
  footer?: ReactNode;
  className?: string;
  region?: string;
  // Where focus goes on close when the element that had it is gone (the menu it came from).
  returnFocusTo?: () => HTMLElement | null;
}

export function Dialog({ title, onClose, children, footer, className, region, returnFocusTo }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const [me] = useState(() => Symbol("dialog"));
  const titleId = useRef(`dialog-title-${Math.random().toString(36).slice(2)}`).current;

  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const inerted = backdrop.current ? siblingsUpToBody(backdrop.current) : [];
    inerted.forEach(makeInert);
    openDialogs.push(me);
    panel.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== me) return;
      if (e.key === "Escape" && !e.defaultPrevented) {
        e.preventDefault();
        e.stopImmediatePropagation();
        closeRef.current();
      } else if (e.key === "Tab" && panel.current) {
        const list = focusables(panel.current);
        e.preventDefault();
        if (list.length === 0) return;
        const at = list.indexOf(document.activeElement as HTMLElement);
        const next = e.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at < 0 || at === list.length - 1 ? 0 : at + 1;
        list[next].focus();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      openDialogs.splice(openDialogs.indexOf(me), 1);
      inerted.forEach(releaseInert);
      const target = before?.isConnected && before !== document.body ? before : returnFocusTo?.();
      target?.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return createPortal(
    <div className="dialog-backdrop" ref={backdrop}>
      <div
        ref={panel}
        className={["tk-panel", "dialog", className].filter(Boolean).join(" ")}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-label={region}
        tabIndex={-1}
      >
        <div className="dialog-header">
          <h1 className="tk-h1" id={titleId}>
            {title}
          </h1>
          <button type="button" className="tk-btn tk-btn--ghost tk-btn--icon" aria-label={text("common.closeLower")} onClick={() => onClose()}>
            ×
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer && <div className="dialog-footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}

// ---------------------------------------------------------------------------------------------
// Menu panel: a list of items with Up/Down among the enabled ones (wrapping) and submenus.

function enabledItems(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(':scope > [role^="menuitem"]:not([aria-disabled="true"])'));
}

function moveFocus(panel: HTMLElement, delta: 1 | -1): void {
  const list = enabledItems(panel);
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement as HTMLElement);
  const next = at < 0 ? (delta > 0 ? 0 : list.length - 1) : (at + delta + list.length) % list.length;
  list[next].focus();
}

interface PanelProps {
  id: string;
  items: MenuItem[];
  labelledBy?: string;
  onChoose(item: Item): void;
  onClose(how: "escape" | "left" | "right"): void;
  style?: React.CSSProperties;
  className?: string;
  autoFocus?: boolean;
}

function MenuPanel({ id, items, labelledBy, onChoose, onClose, style, className, autoFocus = true }: PanelProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [openSub, setOpenSub] = useState<string | null>(null);
  useEffect(() => {
    if (autoFocus && ref.current) enabledItems(ref.current)[0]?.focus();
  }, [autoFocus]);
  const onKey = (e: ReactKeyboardEvent) => {
    if (!ref.current || e.target instanceof Node === false) return;
    if (!ref.current.contains(e.target as Node) || (e.target as HTMLElement).closest('[role="menu"]') !== ref.current) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      e.stopPropagation();
      moveFocus(ref.current, e.key === "ArrowDown" ? 1 : -1);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose("escape");
    } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      const sub = (e.target as HTMLElement).dataset.sub;
      if (e.key === "ArrowRight" && sub) {
        e.preventDefault();
        e.stopPropagation();
        setOpenSub(sub);
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      onClose(e.key === "ArrowLeft" ? "left" : "right");
    }
  };
  return (
    <div ref={ref} id={id} role="menu" aria-labelledby={labelledBy} className={["tk-menu", className].filter(Boolean).join(" ")} style={style} onKeyDown={onKey}>
      {items.map((it, i) => {
        if (it.kind === "separator") return <div key={`sep${i}`} role="separator" className="tk-menu-separator" />;
        const subKey = it.items ? it.label.replace(/ /g, "-") : undefined;
        const activate = () => {
          if (it.disabled) return;
          if (it.items) setOpenSub(subKey!);
          else onChoose(it);
        };
        return (
          <div
            key={it.id}
            id={subKey ? `menu-subtrigger-${subKey}` : undefined}
            role={it.checked !== undefined ? "menuitemcheckbox" : "menuitem"}
            aria-checked={it.checked}
            aria-disabled={it.disabled || undefined}
            aria-haspopup={it.items ? "menu" : undefined}
            aria-expanded={it.items ? openSub === subKey : undefined}
            data-item-id={it.id}
            data-sub={subKey}
            tabIndex={-1}
            className={["tk-menu-item", it.disabled ? "is-disabled" : ""].filter(Boolean).join(" ")}
            onClick={activate}
            onMouseEnter={() => setOpenSub(it.items ? subKey! : null)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                e.stopPropagation();
                activate();
              }
            }}
          >
            <span className="tk-menu-check">{it.checked ? "✓" : ""}</span>
            <span className="tk-menu-label">{it.label}</span>
            {it.shortcut && <span className="tk-menu-shortcut">{it.shortcut}</span>}
            {it.items && <span className="tk-menu-caret">›</span>}
            {it.items && openSub === subKey && (
              <MenuPanel
                id={`menu-subpanel-${subKey}`}
                items={it.items}
                labelledBy={`menu-subtrigger-${subKey}`}
                className="tk-submenu"
                onChoose={onChoose}
                onClose={(how) => {
                  setOpenSub(null);
                  if (how === "escape" || how === "left") ref.current?.querySelector<HTMLElement>(`[data-sub="${subKey}"]`)?.focus();
                  else onClose(how);
                }}
              />
            )}
          </div>
        );
      })}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Menu bar: one trigger per menu; arrow keys move within the open menu and between menus.

export interface BarMenu {
  id: string;
  label: string;
  items: MenuItem[];
}

export function MenuBar({ menus, onOpenChange }: { menus: BarMenu[]; onOpenChange?(open: number | null): void }) {
  const [open, setOpen] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const [maxHeight, setMaxHeight] = useState<number | undefined>(undefined);
  const trigger = (i: number) => document.getElementById(`menu-trigger-${i}`);

  const show = (i: number | null) => {
    setOpen(i);
    onOpenChange?.(i);
  };

  useEffect(() => {
    if (open === null) return;
    const fit = () => {
      const top = trigger(open)?.getBoundingClientRect().bottom ?? 0;
      setMaxHeight(Math.max(96, window.innerHeight - top - 8));
    };
    fit();
    const onPress = (e: PointerEvent) => {
      if (!bar.current?.contains(e.target as Node)) show(null);
    };
    window.addEventListener("resize", fit);
    document.addEventListener("pointerdown", onPress, true);
    return () => {
      window.removeEventListener("resize", fit);
      document.removeEventListener("pointerdown", onPress, true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const choose = (item: Item) => {
    const from = open;
    show(null);
    if (from !== null) trigger(from)?.focus();
    item.run?.();
  };

  const onTriggerKey = (i: number) => (e: ReactKeyboardEvent) => {
    const n = menus.length;
    if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
      e.preventDefault();
      const next = (i + (e.key === "ArrowRight" ? 1 : -1) + n) % n;
      trigger(next)?.focus();
      if (open !== null) show(next);
    } else if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      show(i);
    } else if (e.key === "Escape" && open !== null) {
      e.preventDefault();
      show(null);
    }
  };

  return (
    <div className="tk-menubar" role="menubar" ref={bar}>
      {menus.map((m, i) => (
        <div className="tk-menubar-entry" key={m.id}>
          <button
            type="button"
            id={`menu-trigger-${i}`}
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === i}
            aria-controls={open === i ? `menu-panel-${i}` : undefined}
            tabIndex={i === 0 ? 0 : -1}
            className={["tk-menubar-trigger", open === i ? "is-selected" : ""].filter(Boolean).join(" ")}
            onClick={() => show(open === i ? null : i)}
            onMouseEnter={() => open !== null && open !== i && show(i)}
            onKeyDown={onTriggerKey(i)}
          >
            {m.label}
          </button>
          {open === i && (
            <MenuPanel
              id={`menu-panel-${i}`}
              items={m.items}
              labelledBy={`menu-trigger-${i}`}
              className="tk-menubar-panel"
              style={{ maxHeight }}
              onChoose={choose}
              onClose={(how) => {
                if (how === "escape") {
                  show(null);
                  trigger(i)?.focus();
                  return;
                }
                const next = (i + (how === "right" ? 1 : -1) + menus.length) % menus.length;
                show(next);
                trigger(next)?.focus();
              }}
            />
          )}
        </div>
      ))}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Context menu at a point, kept 8 px inside the window.

export function ContextMenu({ x, y, items, onClose }: { x: number; y: number; items: MenuItem[]; onClose(): void }) {
  const holder = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = holder.current?.firstElementChild as HTMLElement | null;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const left = Math.max(8, Math.min(x, window.innerWidth - r.width - 8));
    const top = Math.max(8, Math.min(y, window.innerHeight - r.height - 8));
    setPos({ left, top });
  }, [x, y]);
  useEffect(() => {
    const close = () => onClose();
    const onPress = (e: PointerEvent) => {
      if (!holder.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener("pointerdown", onPress, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [onClose]);
  return createPortal(
    <div ref={holder}>
      <MenuPanel
        id="context-menu"
        items={items}
        className="context-menu"
        style={{ position: "fixed", left: pos.left, top: pos.top }}
        onChoose={(item) => {
          onClose();
          item.run?.();
        }}
        onClose={() => onClose()}
      />
    </div>,
    document.body,
  );
}
