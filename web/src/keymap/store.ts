// The keymap in force in this window: resolved at load from no settings, and again on every change
// of the global settings once they are read.
import { Store } from "../state";
import { globalSetting, globalSettings, type GlobalSettingsState } from "../settings/store";
import { resolveKeymap, platformOf, type KeymapSettings, type ResolvedKeymap } from "./resolve";

export const platform = platformOf(typeof navigator === "undefined" ? undefined : (navigator as never));

export const currentKeymap = new Store<ResolvedKeymap>(resolveKeymap({}, platform));

export function keymapSettingsOf(state: GlobalSettingsState): KeymapSettings {
  return {
    keymap: globalSetting(state, "keymap"),
    keymapOverrides: globalSetting(state, "keymapOverrides"),
    customKeymaps: globalSetting(state, "customKeymaps"),
  };
}

export function followKeymapSettings(): () => void {
  let last = "";
  const apply = () => {
    const state = globalSettings.get();
    if (state.answer === null && state.changed.size === 0) return;
    const settings = keymapSettingsOf(state);
    const key = JSON.stringify(settings);
    if (key === last) return;
    last = key;
    currentKeymap.set(resolveKeymap(settings, platform));
  };
  apply();
  return globalSettings.subscribe(apply);
}
