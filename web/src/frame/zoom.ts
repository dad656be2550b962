// The window's zoom, `appearance.zoom` of the back end's settings, at start and whenever it changes:
// the desktop shell zooms its web view itself (the page asks it to); in a browser tab, whose zoom is
// the browser's own, the page zooms its root. Either way the setting is the only one.
import { invoke, loadShellAbilities } from "../ipc";
import { reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { globalSetting, globalSettings } from "../settings/store";
import { setPageZoom } from "./pageZoom";

export const ZOOM_KEY = "appearance.zoom";

// The factor a stored value stands for; anything outside 50 to 300 percent is the default's.
export function zoomFactor(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value < 50 || value > 300) return 1;
  return Math.round(value) / 100;
}

export function followZoom(): () => void {
  let gone = false;
  let shellZooms: boolean | null = null;
  // The factor last applied; none yet, so the first read applies it even at 100 %.
  let shown: number | null = null;
  const apply = () => {
    const state = globalSettings.get();
    if (gone || shellZooms === null || (state.answer === null && state.changed.size === 0)) return;
    const factor = zoomFactor(globalSetting(state, ZOOM_KEY));
    if (factor === shown) return;
    shown = factor;
    if (shellZooms) {
      invoke("webview:set_webview_zoom", { value: factor }).catch((e: unknown) => {
        shown = null;
        reportFailure(text("settings.zoomNotApplied"), e);
      });
    } else {
      setPageZoom(factor);
    }
  };
  void loadShellAbilities().then(({ zoom }) => {
    shellZooms = zoom;
    apply();
  });
  const off = globalSettings.subscribe(apply);
  return () => {
    gone = true;
    off();
  };
}
