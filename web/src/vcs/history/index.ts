// Operations in progress (continue, skip, abort), rewriting history from the log, reset, and the
// conflicts dialog.
import type { ReactElement } from "react";
import type { GitOperationKind } from "../state";

// The dialogs of the window; mounted once.
export function HistoryHost(): ReactElement | null {
  return null;
}

// Shown at the top of the Commit tab while an operation is in progress.
export function OperationBanner(): ReactElement | null {
  return null;
}

// Without a kind, whatever operation is in progress.
export async function continueOperation(_kind?: GitOperationKind): Promise<void> {}

export async function abortOperation(_kind?: GitOperationKind): Promise<void> {}

export async function skipCommit(): Promise<void> {}

export function openConflictsDialog(): void {}

export interface ResetRequest {
  repo?: string;
  // A log commit; without one the dialog asks for the target ("To commit:").
  commit?: string;
}

export function openResetDialog(_request: ResetRequest = {}): void {}
