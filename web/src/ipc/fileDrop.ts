// Files dropped onto the window from the desktop, as the desktop shell reports them.
import { subscribe, type UnlistenFn } from "./events";

// Files dropped onto the window from the desktop: their paths and where they fell (page pixels).
export function onFileDrop(handler: (paths: string[], position: { x: number; y: number } | null) => void): UnlistenFn {
  return subscribe<{ paths?: unknown; position?: { x?: unknown; y?: unknown } } | null>("tarnwick://drag-drop", (r) => {
    const paths = Array.isArray(r.payload?.paths)
      ? r.payload.paths.filter((p): p is string => typeof p === "string")
      : [];
    const at = r.payload?.position;
    const position = at && typeof at.x === "number" && typeof at.y === "number" ? { x: at.x, y: at.y } : null;
    handler(paths, position);
  });
}
