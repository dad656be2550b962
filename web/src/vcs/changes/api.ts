// The commands of the changes view: discarding, ignoring, and the stored changelists.
import { invoke } from "../../ipc";

// The stored changelists: named lists the changed files are sorted into.
export interface Changelist {
  id: string;
  name: string;
  comment: string;
}

export interface ChangelistState {
  lists: Changelist[];
  active: string;
  files: Record<string, string>;
}

export const vcsDiscard = (paths: readonly string[]) => invoke("vcs_discard", { paths });
export const vcsAddToIgnore = (paths: readonly string[], destination: "gitignore" | "localExclude") =>
  invoke<string[]>("vcs_add_to_ignore", { paths, destination });
export const vcsChangelistsLoad = () => invoke<ChangelistState>("vcs_changelists_load");
export const vcsChangelistsSave = (changelists: ChangelistState) => invoke("vcs_changelists_save", { changelists });
