// The shell's window operations for this window. A shell that cannot do one answers with a failure,
// which the frame ignores.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

export const CLOSE_REQUESTED = "tarnwick://close-requested";
export const RESIZED = "tarnwick://resize";

const quiet = (cmd: string) => invoke(cmd).catch(() => null);

export const shellWindow = {
  minimize: () => quiet("window:minimize"),
  toggleMaximize: () => quiet("window:toggle_maximize"),
  isMaximized: async (): Promise<boolean> => (await invoke("window:is_maximized").catch(() => false)) === true,
  destroy: () => invoke("window:destroy"),
  // Asks the shell to close; resolves false when the shell cannot, so the page runs its own flow.
  requestClose: async (): Promise<boolean> => {
    try {
      await invoke("window:close");
      return true;
    } catch {
      return false;
    }
  },
  // The page decides on close requests: the shell then sends CLOSE_REQUESTED instead of closing.
  onCloseRequested(handler: () => void): UnlistenFn {
    const off = subscribe(CLOSE_REQUESTED, () => handler());
    invoke("event:listen", { event: CLOSE_REQUESTED }).catch(() => {});
    return () => {
      off();
      invoke("event:unlisten", { event: CLOSE_REQUESTED }).catch(() => {});
    };
  },
  onResized(handler: () => void): UnlistenFn {
    const off = subscribe(RESIZED, () => handler());
    window.addEventListener("resize", handler);
    return () => {
      off();
      window.removeEventListener("resize", handler);
    };
  },
};
