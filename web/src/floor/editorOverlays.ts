// What the areas draw with the editor: overlays over the editor area (a notice in its corner) and
// banners above each text editor (a line about its file). Each is drawn by its order (lower first,
// 100 when absent); a view with nothing to say renders nothing.
import type { ComponentType } from "react";
import { Store } from "../state";

interface EditorOverlay {
  id: string;
  order?: number;
  View: ComponentType<{ threadId: string }>;
}

// The editor a banner is drawn for: its thread, root, path, document id and the document's model.
export interface EditorBannerTarget {
  threadId: string;
  root: string;
  path: string;
  doc: number;
  model: unknown;
}

interface EditorBanner {
  id: string;
  order?: number;
  View: ComponentType<{ target: EditorBannerTarget }>;
}

const ordered = <T extends { order?: number }>(list: Iterable<T>): T[] =>
  [...list].sort((a, b) => (a.order ?? 100) - (b.order ?? 100));

function registry<T extends { id: string; order?: number }>() {
  const entries = new Map<string, T>();
  const store = new Store<readonly T[]>([]);
  // A later registration with the same id replaces the earlier one.
  const register = (entry: T): (() => void) => {
    entries.set(entry.id, entry);
    store.set(ordered(entries.values()));
    return () => {
      if (entries.get(entry.id) !== entry) return;
      entries.delete(entry.id);
      store.set(ordered(entries.values()));
    };
  };
  return { store, register };
}

const overlays = registry<EditorOverlay>();
const banners = registry<EditorBanner>();

export const editorOverlays: Store<readonly EditorOverlay[]> = overlays.store;
export const editorBanners: Store<readonly EditorBanner[]> = banners.store;
/** @testOnly */
export const registerEditorOverlay = overlays.register;
export const registerEditorBanner = banners.register;
