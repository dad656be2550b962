// Operations in progress (continue, skip, abort), rewriting history from the log, reset, and the
// conflicts dialog.
export { HistoryHost, OperationBanner } from "./HistoryHost";
export {
  abortOperation,
  cherryPick,
  continueOperation,
  dropCommits,
  editCommitMessage,
  interactiveRebaseFrom,
  openConflictsDialog,
  prepareFixup,
  revertCommits,
  skipCommit,
  squashCommits,
  undoCommit,
} from "./operations";
import { openResetDialog as openReset } from "./operations";

interface ResetRequest {
  repo?: string;
  // A log commit; without one the dialog asks for the target ("To commit:").
  commit?: string;
  // The commit's subject, shown under the dialog's text.
  summary?: string;
}

export function openResetDialog(request: ResetRequest = {}): void {
  openReset(request);
}
