// The areas' contributions (their menus, actions, tool windows, dialogs) and the code they bring along
// (the editor, terminals, version control, run windows: megabytes of script) are loaded once the
// window's first screen is drawn, so the welcome screen does not wait on evaluating them; a window that
// opens on a thread loads them before its stage.
import { loadWholeCatalog } from "../i18n";
import { Store } from "../state";

export const areasLoaded = new Store(false);

let loading: Promise<void> | null = null;

export function loadAreas(): Promise<void> {
  // The contributions bring the whole catalog; the views drawn before it then render again.
  loading ??= import("./contributions").then(loadWholeCatalog).then(() => areasLoaded.set(true));
  return loading;
}
