// The window's zoom in a browser tab, `appearance.zoom` of the back end's settings, at start and
// whenever it changes: the page zooms its root. The desktop window is zoomed by the back end itself
// (its web view's zoom level), from the same setting: there is no other.
import { loadShellAbilities } from "../ipc";
import { globalSetting, globalSettings } from "../settings/store";
import { setPageZoom } from "./pageZoom";

const ZOOM_KEY = "appearance.zoom";

// The factor a stored value stands for; anything outside 50 to 300 percent is the default's.
function zoomFactor(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value < 50 || value > 300) return 1;
  return Math.round(value) / 100;
}

export function followZoom(): () => void {
  let gone = false;
  // Whether the page zooms itself: in a browser tab, known once the shell has said.
  let zoomsItself: boolean | null = null;
  // The factor last applied; none yet, so the first read applies it even at 100 %.
  let shown: number | null = null;
  const apply = () => {
    const state = globalSettings.get();
    if (gone || !zoomsItself || (state.answer === null && state.changed.size === 0)) return;
    const factor = zoomFactor(globalSetting(state, ZOOM_KEY));
    if (factor === shown) return;
    shown = factor;
    setPageZoom(factor);
  };
  void loadShellAbilities().then(({ pagesOpenWindows }) => {
    zoomsItself = pagesOpenWindows;
    apply();
  });
  const off = globalSettings.subscribe(apply);
  return () => {
    gone = true;
    off();
  };
}
