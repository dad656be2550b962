// The shelf tab's selected node (a shelf, or one of its files) and what the toolbar, its menu and the
// shelf actions do with it.
import { commitState } from "../state";
import type { ShelfEntry } from "./api";
import { loadShelves, shelfDialog, shelfList } from "./store";

export const SEP = "\u0000";

interface ShelfNode {
  entry: ShelfEntry;
  path?: string;
}

// The node a toolbar or menu action works on: a shelf, or one of its files.
export function nodeOf(entries: readonly ShelfEntry[], id: string | null): ShelfNode | null {
  if (id === null) return null;
  const [shelf, path] = id.split(SEP);
  const entry = entries.find((e) => e.id === shelf);
  if (!entry) return null;
  return path !== undefined && entry.files.some((f) => f.path === path) ? { entry, path } : { entry };
}

export function selectedShelfNode(): ShelfNode | null {
  return nodeOf(shelfList.get().entries, commitState.get().selectedShelf);
}

export function unshelveSelected(): void {
  const n = selectedShelfNode();
  if (n) shelfDialog.set({ kind: "unshelve", entry: n.entry, path: n.path });
}

export function deleteSelectedShelf(): void {
  const n = selectedShelfNode();
  if (n) shelfDialog.set({ kind: "deleteShelf", entry: n.entry, path: n.path });
}

// A whole shelf is renamed, not one of its files.
export function renameSelectedShelf(): void {
  const n = selectedShelfNode();
  if (n && n.path === undefined) shelfDialog.set({ kind: "renameShelf", entry: n.entry });
}

export function refreshShelves(): Promise<void> {
  return loadShelves();
}
