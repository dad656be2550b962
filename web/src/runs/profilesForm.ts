// The profiles editor's state as one value: the file as read, the edition over it, the one editor
// open in the tree, the save under way and what the engine or the disk answered it, and the
// confirmation asked. Every change is a pure step of `profilesForm`.
import { errorData, errorKind } from "../ipc";
import { edition, type Edition, type ProfilesFile, type ShownTable } from "./profilesEdition";

export interface Rejection {
  profile: string;
  code: unknown;
  stderr: string;
}

export type Editor =
  | { kind: "field"; table: string[]; key: string }
  | { kind: "addField"; table: string[] }
  | { kind: "addTable"; table: string[] };

export type Asking = { kind: "removeTable"; table: ShownTable } | { kind: "discard" } | { kind: "close" };

export interface ProfilesFormState {
  file: ProfilesFile | null;
  loadError: unknown;
  ed: Edition | null;
  editor: Editor | null;
  saving: boolean;
  saved: boolean;
  rejected: Rejection[] | null;
  // The file changed on disk since it was read; `path` names another file that holds the profiles now.
  conflict: { path: string | null } | null;
  error: unknown;
  diskChanged: boolean;
  asking: Asking | null;
}

export type ProfilesStep =
  | { type: "reading" }
  | { type: "loaded"; file: ProfilesFile }
  | { type: "loadFailed"; error: unknown }
  | { type: "diskChanged" }
  | { type: "edit"; editor: Editor | null }
  | { type: "apply"; change: (ed: Edition) => Edition }
  | { type: "ask"; asking: Asking | null }
  | { type: "saving" }
  | { type: "saved"; file: ProfilesFile }
  | { type: "saveFailed"; error: unknown }
  | { type: "conflictDropped" }
  | { type: "discard" };

export const initialProfilesForm: ProfilesFormState = {
  file: null,
  loadError: null,
  ed: null,
  editor: null,
  saving: false,
  saved: false,
  rejected: null,
  conflict: null,
  error: null,
  diskChanged: false,
  asking: null,
};

// What the engine refused of a save, one entry a profile.
/** @testOnly */
export function rejections(error: unknown): Rejection[] {
  const failures = errorData(error).failures;
  if (!Array.isArray(failures)) return [];
  return failures
    .filter((f): f is Record<string, unknown> => !!f && typeof f === "object")
    .map((f) => ({ profile: String(f.profile ?? ""), code: f.code, stderr: String(f.stderr ?? "") }));
}

export function profilesForm(s: ProfilesFormState, step: ProfilesStep): ProfilesFormState {
  switch (step.type) {
    case "reading":
      return { ...s, loadError: null };
    case "loaded":
      return { ...s, file: step.file, ed: edition(step.file), editor: null, diskChanged: false };
    case "loadFailed":
      return { ...s, file: null, ed: null, loadError: step.error };
    case "diskChanged":
      return { ...s, diskChanged: true };
    case "edit":
      return { ...s, editor: step.editor };
    case "apply":
      return s.ed ? { ...s, ed: step.change(s.ed), editor: null, asking: null } : s;
    case "ask":
      return { ...s, asking: step.asking };
    case "saving":
      return { ...s, rejected: null, conflict: null, error: null, saved: false, saving: true };
    case "saved":
      return { ...profilesForm(s, { type: "loaded", file: step.file }), saving: false, saved: true };
    case "saveFailed": {
      const done = { ...s, saving: false };
      const kind = errorKind(step.error);
      if (kind === "profilesFileRejected") return { ...done, rejected: rejections(step.error) };
      if (kind === "profilesFileChanged") {
        const other = errorData(step.error).path;
        return { ...done, conflict: { path: typeof other === "string" && other !== s.file?.path ? other : null } };
      }
      return { ...done, error: step.error };
    }
    case "conflictDropped":
      return { ...s, conflict: null };
    case "discard":
      return { ...s, ed: s.file ? edition(s.file) : s.ed, rejected: null, error: null, editor: null, asking: null };
  }
}
