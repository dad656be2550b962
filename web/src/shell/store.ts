// What the frame shows of the shell: the home folder (the menus write paths under it with ~), which
// window operations the shell carries out, and whether the window is maximized, read at start and
// on every resize where the window can be.
import { showFailure } from "../floor/notifications";
import { loadShellAbilities, shellAbilitiesNow } from "../ipc";
import { Store } from "../state";
import { homeFolder, shellWindow } from "./api";

interface ShellState {
  // Null while unknown: not answered yet, or the lookup failed or answered nothing.
  home: string | null;
  // The lookup has answered or failed: the welcome screen lists paths only then.
  homeRead: boolean;
  maximized: boolean;
  canMinimize: boolean;
  canMaximize: boolean;
}

export const shellState = new Store<ShellState>({
  home: null,
  homeRead: false,
  maximized: false,
  canMinimize: true,
  canMaximize: true,
});

function readMaximized(): void {
  if (!shellAbilitiesNow().maximize) return;
  shellWindow.isMaximized().then((maximized) => shellState.update((s) => ({ ...s, maximized })), showFailure);
}

export function startShellState(): () => void {
  homeFolder().then(
    (home) => shellState.update((s) => ({ ...s, home, homeRead: true })),
    (e: unknown) => {
      shellState.update((s) => ({ ...s, homeRead: true }));
      showFailure(e);
    },
  );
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
