// Files the workbench itself created or deleted (the project tree's operations, not git): offered to
// git as its confirmation setting says, by the "Add File to Git" / "Remove File from Git" dialog,
// silently, or not at all.
import { text } from "../../i18n";
import { runOperation } from "../operation";
import { refreshVcs } from "../refresh";
import { vcsSettings } from "../settings/store";
import { keepFileChangeAnswer } from "../settings/reader";
import { vcsState, type StatusRecord } from "../state";
import { vcsStage } from "../api";
import { changesDialog, plural, recordsUnder } from "./actions";

export type FileChangeKind = "add" | "remove";

// The dialog lists this many paths, then "…".
export const LISTED_PATHS = 10;

const settingOf = (kind: FileChangeKind) => (kind === "add" ? "onCreate" : "onDelete");

// The paths of `paths` that git sees as untracked (add) or deleted in the working tree (remove).
function pathsToOffer(kind: FileChangeKind, status: readonly StatusRecord[], paths: readonly string[]): StatusRecord[] {
  const fits = (r: StatusRecord) =>
    kind === "add" ? r.unstaged === "untracked" && !r.staged : r.unstaged === "deleted";
  return recordsUnder(status.filter(fits), paths);
}

async function stageFileChange(kind: FileChangeKind, paths: readonly string[]): Promise<void> {
  const title = plural(
    kind === "add" ? "vcs.confirm.addingOne" : "vcs.confirm.removingOne",
    kind === "add" ? "vcs.confirm.addingMany" : "vcs.confirm.removingMany",
    paths.length,
  );
  await runOperation(title, () => vcsStage(paths));
}

// The answer of the dialog; `dontAsk` makes it the setting.
export async function answerFileChange(
  kind: FileChangeKind,
  paths: readonly string[],
  confirmed: boolean,
  dontAsk: boolean,
): Promise<void> {
  changesDialog.set(null);
  if (dontAsk) await keepFileChangeAnswer(settingOf(kind), confirmed ? "silently" : "never");
  if (confirmed) await stageFileChange(kind, paths);
}

// Told by the workbench's file operations after they created or deleted `paths` (absolute).
export async function filesChanged(kind: FileChangeKind, paths: readonly string[]): Promise<void> {
  const setting = vcsSettings.get()[`confirmation.${settingOf(kind)}`];
  if (setting === "never" || paths.length === 0 || !vcsState.get().available) return;
  await refreshVcs();
  const records = pathsToOffer(kind, vcsState.get().status, paths);
  if (records.length === 0) return;
  const offered = records.map((r) => r.path);
  if (setting === "silently") return stageFileChange(kind, offered);
  changesDialog.set({ kind: "fileChange", change: kind, files: records });
}

// "file" or "{n} files".
export function whatOf(n: number): string {
  return n === 1 ? text("vcs.confirm.fileOne") : text("vcs.confirm.fileMany", { n });
}
