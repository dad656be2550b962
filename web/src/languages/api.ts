// The UI language commands and messages: the packs the back end offers, the one chosen on this
// machine, and a choice announced to every window.
import { broadcast, invoke, subscribe, WindowMessage, type UnlistenFn } from "../ipc";

export function languagesList(): Promise<unknown> {
  return invoke("languages_list");
}

export function languageLoad(id: string): Promise<{ strings?: unknown } | null> {
  return invoke<{ strings?: unknown } | null>("language_load", { id });
}

export function languageGet(): Promise<{ id?: unknown } | null> {
  return invoke<{ id?: unknown } | null>("language_get");
}

export async function languageSet(id: string): Promise<void> {
  await invoke("language_set", { id });
}

export async function languagesRestoreDefaults(): Promise<void> {
  await invoke("languages_restore_defaults");
}

// The language folder changed: the list is to be read again.
export function onLanguagesChanged(handler: () => void): UnlistenFn {
  return subscribe("languages_changed", () => handler());
}

export function announceLanguageChosen(id: string): void {
  broadcast(WindowMessage.languageChosen, { id });
}

export function onLanguageChosenAnywhere(handler: (payload: unknown) => void): UnlistenFn {
  return subscribe(WindowMessage.languageChosen, (record) => handler(record.payload));
}
