// What the areas draw for the main toolbar's widgets: the frame keeps the layout (which widget sits
// where, what the user moved), an area registers how its widget looks by the widget's id.
import type { ComponentType } from "react";

type TitleBarWidget = ComponentType<{ entry: string }>;

const widgets = new Map<string, TitleBarWidget>();

// Registered when the area is loaded, before the title bar is drawn.
export function registerTitleBarWidget(id: string, widget: TitleBarWidget): () => void {
  widgets.set(id, widget);
  return () => {
    if (widgets.get(id) === widget) widgets.delete(id);
  };
}

export function titleBarWidget(id: string): TitleBarWidget | undefined {
  return widgets.get(id);
}
