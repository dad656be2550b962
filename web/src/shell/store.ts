// What the frame shows of the shell: the home folder (the menus write paths under it with ~) and
// whether the window is maximized, read at start and on every resize.
import { showFailure } from "../floor/notifications";
import { Store } from "../state";
import { homeFolder, shellWindow } from "./api";

export interface ShellState {
  home: string | null;
  maximized: boolean;
}

export const shellState = new Store<ShellState>({ home: null, maximized: false });

function readMaximized(): void {
  shellWindow.isMaximized().then((maximized) => shellState.update((s) => ({ ...s, maximized })), showFailure);
}

export function startShellState(): () => void {
  homeFolder().then((home) => shellState.update((s) => ({ ...s, home })), showFailure);
  readMaximized();
  return shellWindow.onResized(readMaximized);
}

export function minimizeWindow(): void {
  shellWindow.minimize().catch(showFailure);
}

export function toggleMaximized(): void {
  shellWindow.toggleMaximize().then(readMaximized, showFailure);
}
