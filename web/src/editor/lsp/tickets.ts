// Request tickets: per view and feature channel only the latest request's answer is used; every
// request has 5 seconds, and the back end is told to stop one that ran out of them or whose view
// closed (the server then hears `$/cancelRequest`); a search the back end can abort also carries a
// page-wide request number, and the next search of its channel cancels the one before.
import { dropped, orAbsent } from "../../floor/drops";
import { nextRequest } from "../../floor/requests";
import { editorCancel } from "../../vcs/api";

const REQUEST_LIMIT_MS = 5000;

interface Ticket {
  channel: string;
  number: number;
  // The page-wide request number, for the back end's `editor_cancel`.
  request: number;
}

// A promise that gives up after `ms`: then (after `expired`), and on a failure, it answers `null`.
export function limited<T>(promise: Promise<T>, ms = REQUEST_LIMIT_MS, expired?: () => void): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      expired?.();
      resolve(null);
    }, ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

export class Tickets {
  private latest = new Map<string, Ticket>();
  private closed = false;
  // Asked and not answered yet: stopped in the back end when the view closes.
  private waiting = new Set<Ticket>();

  constructor(private cancel: (request: number) => Promise<void> = editorCancel) {}

  take(channel: string, cancelOlder = false): Ticket {
    const before = this.latest.get(channel);
    const ticket = { channel, number: (before?.number ?? 0) + 1, request: nextRequest() };
    this.latest.set(channel, ticket);
    if (cancelOlder && before) this.abandon(before);
    return ticket;
  }

  current(ticket: Ticket): boolean {
    return !this.closed && this.latest.get(ticket.channel) === ticket;
  }

  // The back end stops the request (failures ignored).
  abandon(ticket: Ticket): void {
    void this.cancel(ticket.request).catch(dropped("the cancel of a superseded request"));
  }

  // The back end runs the ticket's request until it ends here. One that ran out of time is told to
  // stop, and is waited for once more as long (answering nothing): what asks after it then finds the
  // server no longer holding it.
  async waits<T>(ticket: Ticket, asked: Promise<T>, limitMs?: number): Promise<T | null> {
    this.waiting.add(ticket);
    let expired = false;
    try {
      const answer = await limited(asked, limitMs, () => {
        expired = true;
        this.abandon(ticket);
      });
      if (expired) await limited(asked, limitMs);
      return answer;
    } finally {
      this.waiting.delete(ticket);
    }
  }

  // Drops every channel's latest ticket: nothing outstanding is used any more, and what still runs
  // is stopped.
  close(): void {
    this.closed = true;
    for (const ticket of this.waiting) this.abandon(ticket);
    this.waiting.clear();
  }
}

// One request of a kind in flight per document, whatever views ask: an ask made while one waits is
// held until it ends, and of the asks held only the latest goes then (the others answer null), so a
// server that answers slowly or not at all is never asked again and again meanwhile.
interface Lane {
  running: boolean;
  held: { go: () => void; drop: () => void } | null;
}
const lanes = new Map<string, Lane>();

export function inLane<T>(key: string, run: () => Promise<T | null>): Promise<T | null> {
  let lane = lanes.get(key);
  if (!lane) {
    lane = { running: false, held: null };
    lanes.set(key, lane);
  }
  const own = lane;
  const start = (): Promise<T | null> => {
    own.running = true;
    // A failed request answers nothing, as one that ran out of time.
    const done = run().catch(orAbsent(null));
    void done.then(() => {
      own.running = false;
      const next = own.held;
      own.held = null;
      if (next) next.go();
      else lanes.delete(key);
    });
    return done;
  };
  if (!own.running) return start();
  return new Promise((resolve) => {
    own.held?.drop();
    own.held = { go: () => void start().then(resolve), drop: () => resolve(null) };
  });
}

// Whether a request of the kind is in flight for the document (the key `inLane` was given).
/** @testOnly */
export const laneBusy = (key: string): boolean => lanes.get(key)?.running ?? false;

interface RequestGate {
  // The view still shows the text the request was asked for, and may ask.
  valid(): boolean;
  // Resolves once the document's edits reached the back end.
  inStep(): Promise<void>;
  // The back end's version of the document once the edits sent so far are taken, when it can be told
  // (null: the request waits for them instead); and its version as last answered.
  versionAhead?(): number | null;
  version?(): number;
}

export interface RequestOptions {
  cancelOlder?: boolean;
  limitMs?: number;
  // Sent with the version the edits make, before they are answered: the back end holds the request
  // until its servers have them. The answer counts only if the edits made just that version.
  ahead?: boolean;
  // An answer that comes once the text changed is still handed over (the caller judges whether it
  // fits the text now): a completion asked for a word that was typed on since still lists for it.
  late?: boolean;
}

// Runs one feature request under a ticket: waits for the edits, asks within the time limit, and
// answers null when anything made it stale (a newer ticket, a change of the text, a closed view).
export async function runRequest<T>(
  tickets: Tickets,
  channel: string,
  gate: RequestGate,
  ask: (request: number, version?: number) => Promise<T>,
  options: RequestOptions = {},
): Promise<T | null> {
  const ticket = tickets.take(channel, options.cancelOlder);
  const ahead = options.ahead ? (gate.versionAhead?.() ?? null) : null;
  if (ahead !== null && gate.valid()) {
    const asked = tickets.waits(ticket, ask(ticket.request, ahead), options.limitMs);
    await gate.inStep();
    if (!tickets.current(ticket)) return null;
    // Typed on meanwhile: the edits that followed were sent after the ones it was asked ahead of.
    if (!gate.valid()) {
      if (!options.late) return null;
      const answer = await asked;
      return tickets.current(ticket) ? answer : null;
    }
    if (gate.version?.() === ahead) {
      const answer = await asked;
      return tickets.current(ticket) && (options.late || gate.valid()) ? answer : null;
    }
    // The edits were taken under another version (a change from elsewhere came between): ask again.
    tickets.abandon(ticket);
    return runRequest(tickets, channel, gate, ask, { ...options, ahead: false });
  }
  await gate.inStep();
  if (!tickets.current(ticket) || !gate.valid()) return null;
  const answer = await tickets.waits(ticket, ask(ticket.request), options.limitMs);
  if (!tickets.current(ticket) || !(options.late || gate.valid())) return null;
  return answer;
}

// What a request may be asked ahead of: the version the back end's copy reaches with every edit made
// so far (the one in flight, then the rest as one more); null while the copy is being brought back in
// step.
export function versionAhead(sync: {
  flush(): void;
  serverVersion: number;
  inflight: unknown;
  buffer: unknown;
  resyncing: boolean;
  outOfStep: boolean;
}): number | null {
  sync.flush();
  if (sync.resyncing || sync.outOfStep) return null;
  return sync.serverVersion + (sync.inflight ? 1 : 0) + (sync.buffer ? 1 : 0);
}
