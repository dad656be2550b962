// The inspections the Inspections page lists beside the built-in ones: the sources the problem stores
// have heard of, with their codes. A settings window of its own has no stores: it asks its owner.
import { currentLabel, settingsParentOf } from "../../ipc";
import { followInspectionsOf } from "./api";
import { Store } from "../../state";
import { knownInspections } from "../lsp/diagnostics";

export const knownInspectionsHere = new Store<Record<string, string[]>>({});

const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

// What came over the window messages, each list of codes a sorted list of strings.
/** @testOnly */
export function knownFrom(payload: unknown): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const [source, codes] of Object.entries(record(payload)).slice(0, 1000))
    out[source] = Array.isArray(codes)
      ? [...new Set(codes.filter((c): c is string => typeof c === "string"))].slice(0, 1000).sort()
      : [];
  return out;
}

// Fills the store for the page being shown; answers the stop.
export function followKnownInspections(): () => void {
  const owner = settingsParentOf(currentLabel());
  if (owner === null) {
    knownInspectionsHere.set(knownInspections());
    return () => {};
  }
  return followInspectionsOf(owner, (payload) => knownInspectionsHere.set(knownFrom(payload)));
}
