// The window's vimrc: read when Vim is turned on (or asked again), applied to Vim, kept for the
// settings page. A read overtaken by a newer one, or by Vim turned off, is dropped.
import { errorText } from "../../ipc";
import { homeFileRead } from "../../ipc/files";
import { Store } from "../../state";
import type { RcState } from "./apply";
import { loadVimrc } from "./vimrc";

export const EMPTY_RC: RcState = { path: null, mappings: [], ignored: [], loaded: false };
export const rcState = new Store<RcState>(EMPTY_RC);

let generation = 0;
let editors = false;

// Whether Vim is installed over this window's editors (a settings window only shows the page).
export function windowHasEditors(): boolean {
  return editors;
}

export function setWindowHasEditors(on: boolean): void {
  editors = on;
}

export function discardPendingRead(): void {
  generation++;
}

export async function reloadRc(): Promise<RcState | null> {
  const mine = ++generation;
  // Vim's own script comes with its first use (see contributions.ts).
  const [loaded, { applyVimrc }] = await Promise.all([loadVimrc(homeFileRead, errorText), import("./apply")]);
  if (mine !== generation) return null;
  const applied = applyVimrc(loaded);
  rcState.set(applied);
  return applied;
}
