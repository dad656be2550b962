// The tool windows the areas put around the editor. A window with a title is placed by the frame
// (a slot of its side, a stripe button, a stored layout per project); one without is a panel of the
// editor area (under or beside the stage) that shows itself when its area says so.
import { useSyncExternalStore, type ComponentType } from "react";
import type { IconName } from "../components";
import { Store } from "../state";
import type { MenuItem } from "./menus";

type ToolWindowSide = "left" | "bottom" | "right";

// An area's own idea of whether its window is shown, which the frame follows and sets: a window that
// its area shows (a run that starts) takes its slot, and one the frame hides is hidden there too.
export interface ToolWindowVisibility {
  shown(): boolean;
  show(): void;
  hide(): void;
  subscribe(listener: () => void): () => void;
}

export interface ToolWindow {
  id: string;
  anchor: ToolWindowSide;
  // Lower first at its anchor (absent: 100).
  order?: number;
  View: ComponentType;
  // The frame's windows: the title as the catalog gives it now.
  title?: () => string;
  icon?: IconName;
  // Starts in its side's split slot.
  secondary?: boolean;
  // "onUse": no stripe button until it has been shown once.
  stripe?: "shown" | "onUse";
  startsHidden?: boolean;
  // The view draws its own header with its own hide button.
  ownHeader?: boolean;
  visibility?: ToolWindowVisibility;
  headerContent?: ComponentType;
  headerActions?: ComponentType;
  headerMenu?: () => MenuItem[];
  useBadge?: () => number | string | null | undefined;
  useBadgeTone?: () => "info" | "warning" | "error" | null | undefined;
}

// A visibility kept in a store of the area's: `read` says whether it is shown, `write` gives the
// store's next value.
export function storeVisibility<T>(
  store: { get(): T; update(change: (value: T) => T): void; subscribe(listener: () => void): () => void },
  read: (value: T) => boolean,
  write: (value: T, shown: boolean) => T,
): ToolWindowVisibility {
  return {
    shown: () => read(store.get()),
    show: () => store.update((v) => (read(v) ? v : write(v, true))),
    hide: () => store.update((v) => (read(v) ? write(v, false) : v)),
    subscribe: store.subscribe,
  };
}

const windows = new Map<string, ToolWindow>();
const listeners = new Set<() => void>();
let snapshot: readonly ToolWindow[] = [];

function changed(): void {
  snapshot = [...windows.values()].sort((a, b) => (a.order ?? 100) - (b.order ?? 100));
  for (const l of [...listeners]) l();
}

// A later registration with the same id replaces the earlier one.
export function registerToolWindow(window: ToolWindow): () => void {
  windows.set(window.id, window);
  changed();
  return () => {
    if (windows.get(window.id) !== window) return;
    windows.delete(window.id);
    changed();
  };
}

export function onToolWindowsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function registeredToolWindows(): readonly ToolWindow[] {
  return snapshot;
}

export function isFrameWindow(w: ToolWindow): boolean {
  return w.title !== undefined;
}

// The frame's windows, in order.
export function useFrameWindows(): ToolWindow[] {
  return useSyncExternalStore(onToolWindowsChanged, registeredToolWindows).filter(isFrameWindow);
}

// The editor area's own panels at an anchor.
export function useToolWindows(anchor: "bottom" | "right"): ToolWindow[] {
  return useSyncExternalStore(onToolWindowsChanged, registeredToolWindows).filter(
    (w) => !isFrameWindow(w) && w.anchor === anchor,
  );
}

// What the frame offers the areas once it is mounted (a window's own area shows it, opens a terminal
// in it …); before that, and in a window without the frame, nothing happens.
interface ToolWindowOperations {
  show(id: string, focus?: boolean): void;
  hide(id: string): void;
  isVisible(id: string): boolean;
}

let operations: ToolWindowOperations | null = null;

export function setToolWindowOperations(ops: ToolWindowOperations | null): void {
  operations = ops;
}

export function showToolWindow(id: string, focus = false): void {
  operations?.show(id, focus);
}

export function hideToolWindow(id: string): void {
  operations?.hide(id);
}

export function isToolWindowVisible(id: string): boolean {
  return operations?.isVisible(id) ?? false;
}

// The project whose layout the frame shows (null before one is loaded).
export const toolWindowScope = new Store<string | null>(null);
