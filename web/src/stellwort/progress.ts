// The progress of moves to the coordination server, per governance root, as a pure reducer over the
// start's answer and the move's events. A start that is not answered yet holds every event that
// arrives meanwhile: once its answer names the operation, the held events of that operation are
// applied in arrival order and the rest dropped.
import { text } from "../i18n";
import type { MoveFinishedEvent, MoveStepEvent } from "./api";

type MoveEvent = { kind: "step"; event: MoveStepEvent } | { kind: "finished"; event: MoveFinishedEvent };

// A step event as its line keeps it: without the operation, under its key.
export type ProgressLine = { key: string } & Omit<MoveStepEvent, "root" | "operationId">;

interface RootProgress {
  operationId: string;
  // In the order their first events arrived.
  lines: ProgressLine[];
  running: boolean;
  outcome: string | null;
  failedStep: string | null;
}

/** @testOnly */
export interface MovesState {
  roots: Readonly<Record<string, RootProgress>>;
  // The events held for each start that is not answered yet, by the start's ticket.
  held: Readonly<Record<string, readonly MoveEvent[]>>;
}

export type MoveAction =
  | { type: "starting"; ticket: string }
  | { type: "started"; ticket: string; root: string; operationId: string }
  | { type: "startFailed"; ticket: string }
  | { type: "event"; event: MoveEvent };

export const NO_MOVES: MovesState = { roots: {}, held: {} };

// Documents and job files are one line each; every other step is one line.
function lineKey(event: Pick<MoveStepEvent, "step" | "path">): string {
  return event.step === "document" || event.step === "job" ? `${event.step}:${event.path ?? ""}` : event.step;
}

function applied(progress: RootProgress, { kind, event }: MoveEvent): RootProgress {
  if (kind === "finished")
    return { ...progress, running: false, outcome: event.outcome, failedStep: event.failedStep ?? null };
  const { root: _root, operationId: _id, ...fields } = event;
  const line: ProgressLine = { key: lineKey(event), ...fields };
  const at = progress.lines.findIndex((l) => l.key === line.key);
  const lines = at < 0 ? [...progress.lines, line] : progress.lines.map((l, i) => (i === at ? line : l));
  return { ...progress, lines };
}

function without<T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> {
  const { [key]: _gone, ...rest } = record;
  return rest;
}

export function movesReducer(state: MovesState, action: MoveAction): MovesState {
  switch (action.type) {
    case "starting":
      return { ...state, held: { ...state.held, [action.ticket]: [] } };
    case "startFailed":
      return { ...state, held: without(state.held, action.ticket) };
    case "started": {
      // A new operation over the root replaces whatever an earlier one showed.
      let progress: RootProgress = {
        operationId: action.operationId,
        lines: [],
        running: true,
        outcome: null,
        failedStep: null,
      };
      for (const held of state.held[action.ticket] ?? [])
        if (held.event.operationId === action.operationId) progress = applied(progress, held);
      return { roots: { ...state.roots, [action.root]: progress }, held: without(state.held, action.ticket) };
    }
    case "event": {
      const { root, operationId } = action.event.event;
      const known = state.roots[root];
      if (known && known.operationId === operationId)
        return { ...state, roots: { ...state.roots, [root]: applied(known, action.event) } };
      const tickets = Object.keys(state.held);
      if (tickets.length === 0) return state;
      const held: Record<string, readonly MoveEvent[]> = {};
      for (const ticket of tickets) held[ticket] = [...state.held[ticket], action.event];
      return { ...state, held };
    }
  }
}

const DOCUMENTS_SHOWN_WHOLE = 20;

interface DocumentGroup {
  // The lines shown: all of them, or only the failed ones while the group is collapsed.
  shown: ProgressLine[];
  ok: number;
  total: number;
  collapsible: boolean;
}

export function documentGroup(documents: readonly ProgressLine[], expanded: boolean): DocumentGroup {
  const ok = documents.filter((l) => l.outcome === "ok").length;
  const collapsible = documents.length > DOCUMENTS_SHOWN_WHOLE;
  const shown = collapsible && !expanded ? documents.filter((l) => l.outcome === "failed") : [...documents];
  return { shown, ok, total: documents.length, collapsible };
}

// The progress view's entries: each line where it first arrived, the document lines as one group
// where the first of them arrived.
type ProgressEntry = { kind: "line"; line: ProgressLine } | { kind: "documents"; lines: ProgressLine[] };

export function progressEntries(lines: readonly ProgressLine[]): ProgressEntry[] {
  const out: ProgressEntry[] = [];
  let documents: ProgressLine[] | null = null;
  for (const line of lines) {
    if (line.step !== "document") out.push({ kind: "line", line });
    else if (documents) documents.push(line);
    else {
      documents = [line];
      out.push({ kind: "documents", lines: documents });
    }
  }
  return out;
}

const REFUSALS: Record<string, string> = {
  "not-an-issuer": "stellwortMove.refusal.notAnIssuer",
  "principal-unassigned": "stellwortMove.refusal.principalUnassigned",
  "principal-not-derivable": "stellwortMove.refusal.principalNotDerivable",
  "token-conflict": "stellwortMove.refusal.tokenConflict",
  "token-revoked": "stellwortMove.refusal.tokenRevoked",
  unauthorized: "stellwortMove.refusal.unauthorized",
};

// The catalog key of a server refusal, or null for a code the page does not know (shown as sent).
function refusalKey(code: string): string | null {
  return Object.hasOwn(REFUSALS, code) ? REFUSALS[code] : null;
}

export function refusalText(code: string): string {
  const key = refusalKey(code);
  return key ? text(key) : code;
}

export const TOKEN_STEPS: readonly string[] = ["clientToken", "workerToken", "ciToken"];
