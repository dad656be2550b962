// Items the areas put on the status bar (left of the message line or right of it), their order, and
// which of them the user hid.
import type { ReactNode } from "react";

export interface StatusItem {
  id: string;
  side: "left" | "right";
  priority: number;
  // Items with a title can be hidden from the status bar's menu.
  title?: string;
  hiddenByDefault?: boolean;
  // The item's own span (class "frame-status-item"); it may use hooks.
  render(): ReactNode;
}

export const WIDGETS_KEY = "appearance.statusBarWidgets";

const items = new Map<string, StatusItem>();
const listeners = new Set<() => void>();
let snapshot: StatusItem[] = [];

function changed(): void {
  snapshot = [...items.values()];
  for (const l of [...listeners]) l();
}

export function registerStatusItem(item: StatusItem): () => void {
  items.set(item.id, item);
  changed();
  return () => {
    if (items.get(item.id) === item) {
      items.delete(item.id);
      changed();
    }
  };
}

export function statusItems(): StatusItem[] {
  return snapshot;
}

export function onStatusItemsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const byId = (a: StatusItem, b: StatusItem) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

// Left items by descending priority, right items by ascending priority, ties by id.
export function orderStatusItems(list: readonly StatusItem[]): { left: StatusItem[]; right: StatusItem[] } {
  return {
    left: list.filter((i) => i.side === "left").sort((a, b) => b.priority - a.priority || byId(a, b)),
    right: list.filter((i) => i.side === "right").sort((a, b) => a.priority - b.priority || byId(a, b)),
  };
}

// Visible unless stored false, or hidden by default and not stored true.
export function isVisible(item: StatusItem, stored: unknown): boolean {
  const map = stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const value = map[item.id];
  if (value === false) return false;
  if (value === true) return true;
  return !item.hiddenByDefault;
}

// The stored map after toggling one item.
export function toggleVisibility(item: StatusItem, stored: unknown): Record<string, boolean> {
  const map: Record<string, boolean> = {};
  if (stored && typeof stored === "object" && !Array.isArray(stored)) {
    for (const [k, v] of Object.entries(stored)) if (typeof v === "boolean") map[k] = v;
  }
  map[item.id] = !isVisible(item, stored);
  return map;
}
