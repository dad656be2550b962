// Mounted once per window: the dialogs, and the lists that follow the version-control state.
import { useEffect, type ReactElement } from "react";
import { lazyDialog } from "../../floor/dialogs";
import { scopeChangeListeners } from "../refresh";
import { closeShelfDialog, shelfDialog, startShelfFollow } from "./store";

// The dialogs' script comes with the first one opened.
const ShelfDialogs = lazyDialog(
  shelfDialog,
  (d) => d !== null,
  () => import("./Dialogs").then((m) => m.ShelfDialogs),
);

export function ShelfHost(): ReactElement | null {
  useEffect(() => {
    const stop = startShelfFollow();
    scopeChangeListeners.add(closeShelfDialog);
    return () => {
      stop();
      scopeChangeListeners.delete(closeShelfDialog);
    };
  }, []);
  return <ShelfDialogs />;
}
