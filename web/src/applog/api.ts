// The diagnostics commands the log viewer reads and exports the application's log with.
import { invoke } from "../ipc";

export interface LogPage {
  lines: string[];
  offset: number;
  total: number;
  missing: boolean;
}

export const diagnosticsDays = () => invoke<string[]>("diagnostics_days", {});

// The newest lines of the day (today without `day`), or those before line `before`.
export const diagnosticsRead = (day: string | null, before: number | null) =>
  invoke<LogPage>("diagnostics_read", { ...(day !== null ? { day } : {}), ...(before !== null ? { before } : {}) });

// The saved file's path, or null when the save dialog was cancelled.
export const diagnosticsExport = (title: string, lines: readonly string[]) =>
  invoke<string | null>("diagnostics_export", { title, fileName: "log.txt", lines });
