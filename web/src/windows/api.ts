// The windows area's commands and events: this window's project context, opening and closing windows,
// and leaving the application.
import { invoke, subscribe, type UnlistenFn } from "../ipc";
import { openingWindows } from "./tabs";

export interface WindowContext {
  projectId: string | null;
  folder?: string;
  windows: number;
}

// An answer without a project reads as none; without a count, as this window alone.
export async function windowContext(): Promise<WindowContext> {
  const answer = await invoke("window_context");
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  return {
    projectId: typeof a.projectId === "string" ? a.projectId : null,
    ...(typeof a.folder === "string" && a.folder ? { folder: a.folder } : {}),
    windows: typeof a.windows === "number" && Number.isFinite(a.windows) ? a.windows : 1,
  };
}

// From the user's gesture: where windows are tabs, the new window's tab opens from it.
export async function windowNew(): Promise<void> {
  await openingWindows(() => invoke("window_new"));
}

export async function windowClose(args: { confirmLive: boolean }): Promise<void> {
  await invoke("window_close", { ...args });
}

// A window with unsaved documents elsewhere keeps the application: it comes forward (as a tab where
// windows are tabs).
export async function appExit(): Promise<void> {
  await openingWindows(() => invoke("app_exit"), false);
}

export function onWindowsChanged(handler: () => void): UnlistenFn {
  return subscribe("windows_changed", () => handler());
}
