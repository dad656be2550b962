// The settings commands and events as this page uses them: the layers of the editor settings, the
// settings window's launch and messages, the machine preferences, export and import.
import { orAbsent } from "../floor/drops";
import {
  broadcast,
  currentLabel,
  emitTo,
  invoke,
  listenHere,
  send,
  settingsLabelOf,
  subscribe,
  WindowMessage,
  type UnlistenFn,
} from "../ipc";
import { hasTab, openingWindows } from "../windows/tabs";

// The defaults and the global layer; settingOf (./store) reads a key from it.
export function globalSettingsGet(): Promise<unknown> {
  return editorSettingsGet(null);
}

export function globalSettingSet(key: string, value: unknown): Promise<void> {
  return editorSettingSet({ threadId: null, scope: "global", key, value });
}

export function onSettingsChanged(handler: () => void): UnlistenFn {
  return subscribe("editor_settings_changed", () => handler());
}

// The effective settings of the thread (its project layer included), the defaults and both layers.
export function editorSettingsGet(threadId: string | null): Promise<unknown> {
  return invoke("editor_settings_get", { threadId });
}

// A null value removes the key from the layer.
export async function editorSettingSet(change: {
  threadId: string | null;
  scope: "global" | "project";
  key: string;
  value: unknown;
}): Promise<void> {
  await invoke("editor_settings_set", { ...change });
}

// The thread an editor_settings_changed names (null: the global layer, or none given).
export function onEditorSettingsChanged(handler: (threadId: string | null) => void): UnlistenFn {
  return subscribe<{ threadId?: unknown }>("editor_settings_changed", (r) =>
    handler(typeof r.payload?.threadId === "string" ? r.payload.threadId : null),
  );
}

interface SettingsLaunch {
  page: string | null;
  newProjects: boolean;
  threadId: string | null;
  projectId: string | null;
}

// What this settings window is for.
export async function settingsWindowLaunch(): Promise<SettingsLaunch> {
  const a = (await invoke<Record<string, unknown> | null>("settings_window_launch")) ?? {};
  const textOrNull = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  return {
    page: textOrNull(a.page),
    newProjects: a.newProjects === true,
    threadId: textOrNull(a.threadId),
    projectId: textOrNull(a.projectId),
  };
}

export function onSettingsWindowNavigate(
  handler: (request: { page: string | null; newProjects: boolean }) => void,
): UnlistenFn {
  return subscribe<{ page?: unknown; newProjects?: unknown }>("settings_window_navigate", (r) =>
    handler({
      page: typeof r.payload?.page === "string" ? r.payload.page : null,
      newProjects: r.payload?.newProjects === true,
    }),
  );
}

export async function windowSetUnsaved(unsaved: boolean): Promise<void> {
  await invoke("window_set_unsaved", { unsaved });
}

// The machine preferences record as the back end answers it (the derived fields included).
export async function preferencesLoad(): Promise<Record<string, unknown>> {
  const answer = await invoke("preferences_load");
  return answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
}

// Saves the whole record and tells every window to read it again.
export async function preferencesSave(preferences: Record<string, unknown>): Promise<void> {
  await invoke("preferences_save", { preferences });
  broadcast(WindowMessage.preferencesSaved);
}

export function onPreferencesSaved(handler: () => void): UnlistenFn {
  return subscribe(WindowMessage.preferencesSaved, () => handler());
}

// ---- Between a settings window and the window that owns it -------------------------------------

export interface MirroredAction {
  id: string;
  title: string;
  when?: string;
}

export const ownerMessages = {
  // The settings window's side.
  requestActions: (owner: string) => send(owner, WindowMessage.requestActions),
  exec: (owner: string, id: string, arg: unknown) => send(owner, WindowMessage.exec, { id, arg }),
  pageSeen: (owner: string, page: string) => send(owner, WindowMessage.pageSeen, { page }),
  onActions: (handler: (actions: MirroredAction[]) => void): UnlistenFn =>
    listenHere<unknown>(WindowMessage.actions, (r) =>
      handler(
        Array.isArray(r.payload)
          ? r.payload
              .filter(
                (a): a is MirroredAction =>
                  !!a && typeof a === "object" && typeof a.id === "string" && typeof a.title === "string",
              )
              .map((a) => ({ id: a.id, title: a.title, ...(typeof a.when === "string" ? { when: a.when } : {}) }))
          : [],
      ),
    ),
  // The owner's side.
  // Answers whether the settings window was there to get them.
  sendActions: (settingsWindow: string, actions: MirroredAction[]): Promise<boolean> =>
    emitTo(settingsWindow, WindowMessage.actions, actions).then(() => true, orAbsent(false)),
  sendLastPage: (settingsWindow: string, page: string | null) => send(settingsWindow, WindowMessage.lastPage, { page }),
  onRequestActions: (handler: () => void): UnlistenFn => listenHere(WindowMessage.requestActions, () => handler()),
  onRequestLastPage: (handler: () => void): UnlistenFn => listenHere(WindowMessage.requestLastPage, () => handler()),
  onPageSeen: (handler: (page: string) => void): UnlistenFn =>
    listenHere<{ page?: unknown }>(WindowMessage.pageSeen, (r) => {
      if (typeof r.payload?.page === "string") handler(r.payload.page);
    }),
  onExec: (handler: (id: string, arg: unknown) => void): UnlistenFn =>
    listenHere<{ id?: unknown; arg?: unknown }>(WindowMessage.exec, (r) => {
      if (typeof r.payload?.id === "string") handler(r.payload.id, r.payload.arg);
    }),
};

export function announceStorageRestored(): void {
  broadcast(WindowMessage.storageRestored);
}

export function onStorageRestored(handler: () => void): UnlistenFn {
  return subscribe(WindowMessage.storageRestored, () => handler());
}

// Opens this window's settings window (or brings it forward), from the user's gesture: where windows
// are tabs, the settings window's tab opens from it.
export async function openSettingsWindow(page?: string, newProjects = false): Promise<void> {
  await openingWindows(
    () => invoke("window_open_settings", { ...(page ? { page } : {}), ...(newProjects ? { newProjects } : {}) }),
    !hasTab(settingsLabelOf(currentLabel())),
  );
}

// Writes the global layer and the page's stored values to a bundle file (owner-only on disk).
export async function settingsExport(path: string, storage: Record<string, string>): Promise<void> {
  await invoke("settings_export", { path, storage });
}

interface SettingsImport {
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
