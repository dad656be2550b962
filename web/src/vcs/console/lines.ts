// The Console tab's lines: each Git command the page runs, its output and its outcome.
import { Store } from "../../state";

type ConsoleKind = "cmd" | "out" | "err" | "info";

export interface ConsoleLine {
  id: number;
  time: number;
  kind: ConsoleKind;
  text: string;
}

/** @testOnly */
export const CONSOLE_LIMIT = 5000;

export const vcsConsole = new Store<ConsoleLine[]>([]);

let lineId = 1;

/** @testOnly */
export function appendConsoleLines(lines: ReadonlyArray<{ kind: ConsoleKind; text: string }>, now = Date.now()): void {
  if (lines.length === 0) return;
  vcsConsole.update((old) => {
    const added = lines.map((l) => ({ id: lineId++, time: now, kind: l.kind, text: l.text }));
    const all = old.concat(added);
    return all.length > CONSOLE_LIMIT ? all.slice(all.length - CONSOLE_LIMIT) : all;
  });
}

export function consoleLine(kind: ConsoleKind, line: string): void {
  appendConsoleLines([{ kind, text: line }]);
}

export function clearConsole(): void {
  vcsConsole.set([]);
}
