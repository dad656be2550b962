// Mounted once per window: the dialogs, and the lists that follow the version-control state.
import { useEffect, type ReactElement } from "react";
import { scopeChangeListeners } from "../refresh";
import { ShelfDialogs } from "./Dialogs";
import { closeShelfDialog, startShelfFollow } from "./store";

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
