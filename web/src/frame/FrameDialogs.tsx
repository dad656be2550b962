// The frame's dialog and pop-up menu, as ./dialogs holds them.
import { lazy, Suspense } from "react";
import { ContextMenu } from "../components";
import { useStore } from "../state";
import { framePopup, openPopup } from "../floor/dialogs";
import { frameDialog } from "./dialogs";
import { menuEntries } from "./menuEntries";

// The dialogs' code, which no first screen draws: fetched when one first opens, or by the window
// once its first screen is out (so a first open seldom waits on it).
export const loadFrameDialogs = () => import("./FrameDialogView");
const FrameDialogView = lazy(() => loadFrameDialogs().then(({ FrameDialogView }) => ({ default: FrameDialogView })));

export function FramePopup() {
  const menu = useStore(framePopup);
  if (!menu) return null;
  return (
    <ContextMenu
      at={{ x: menu.x, y: menu.y }}
      items={menuEntries(menu.items)}
      anchor={menu.anchor}
      label={menu.label}
      onClose={() => openPopup(null)}
    />
  );
}

export function FrameDialogs() {
  const dialog = useStore(frameDialog);
  if (dialog === null) return null;
  return (
    <Suspense fallback={null}>
      <FrameDialogView dialog={dialog} />
    </Suspense>
  );
}
