// What the areas add to the editor's two pop-up menus: the text area's and the gutter's. An entry
// is a list of action ids (shown with the action's title and chord, hidden while no area registers
// the action) or choices built for the menu's target; entries come after the editor's own rows, by
// their order.
import type { MenuItem } from "./menus";

// What the menu opened on: the editor view, its document's context and the pointer.
export interface EditorMenuTarget {
  view: unknown;
  context: unknown;
  at: { x: number; y: number };
}

interface EditorMenuEntry {
  id: string;
  // Lower first (100 when absent).
  order?: number;
  actions?: readonly (string | "-")[];
  // Labels by action id where the action's own title is not the one the menu shows.
  labels?: Readonly<Record<string, () => string>>;
  choices?: (target: EditorMenuTarget) => MenuItem[];
}

type EditorMenu = "text" | "gutter";

const entries: Record<EditorMenu, Map<string, EditorMenuEntry>> = { text: new Map(), gutter: new Map() };

// A later registration with the same id replaces the entry.
export function registerEditorMenuEntry(menu: EditorMenu, entry: EditorMenuEntry): () => void {
  entries[menu].set(entry.id, entry);
  return () => {
    if (entries[menu].get(entry.id) === entry) entries[menu].delete(entry.id);
  };
}

export function editorMenuEntries(menu: EditorMenu): EditorMenuEntry[] {
  return [...entries[menu].values()].sort((a, b) => (a.order ?? 100) - (b.order ?? 100));
}
