// The UI state commands: the window's stored record, read once and saved on change.
import { invoke } from "../ipc";
import type { Json } from "./record";

// The record as stored; membersFromRecord (./record) reads it.
export function uiStateLoad(): Promise<unknown> {
  return invoke("ui_state_load");
}

export async function uiStateSave(state: Record<string, Json>): Promise<void> {
  await invoke("ui_state_save", { state });
}
