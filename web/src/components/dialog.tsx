import {
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";
import { text } from "../i18n";
import { IconButton } from "./buttons";
import { cx } from "./classes";
import {
  clampDialogSize,
  initialDialogSize,
  keepDialogSize,
  minDialogWidth,
  MIN_DIALOG_HEIGHT,
  type Size,
} from "./dialogSize";
import { closeFocusLayer, openFocusLayer, returnFocusToOnNextLayer, type FocusLayer } from "./focusReturn";
import { makeOthersInert } from "./inert";
import { portalLayer } from "./portalLayer";

// Open dialogs, the topmost last. Escape closes only the topmost, and at most one per key press.
interface OpenDialog {
  close: () => void;
}
const openDialogs: OpenDialog[] = [];
let escapeListening = false;

function onDocumentKeyDown(e: globalThis.KeyboardEvent): void {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const top = openDialogs[openDialogs.length - 1];
  if (!top) return;
  e.preventDefault();
  top.close();
}

function register(entry: OpenDialog): () => void {
  openDialogs.push(entry);
  if (!escapeListening) {
    document.addEventListener("keydown", onDocumentKeyDown);
    escapeListening = true;
  }
  return () => {
    const at = openDialogs.indexOf(entry);
    if (at >= 0) openDialogs.splice(at, 1);
  };
}

export function openDialogCount(): number {
  return openDialogs.length;
}

// The menu a dialog is opened from: focus goes back to its trigger when the dialog closes.
export const returnFocusToOnNextDialog = returnFocusToOnNextLayer;

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

// The fields a dialog's first key is typed into: text, not check boxes or buttons.
const TEXT_FIELD =
  'input:not([disabled]):not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([type="button"]):not([type="submit"]):not([type="reset"]):not([type="file"]):not([type="range"]):not([type="color"]), textarea:not([disabled]), [contenteditable="true"]';

function firstField(root: Element): HTMLElement | null {
  return (
    Array.from(root.querySelectorAll<HTMLElement>(TEXT_FIELD)).find(
      (el) => !el.closest("[inert]") && !el.closest("[hidden]") && el.getClientRects().length > 0,
    ) ?? null
  );
}

function focusableIn(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest("[inert]") && el.getAttribute("aria-hidden") !== "true",
  );
}

interface DialogProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  // Resizable dialogs need an id; their size is kept per id.
  id?: string;
  resizable?: boolean;
  width?: number;
  className?: string;
  role?: "dialog" | "alertdialog";
  labelledBy?: string;
}

function windowSize() {
  return { w: window.innerWidth, h: window.innerHeight };
}

export function Dialog({
  title,
  onClose,
  children,
  footer,
  id,
  resizable,
  width,
  className,
  role = "dialog",
}: DialogProps) {
  const backdrop = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const titleId = useRef(`tk-dialog-title-${Math.random().toString(36).slice(2)}`).current;
  const canResize = Boolean(resizable && id);
  const [size, setSize] = useState<Size | null>(() => {
    const { w, h } = windowSize();
    if (canResize) return initialDialogSize(id!, w, h, width);
    return null;
  });

  // Taken as the dialog first renders: a field of its own with autoFocus takes the focus before the
  // dialog's effects run.
  const [focusLayer] = useState<FocusLayer>(() => openFocusLayer(() => backdrop.current));

  useLayoutEffect(() => {
    const undoInert = makeOthersInert(backdrop.current!);
    const unregister = register({ close: () => close.current() });
    // A child that took focus as it mounted (an input with autoFocus) keeps it; else the first text
    // field takes it, so the first key typed lands there, and a dialog without one holds it itself.
    if (!panel.current?.contains(document.activeElement)) {
      const body = panel.current?.querySelector(".dialog-body");
      const field = body ? firstField(body) : null;
      if (field) field.focus();
      else panel.current?.focus();
    }
    return () => {
      unregister();
      undoInert();
      closeFocusLayer(focusLayer);
    };
  }, [focusLayer]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Tab") return;
    const items = focusableIn(panel.current!);
    e.preventDefault();
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
    items[next].focus();
  };

  const style = size
    ? { width: `${size.width}px`, height: `${size.height}px` }
    : width
      ? { width: `${width}px` }
      : undefined;

  return createPortal(
    <div ref={backdrop} className="dialog-backdrop">
      <div
        ref={panel}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={cx("tk-panel", "dialog", canResize && "is-resizable", className)}
        style={style}
        data-dialog-id={id}
        onKeyDown={onKeyDown}
      >
        <div className="dialog-header">
          <h1 id={titleId} className="tk-h1">
            {title}
          </h1>
          <IconButton icon="close" label={text("common.closeLower")} onClick={() => close.current()} />
        </div>
        <div className="dialog-body">{children}</div>
        {footer !== undefined && <div className="dialog-footer">{footer}</div>}
        {canResize && size && <ResizeHandles id={id!} size={size} setSize={setSize} />}
      </div>
    </div>,
    portalLayer(),
  );
}

type Axis = "width" | "height" | "size";

function ResizeHandles({ id, size, setSize }: { id: string; size: Size; setSize: (s: Size) => void }) {
  const drag = useRef<{ x: number; y: number; start: Size; axis: Axis } | null>(null);
  const latest = useRef(size);
  latest.current = size;

  const update = useCallback(
    (next: Size, keep: boolean) => {
      const { w, h } = windowSize();
      const clamped = clampDialogSize(next, w, h);
      setSize(clamped);
      latest.current = clamped;
      if (keep) keepDialogSize(id, clamped);
    },
    [id, setSize],
  );

  const handle = (axis: Axis) => {
    const { w, h } = windowSize();
    const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
      e.preventDefault();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      drag.current = { x: e.clientX, y: e.clientY, start: latest.current, axis };
    };
    const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
      const d = drag.current;
      if (!d) return;
      update(
        {
          width: d.axis === "height" ? d.start.width : d.start.width + (e.clientX - d.x),
          height: d.axis === "width" ? d.start.height : d.start.height + (e.clientY - d.y),
        },
        false,
      );
    };
    const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
      if (!drag.current) return;
      drag.current = null;
      e.currentTarget.releasePointerCapture?.(e.pointerId);
      keepDialogSize(id, latest.current);
    };
    const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
      const step = e.shiftKey ? 32 : 8;
      let dw = 0;
      let dh = 0;
      if (axis !== "height" && e.key === "ArrowRight") dw = step;
      else if (axis !== "height" && e.key === "ArrowLeft") dw = -step;
      else if (axis !== "width" && e.key === "ArrowDown") dh = step;
      else if (axis !== "width" && e.key === "ArrowUp") dh = -step;
      else return;
      e.preventDefault();
      e.stopPropagation();
      update({ width: latest.current.width + dw, height: latest.current.height + dh }, true);
    };
    const value = axis === "height" ? size.height : size.width;
    const min = axis === "height" ? MIN_DIALOG_HEIGHT : minDialogWidth(w);
    const max = axis === "height" ? Math.max(MIN_DIALOG_HEIGHT, h) : Math.max(min, w);
    return (
      <div
        key={axis}
        role="separator"
        tabIndex={0}
        aria-label={text(`dialog.${axis}`)}
        aria-orientation={axis === "height" ? "horizontal" : "vertical"}
        aria-valuenow={value}
        aria-valuemin={min}
        aria-valuemax={max}
        className={`dialog-resize dialog-resize--${axis}`}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onKeyDown={onKeyDown}
      />
    );
  };
  return (
    <>
      {handle("width")}
      {handle("height")}
      {handle("size")}
    </>
  );
}
