// The shell's file dialog state as one value: the folder listed, the location being typed, hidden
// entries on or off, the entry selected, the file name and filter of a save or open, the overwrite
// question and the answer under way. Every change is a pure step of `browse`; what the dialog would
// answer is read off it.
import type { FolderListing, ShellDialogRequest } from "./api";
import { joinPath, passesFilter } from "./dialogs";

/** @testOnly */
export interface BrowseState {
  listing: FolderListing | null;
  location: string;
  hidden: boolean;
  selected: string | null;
  name: string;
  filter: number;
  failure: string | null;
  // The existing file a save would replace, while the user is asked.
  overwrite: string | null;
  busy: boolean;
  // Bumped each time a listed folder's path fills the location, which selects it.
  filled: number;
}

type Request = Pick<ShellDialogRequest, "kind" | "filters">;

export type BrowseStep =
  | { type: "listed"; listing: FolderListing; keepLocation: boolean }
  | { type: "failed"; error: string }
  | { type: "location"; text: string }
  | { type: "hidden"; on: boolean }
  | { type: "pick"; entry: string; kind: string; dialog: ShellDialogRequest["kind"] }
  | { type: "name"; text: string }
  | { type: "filter"; index: number }
  | { type: "overwrite"; path: string | null }
  | { type: "answering" }
  | { type: "answerFailed"; error: string };

export function initialBrowse(fileName: string | null): BrowseState {
  return {
    listing: null,
    location: "",
    hidden: false,
    selected: null,
    name: fileName ?? "",
    filter: 0,
    failure: null,
    overwrite: null,
    busy: false,
    filled: 0,
  };
}

export function browse(s: BrowseState, step: BrowseStep): BrowseState {
  switch (step.type) {
    case "listed": {
      const next = { ...s, listing: step.listing, selected: null, failure: null };
      return step.keepLocation ? next : { ...next, location: step.listing.path, filled: s.filled + 1 };
    }
    case "failed":
      return { ...s, failure: step.error };
    case "location":
      return { ...s, location: step.text };
    case "hidden":
      return { ...s, hidden: step.on };
    case "pick":
      // A folder dialog picks folders only; a save takes a file's name.
      if (step.dialog === "folder" && step.kind !== "folder") return s;
      return {
        ...s,
        selected: step.entry,
        name: step.dialog === "saveFile" && step.kind !== "folder" ? step.entry : s.name,
      };
    case "name":
      return { ...s, name: step.text };
    case "filter":
      return { ...s, filter: step.index };
    case "overwrite":
      return { ...s, overwrite: step.path };
    case "answering":
      return { ...s, busy: true };
    case "answerFailed":
      return { ...s, busy: false, overwrite: null, failure: step.error };
  }
}

// Whether the location shows the listed folder's path as it filled it, to be selected so that typing
// replaces it. A folder listed as keys were being typed is drawn after them: what they typed is the
// user's, and selected it would be replaced by the next key.
export function locationFilled(s: BrowseState): boolean {
  return s.filled > 0 && s.listing !== null && s.location === s.listing.path;
}

// The entries shown: folders, and the files the filter passes. A folder dialog shows the files too,
// greyed, so the user sees which folder they are in.
export function shownEntries(s: BrowseState, request: Request) {
  const extensions = request.filters[s.filter]?.extensions ?? [];
  return (s.listing?.entries ?? []).filter(
    (e) => e.kind === "folder" || request.kind === "folder" || passesFilter(e.name, extensions),
  );
}

// The path the dialog would answer, or null while there is none.
export function chosenPath(s: BrowseState, request: Request): string | null {
  const { listing, selected } = s;
  if (!listing) return null;
  if (request.kind === "folder") return selected ? joinPath(listing.path, selected) : listing.path;
  if (request.kind === "openFile") return selected ? joinPath(listing.path, selected) : null;
  return s.name.trim() === "" ? null : joinPath(listing.path, s.name.trim());
}

// What accepting does: nothing, answer with a path, or first ask before a save replaces a file.
export function acceptance(s: BrowseState, request: Request): { answer: string } | { overwrite: string } | null {
  const path = chosenPath(s, request);
  if (!path) return null;
  const existing = s.listing?.entries.find((e) => e.name === s.name.trim() && e.kind !== "folder");
  return request.kind === "saveFile" && existing ? { overwrite: path } : { answer: path };
}
