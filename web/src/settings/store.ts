// The global settings as this window shows them: the answer last read (at start and on every
// editor_settings_changed) and the values changed here since then. The frame reads the main toolbar
// record, the project tint and the status bar's widget visibility from it, and the notification
// service its Notifications settings.
import { newestRead } from "../floor/newestRead";
import { notificationPrefs, notificationSettings, reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { Store } from "../state";
import { globalSettingSet, globalSettingsGet, onSettingsChanged } from "./api";

// A dotted key in a settings tree: the flat key first, else the nested path.
export function lookup(tree: unknown, key: string): unknown {
  if (!tree || typeof tree !== "object") return undefined;
  const flat = (tree as Record<string, unknown>)[key];
  if (flat !== undefined) return flat;
  let node: unknown = tree;
  for (const part of key.split(".")) {
    if (!node || typeof node !== "object" || Array.isArray(node)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return node;
}

// A dotted key from the defaults merged with the global values (the global value wins). The global
// layer's values come as `values` or, from the back end here, as `content`.
/** @testOnly */
export function settingOf(answer: unknown, key: string): unknown {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  const layer = (a.global && typeof a.global === "object" ? a.global : {}) as Record<string, unknown>;
  for (const source of [layer.values, layer.content, a.settings, a.defaults]) {
    const value = lookup(source, key);
    if (value !== undefined) return value;
  }
  return undefined;
}

export interface GlobalSettingsState {
  answer: unknown;
  changed: ReadonlyMap<string, unknown>;
}

export const globalSettings = new Store<GlobalSettingsState>({ answer: null, changed: new Map() });

// A key's value: the one changed here since the last read, else the answer's.
export function globalSetting(state: GlobalSettingsState, key: string): unknown {
  return state.changed.has(key) ? state.changed.get(key) : settingOf(state.answer, key);
}

// Each change asks again; an older answer would bring back the values before the change.
const settingsRead = newestRead();

function reloadGlobalSettings(): void {
  const stands = settingsRead();
  globalSettingsGet().then(
    (answer) => {
      if (stands()) globalSettings.set({ answer, changed: new Map() });
    },
    (e: unknown) => {
      if (stands()) reportFailure(text("settings.globalUnreadable"), e);
    },
  );
}

export function startGlobalSettings(): () => void {
  reloadGlobalSettings();
  return onSettingsChanged(reloadGlobalSettings);
}

// Shows the value until the next read, without storing it.
export function showGlobalSetting(key: string, value: unknown): void {
  globalSettings.update((s) => ({ ...s, changed: new Map(s.changed).set(key, value) }));
}

// Shows the value at once and stores it; resolves once it is stored.
export function changeGlobalSetting(key: string, value: unknown): Promise<void> {
  showGlobalSetting(key, value);
  return globalSettingSet(key, value);
}

// Hands the Notifications settings to the window's notification service, now and as they change.
export function followNotificationSettings(): () => void {
  const apply = () => notificationSettings.set(notificationPrefs((key) => globalSetting(globalSettings.get(), key)));
  apply();
  return globalSettings.subscribe(apply);
}
