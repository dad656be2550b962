// The log viewer's state: one day's lines loaded so far (file order, earlier pages put in front), the
// chosen day, the search text, and the outcome of the last read or export. Of overlapping reads only
// the latest counts.
import { logFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store } from "../state";
import { diagnosticsDays, diagnosticsExport, diagnosticsRead, type LogPage } from "./api";

/** @testOnly */
export interface LogNotice {
  tone: "info" | "warning" | "error";
  text: string;
}

/** @testOnly */
export interface AppLogState {
  days: string[];
  // The chosen day; null until the list is known (the current day is read meanwhile).
  day: string | null;
  lines: string[];
  offset: number;
  total: number;
  missing: boolean;
  loading: boolean;
  search: string;
  error: string | null;
  notice: LogNotice | null;
  exporting: boolean;
}

/** @testOnly */
export const EMPTY_APP_LOG: AppLogState = {
  days: [],
  day: null,
  lines: [],
  offset: 0,
  total: 0,
  missing: false,
  loading: false,
  search: "",
  error: null,
  notice: null,
  exporting: false,
};

export const appLog = new Store<AppLogState>(EMPTY_APP_LOG);
export const appLogShown = new Store<boolean>(false);

export function openAppLog(): void {
  appLogShown.set(true);
}

// A page read before the lines shown goes in front of them.
/** @testOnly */
export function withEarlierPage(state: AppLogState, page: LogPage): AppLogState {
  return {
    ...state,
    lines: [...page.lines, ...state.lines],
    offset: page.offset,
    total: page.total,
    missing: page.missing,
  };
}

/** @testOnly */
export function withNewestPage(state: AppLogState, page: LogPage): AppLogState {
  return { ...state, lines: page.lines, offset: page.offset, total: page.total, missing: page.missing };
}

// The caption's numbers: 1-based first and last loaded line.
export function logPosition(state: Pick<AppLogState, "offset" | "lines" | "total">): {
  from: number;
  to: number;
  total: number;
} {
  return { from: state.offset + 1, to: state.offset + state.lines.length, total: state.total };
}

// The loaded lines newest first, each with whether it holds the search text (plain, case-sensitive).
export function shownLines(
  lines: readonly string[],
  search: string,
): { text: string; index: number; match: boolean }[] {
  const out: { text: string; index: number; match: boolean }[] = [];
  for (let i = lines.length - 1; i >= 0; i--)
    out.push({ text: lines[i], index: i, match: search !== "" && lines[i].includes(search) });
  return out;
}

let latest = 0;

function read(
  day: string | null,
  before: number | null,
  apply: (s: AppLogState, page: LogPage) => AppLogState,
): Promise<void> {
  const mine = ++latest;
  appLog.update((s) => ({ ...s, loading: true }));
  return diagnosticsRead(day, before).then(
    (page) => {
      if (mine === latest) appLog.update((s) => ({ ...apply(s, page), loading: false, error: null }));
    },
    (e: unknown) => {
      if (mine === latest)
        appLog.update((s) => ({ ...s, loading: false, error: text("log.failed", { reason: errorText(e) }) }));
    },
  );
}

// Opening: the newest page of the current day, and the list of days.
export function loadAppLog(): void {
  appLog.update((s) => ({ ...s, day: null, lines: [], offset: 0, total: 0, notice: null }));
  void read(null, null, withNewestPage);
  diagnosticsDays().then(
    (days) =>
      appLog.update((s) => {
        const list = Array.isArray(days) ? days : [];
        return { ...s, days: list, day: s.day ?? list[0] ?? null };
      }),
    (e: unknown) => logFailure("the days of the log could not be read", e),
  );
}

export function chooseLogDay(day: string): void {
  appLog.update((s) => ({ ...s, day, lines: [], offset: 0, total: 0, missing: false, notice: null }));
  void read(day, null, withNewestPage);
}

export function refreshAppLog(): Promise<void> {
  return read(appLog.get().day, null, withNewestPage);
}

export function readEarlierLines(): Promise<void> {
  const { day, offset } = appLog.get();
  if (offset <= 0) return Promise.resolve();
  return read(day, offset, withEarlierPage);
}

export function setLogSearch(search: string): void {
  appLog.update((s) => ({ ...s, search }));
}

export async function exportAppLog(): Promise<void> {
  const { lines, exporting } = appLog.get();
  if (exporting) return;
  if (lines.length === 0) {
    appLog.update((s) => ({ ...s, notice: { tone: "warning", text: text("log.nothingToExport") } }));
    return;
  }
  appLog.update((s) => ({ ...s, exporting: true, notice: null }));
  let notice: LogNotice | null = null;
  try {
    const path = await diagnosticsExport(text("log.exportDialogTitle"), lines);
    if (path) notice = { tone: "info", text: text("log.exported", { path }) };
  } catch (e) {
    notice = { tone: "error", text: text("log.exportFailed", { reason: errorText(e) }) };
  }
  appLog.update((s) => ({ ...s, exporting: false, notice }));
}
