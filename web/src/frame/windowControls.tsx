// What both forms of the title bar draw: the window controls, and what redraws on a change of the
// registered actions.
import { useEffect, useReducer } from "react";
import { IconButton } from "../components";
import { onActionsChanged } from "../floor/actions";
import { text } from "../i18n";
import { minimizeWindow, shellState, toggleMaximized } from "../shell/store";
import { useStore } from "../state";
import { requestClose } from "./closing";

export const isMac = () => /Mac/i.test(globalThis.navigator?.platform ?? "");

// Registered actions show in the menus and the toolbar: a change draws them again.
export function useActionsChanged(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onActionsChanged(bump), []);
}

// A shell whose windows are browser tabs neither minimizes nor maximizes them: those controls are
// not drawn there.
export function WindowControls() {
  const { maximized, canMinimize, canMaximize } = useStore(shellState);
  return (
    <div className="frame-window-controls">
      {canMinimize && (
        <IconButton
          icon="minimize"
          label={text("window.minimize")}
          className="frame-caption"
          onClick={minimizeWindow}
        />
      )}
      {canMaximize && (
        <IconButton
          icon={maximized ? "restore" : "maximize"}
          label={text(maximized ? "window.restore" : "window.maximize")}
          className="frame-caption"
          onClick={toggleMaximized}
        />
      )}
      <IconButton
        icon="close"
        label={text("window.close")}
        className="frame-caption frame-caption--close"
        onClick={requestClose}
      />
    </div>
  );
}
