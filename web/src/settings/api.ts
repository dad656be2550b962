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

// Writes the global layer and the page's stored values to a bundle file (owner-only on disk).
export async function settingsExport(path: string, storage: Record<string, string>): Promise<void> {
  await invoke("settings_export", { path, storage });
}

export interface SettingsImport {
  settings: unknown;
  storage: Record<string, string>;
  // Keys that choose a program or what it runs with; while not accepted, nothing is applied.
  programKeys: string[];
  applied: boolean;
}

// Checks a bundle and, unless it sets program keys not yet accepted, replaces the global layer.
export function settingsImport(path: string, acceptProgramKeys = false): Promise<SettingsImport> {
  return invoke("settings_import", { path, acceptProgramKeys });
}

// A text file below the home folder ("~/…" or a full path); null when there is none.
export function homeFileRead(path: string): Promise<string | null> {
  return invoke("editor_home_read", { path });
}
