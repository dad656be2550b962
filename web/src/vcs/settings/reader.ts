// Keeps a workbench window's version-control settings current: read when the window starts, when the
// settings change and when the window's thread changes (its project layer may differ), the newest
// read winning; and the one-time move of values older pages kept in the browser's storage.
import { newestRead } from "../../floor/newestRead";
import { threadsState } from "../../threads/store";
import { followVcsSettings } from "../commit/settings";
import { onSettingsChanged, settingSet, settingsGet } from "./api";
import {
  acceptedVcsValue,
  readVcsSettings,
  storedVcsValue,
  VCS_KEYS,
  vcsSettings,
  type VcsSettingKey,
  type VcsSettings,
} from "./store";
import { browserStorage } from "../../state";

/** @testOnly */
export const OLD_SETTINGS_KEY = "tarnwick.vcs.settings";
/** @testOnly */
export const OLD_INCOMING_CHECK_KEY = "tarnwick.vcs.git.incomingCheck";

function record(value: unknown): Record<string, unknown> | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

// The `vcs` object of the effective settings of an editor_settings_get answer.
function effectiveVcsSection(answer: unknown): unknown {
  return record(record(answer)?.settings)?.vcs;
}

// The global layer of an answer: its `vcs` object, or null when the layer cannot be used.
export function globalVcsSection(answer: unknown): { vcs: unknown } | null {
  const layer = record(record(answer)?.global);
  if (!layer || layer.usable === false || layer.readable === false) return null;
  return { vcs: record(layer.values ?? layer.content)?.vcs };
}

function sameSettings(a: VcsSettings, b: VcsSettings): boolean {
  return VCS_KEYS.every((k) => JSON.stringify(a[k]) === JSON.stringify(b[k]));
}

function applyVcsSettings(next: VcsSettings): void {
  const before = vcsSettings.get();
  if (sameSettings(before, next)) return;
  vcsSettings.set(next);
  followVcsSettings(before, next);
}

interface SettingsLayers {
  get(): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

function storedText(storage: Storage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function parsed(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Writes each valid value the browser's storage kept that the global layer does not set yet, then
// removes both entries. A global layer that cannot be read, or a write that fails, stops the move
// with nothing removed, so it is tried again at the next start.
/** @testOnly */
export async function moveStoredVcsSettings(storage: Storage | null, layers: SettingsLayers): Promise<void> {
  if (!storage) return;
  const tree = storedText(storage, OLD_SETTINGS_KEY);
  const incoming = storedText(storage, OLD_INCOMING_CHECK_KEY);
  if (tree === null && incoming === null) return;
  try {
    const global = globalVcsSection(await layers.get());
    if (!global) throw new Error("the global settings layer cannot be read");
    const stored = record(parsed(tree)) ?? {};
    const pending = new Map<VcsSettingKey, unknown>();
    for (const key of VCS_KEYS) {
      const value = acceptedVcsValue(key, storedVcsValue(stored, key));
      if (value !== undefined) pending.set(key, value);
    }
    const check = acceptedVcsValue("git.incomingCheck", parsed(incoming));
    if (check !== undefined && !pending.has("git.incomingCheck")) pending.set("git.incomingCheck", check);
    for (const [key, value] of pending) {
      if (storedVcsValue(global.vcs, key) === undefined) await layers.set(`vcs.${key}`, value);
    }
    storage.removeItem(OLD_SETTINGS_KEY);
    storage.removeItem(OLD_INCOMING_CHECK_KEY);
  } catch (e) {
    console.warn("[tarnwick] the settings of version control could not be moved to the layers:", e);
  }
}

// Started once per workbench window; the returned function stops it.
export function startVcsSettings(): () => void {
  let live = true;
  const settingsRead = newestRead();
  const read = () => {
    const stands = settingsRead();
    settingsGet(threadsState.get().active).then(
      (answer) => {
        if (live && stands()) applyVcsSettings(readVcsSettings(effectiveVcsSection(answer)));
      },
      (e: unknown) => {
        if (live && stands()) console.warn("[tarnwick] the settings of version control could not be read:", e);
      },
    );
  };
  let thread = threadsState.get().active;
  const stopThreads = threadsState.subscribe(() => {
    const now = threadsState.get().active;
    if (now === thread) return;
    thread = now;
    read();
  });
  const stopChanges = onSettingsChanged(read);
  // What the move writes comes back through the change event.
  void moveStoredVcsSettings(browserStorage(), { get: () => settingsGet(null), set: settingSet });
  read();
  return () => {
    live = false;
    stopThreads();
    stopChanges();
  };
}

// "Don't ask again" in the add and remove confirmations: the answer becomes the global setting.
// A failure is only logged.
export function keepFileChangeAnswer(kind: "onCreate" | "onDelete", value: "silently" | "never"): Promise<void> {
  return settingSet(`vcs.confirmation.${kind}`, value).catch((e: unknown) => {
    console.warn("[tarnwick] «Don't ask again» could not be kept:", e);
  });
}
