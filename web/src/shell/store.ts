// What the frame shows of the shell: the home folder (the menus write paths under it with ~), which
// window operations the shell carries out, and whether the window is maximized, read at start and
// on every resize where the window can be.
import { showFailure } from "../floor/notifications";
import { loadShellAbilities, shellAbilitiesNow } from "../ipc";
import { Store } from "../state";
import { homeFolder, shellWindow } from "./api";

export interface ShellState {
  home: string | null;
  maximized: boolean;
  canMinimize: boolean;
  canMaximize: boolean;
}

export const shellState = new Store<ShellState>({ home: null, maximized: false, canMinimize: true, canMaximize: true });

function readMaximized(): void {
  if (!shellAbilitiesNow().maximize) return;
  shellWindow.isMaximized().then((maximized) => shellState.update((s) => ({ ...s, maximized })), showFailure);
}

export function startShellState(): () => void {
  homeFolder().then((home) => shellState.update((s) => ({ ...s, home })), showFailure);
  void loadShellAbilities().then((a) => {
    shellState.update((s) => ({ ...s, canMinimize: a.minimize, canMaximize: a.maximize }));
    readMaximized();
  });
  return shellWindow.onResized(readMaximized);
}

export function minimizeWindow(): void {
  shellWindow.minimize().catch(showFailure);
}

export function toggleMaximized(): void {
  shellWindow.toggleMaximize().then(readMaximized, showFailure);
}
