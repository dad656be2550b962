// The editor's panels, shown as tabs by the Editor Panels tool window: the editor's parts register
// them, opening one shows the window, closing the last one hides it.
import type { ComponentType } from "react";
import type { IconName } from "../components";
import { Store } from "../state";
import { hideToolWindow, showToolWindow, type ToolWindowVisibility } from "./toolWindows";

export const EDITOR_PANELS_WINDOW = "editor-panels";

export interface EditorPanel {
  id: string;
  title: () => string;
  icon?: IconName;
  View: ComponentType;
  useBadge?: () => number | null | undefined;
  // The panel's own idea of being open: a change that leaves it open opens it in the window (its
  // area showed something new), one that closes it closes its tab, and closing the tab closes it.
  visibility?: ToolWindowVisibility;
}

interface EditorPanelsState {
  registry: Readonly<Record<string, EditorPanel>>;
  // In opening order.
  open: readonly string[];
  active: string | null;
}

export const editorPanels = new Store<EditorPanelsState>({ registry: {}, open: [], active: null });

const following = new Map<string, () => void>();

// False for an unknown id.
/** @testOnly */
export function openEditorPanel(id: string): boolean {
  const s = editorPanels.get();
  if (!s.registry[id]) return false;
  if (!s.open.includes(id) || s.active !== id)
    editorPanels.set({ ...s, open: s.open.includes(id) ? s.open : [...s.open, id], active: id });
  showToolWindow(EDITOR_PANELS_WINDOW, false);
  return true;
}

export function activateEditorPanel(id: string): void {
  const s = editorPanels.get();
  if (s.open.includes(id) && s.active !== id) editorPanels.set({ ...s, active: id });
}

// The panel before it becomes active, else the first one left; without any the window hides.
export function closeEditorPanel(id: string): void {
  const s = editorPanels.get();
  const at = s.open.indexOf(id);
  if (at < 0) return;
  const open = s.open.filter((p) => p !== id);
  const active = s.active === id ? (open[at - 1] ?? open[0] ?? null) : s.active;
  editorPanels.set({ ...s, open, active });
  s.registry[id]?.visibility?.hide();
  if (open.length === 0) hideToolWindow(EDITOR_PANELS_WINDOW);
}

// A later registration with the same id replaces the earlier one; unregistering closes it first.
export function registerEditorPanel(panel: EditorPanel): () => void {
  following.get(panel.id)?.();
  const s = editorPanels.get();
  editorPanels.set({ ...s, registry: { ...s.registry, [panel.id]: panel } });
  const v = panel.visibility;
  if (v) {
    const follow = () => {
      if (editorPanels.get().registry[panel.id] !== panel) return;
      if (v.shown()) openEditorPanel(panel.id);
      else if (editorPanels.get().open.includes(panel.id)) closeEditorPanel(panel.id);
    };
    following.set(panel.id, v.subscribe(follow));
    if (v.shown()) openEditorPanel(panel.id);
  }
  return () => {
    if (editorPanels.get().registry[panel.id] !== panel) return;
    following.get(panel.id)?.();
    following.delete(panel.id);
    closeEditorPanel(panel.id);
    const registry = { ...editorPanels.get().registry };
    delete registry[panel.id];
    editorPanels.set({ ...editorPanels.get(), registry });
  };
}
