// The commands of the changes view: discarding, ignoring, and the stored changelists.
import { invoke } from "../../ipc";
import type { ChangelistState } from "./changelists";

export const vcsDiscard = (paths: readonly string[]) => invoke("vcs_discard", { paths });
export const vcsAddToIgnore = (paths: readonly string[], destination: "gitignore" | "localExclude") =>
  invoke<string[]>("vcs_add_to_ignore", { paths, destination });
export const vcsChangelistsLoad = () => invoke<ChangelistState>("vcs_changelists_load");
export const vcsChangelistsSave = (changelists: ChangelistState) => invoke("vcs_changelists_save", { changelists });
