// The tool windows the areas put in the main view: a panel under the stage ("bottom") or beside it
// ("right"), each showing itself when its area says so. The workbench mounts them in their order.
import { useSyncExternalStore, type ComponentType } from "react";

export interface ToolWindow {
  id: string;
  anchor: "bottom" | "right";
  // Lower first at its anchor.
  order: number;
  View: ComponentType;
}

const windows = new Map<string, ToolWindow>();
const listeners = new Set<() => void>();
let snapshot: readonly ToolWindow[] = [];

function changed(): void {
  snapshot = [...windows.values()].sort((a, b) => a.order - b.order);
  for (const l of [...listeners]) l();
}

export function registerToolWindow(window: ToolWindow): () => void {
  windows.set(window.id, window);
  changed();
  return () => {
    if (windows.get(window.id) !== window) return;
    windows.delete(window.id);
    changed();
  };
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useToolWindows(anchor: ToolWindow["anchor"]): ToolWindow[] {
  return useSyncExternalStore(subscribe, () => snapshot).filter((w) => w.anchor === anchor);
}
