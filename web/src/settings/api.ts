// The settings commands and events as this page uses them: the global layer of the editor settings.
import { currentLabel, invoke, settingsLabelOf, subscribe, type UnlistenFn } from "../ipc";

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

// Opens this window's settings window (or brings it forward). A browser-served shell makes the window
// without showing it, since only the browser opens pages: the page opens it in a tab of its own.
export async function openSettingsWindow(page?: string): Promise<void> {
  await invoke("window_open_settings", page ? { page } : {});
  if (await showsOwnWindows()) return;
  const query = new URLSearchParams(globalThis.location.search);
  query.set("label", settingsLabelOf(currentLabel()));
  globalThis.open(`${globalThis.location.origin}${globalThis.location.pathname}?${query}`, "_blank");
}

// Whether the shell shows the windows it makes (a desktop shell knows its window's operations).
async function showsOwnWindows(): Promise<boolean> {
  try {
    await invoke("window:is_maximized");
    return true;
  } catch (e) {
    if (typeof e === "string" && /^command \S+ not found$/.test(e)) return false;
    throw e;
  }
}
