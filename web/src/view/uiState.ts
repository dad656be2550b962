// The view record travels in the window's UI-state document under `view`.
import { invoke } from "../ipc";
import { normalizeView, type ViewRecord } from "./viewSettings";

export type UiStateDocument = Record<string, unknown>;

// The stored document, or an empty one when it cannot be read (a back end without the command, a
// failure): the window then starts from the default view.
export async function loadUiState(call: typeof invoke = invoke): Promise<UiStateDocument> {
  try {
    const doc = await call<unknown>("ui_state_load");
    return doc && typeof doc === "object" && !Array.isArray(doc) ? (doc as UiStateDocument) : {};
  } catch {
    return {};
  }
}

export function viewOf(doc: UiStateDocument): ViewRecord {
  return normalizeView(doc.view);
}

// The document with the view record in it; the default view is left out.
export function withView(doc: UiStateDocument, view: ViewRecord): UiStateDocument {
  const next: UiStateDocument = { ...doc };
  const normal = normalizeView(view);
  if (Object.keys(normal).length > 0) next.view = normal;
  else delete next.view;
  return next;
}

// A failed save is ignored: the next change saves again.
export async function saveUiState(doc: UiStateDocument, call: typeof invoke = invoke): Promise<void> {
  try {
    await call("ui_state_save", { state: doc });
  } catch {
    // nothing to do
  }
}
