// The settings commands and events as this page uses them: the global layer of the editor settings.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

// The defaults and the global layer; settingOf (./store) reads a key from it.
export function globalSettingsGet(): Promise<unknown> {
  return invoke("editor_settings_get", { threadId: null });
}

export async function globalSettingSet(key: string, value: unknown): Promise<void> {
  await invoke("editor_settings_set", { threadId: null, scope: "global", key, value });
}

export function onSettingsChanged(handler: () => void): UnlistenFn {
  return subscribe("editor_settings_changed", () => handler());
}

// Opens this window's settings window (or brings it forward).
export async function openSettingsWindow(): Promise<void> {
  await invoke("window_open_settings", {});
}
