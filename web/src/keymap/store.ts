// The keymap in force in this window: resolved from no settings the first time it is read, and again
// on every change of the global settings once they are read.
import { Store } from "../state";
import { globalSetting, globalSettings, type GlobalSettingsState } from "../settings/store";
import { resolveKeymap, platformOf, type KeymapSettings, type ResolvedKeymap } from "./resolve";

export const platform = platformOf(typeof navigator === "undefined" ? undefined : (navigator as never));

// Made when first read: a window's first screen shows no chord, and resolving a keymap is
// milliseconds of the window's start.
class KeymapInForce {
  private value: ResolvedKeymap | null = null;
  private readonly changes = new Store(0);

  readonly get = (): ResolvedKeymap => (this.value ??= resolveKeymap({}, platform));

  set(next: ResolvedKeymap): void {
    if (next === this.value) return;
    this.value = next;
    this.changes.set(this.changes.get() + 1);
  }

  readonly subscribe = (listener: () => void): (() => void) => this.changes.subscribe(listener);

  // How many times it changed: what a view that only redraws on a change reads, without making it.
  readonly version = (): number => this.changes.get();
}

export const currentKeymap = new KeymapInForce();

// The global layer's own value: the settings' defaults name a Windows keymap on every platform, where
// an absent choice means this platform's default.
function ownValue(state: GlobalSettingsState, key: string): unknown {
  if (state.changed.has(key)) return state.changed.get(key);
  const answer = state.answer as { global?: { values?: Record<string, unknown>; content?: Record<string, unknown> } };
  return answer?.global?.values?.[key] ?? answer?.global?.content?.[key];
}

export function keymapSettingsOf(state: GlobalSettingsState): KeymapSettings {
  return {
    keymap: ownValue(state, "keymap"),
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
