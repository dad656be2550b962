// The plain terminals' commands and events as the Terminal window uses them.
import { Channel, invoke, invokeDone, onStreamReopened, pageKey, subscribe, type UnlistenFn } from "../ipc";

interface SpawnOptions {
  cwd: string;
  shell: string | null;
  args: string[];
  env: Record<string, string>;
  cols: number;
  rows: number;
  shellIntegration: boolean;
}

export const termSpawn = (options: SpawnOptions, onOutput: Channel<string>) =>
  invoke<{ id: number; title: string }>("term_spawn", { options, onOutput });
// Sent from the sender worker too: the request's making costs the page's thread most of a
// millisecond a key, in the key's own task, while a flood beside it waits for the thread.
export const termWrite = (id: number, data: string) => invokeDone("term_write", { id, data }, true);
export const termResize = (id: number, cols: number, rows: number) => invoke<void>("term_resize", { id, cols, rows });
export const termKill = (id: number) => invoke<void>("term_kill", { id });
export const termIsBusy = (id: number) => invoke<boolean>("term_is_busy", { id });
// The last `rows` lines the terminal drew, and how many of its output messages they hold.
export interface TerminalScreen {
  output: string;
  messages: number;
}
export const termScreen = (id: number, rows: number) => invoke<TerminalScreen>("term_screen", { id, rows });
// Sent from the sender worker, its answer let go unread: a flood's grants cost the page's thread
// nothing while a key's echo waits behind it.
export const termOutputCredit = (id: number, units: number, leave = false) =>
  invokeDone("term_output_credit", { id, units, page: pageKey(), leave }, true);
export const termStoreImage = (id: number, data: number[], mime: string) =>
  invoke<string>("term_store_image", { id, data, mime });

let shells: Promise<string[]> | null = null;
// Read once per page.
export function termAvailableShells(): Promise<string[]> {
  shells ??= invoke<string[]>("term_available_shells").then((l) => (Array.isArray(l) ? l : []));
  return shells;
}

export function onTermExited(handler: (terminal: number, code: number | null) => void): UnlistenFn {
  return subscribe<{ terminal?: unknown; code?: unknown }>("term_exited", (r) => {
    if (typeof r.payload?.terminal === "number")
      handler(r.payload.terminal, typeof r.payload.code === "number" ? r.payload.code : null);
  });
}

// The event stream was opened again after one that ended: the output it held never came.
export function onTermStreamGap(handler: () => void): UnlistenFn {
  return onStreamReopened(handler);
}

export { editorSettingsGet, onEditorSettingsChanged } from "../settings/api";
export { findFiles } from "../editor/navigation/api";
