// Request tickets: per view and feature channel only the latest request's answer is used; every
// request has 5 seconds; a search the back end can abort also carries a page-wide request number, and
// the next search of its channel cancels the one before.
import { nextRequest } from "../../floor/requests";
import { editorCancel } from "./api";

export const REQUEST_LIMIT_MS = 5000;

export interface Ticket {
  channel: string;
  number: number;
  // The page-wide request number, for the back end's `editor_cancel`.
  request: number;
}

// A promise that gives up after `ms`: then, and on a failure, it answers `null`.
export function limited<T>(promise: Promise<T>, ms = REQUEST_LIMIT_MS): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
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

  constructor(private cancel: (request: number) => Promise<void> = editorCancel) {}

  take(channel: string, cancelOlder = false): Ticket {
    const before = this.latest.get(channel);
    const ticket = { channel, number: (before?.number ?? 0) + 1, request: nextRequest() };
    this.latest.set(channel, ticket);
    if (cancelOlder && before) void this.cancel(before.request).catch(() => undefined);
    return ticket;
  }

  current(ticket: Ticket): boolean {
    return !this.closed && this.latest.get(ticket.channel) === ticket;
  }

  // Drops every channel's latest ticket: nothing outstanding is used any more.
  close(): void {
    this.closed = true;
  }
}

export interface RequestGate {
  // The view still shows the text the request was asked for, and may ask.
  valid(): boolean;
  // Resolves once the document's edits reached the back end.
  inStep(): Promise<void>;
}

// Runs one feature request under a ticket: waits for the edits, asks within the time limit, and
// answers null when anything made it stale (a newer ticket, a change of the text, a closed view).
export async function runRequest<T>(
  tickets: Tickets,
  channel: string,
  gate: RequestGate,
  ask: (request: number) => Promise<T>,
  options: { cancelOlder?: boolean; limitMs?: number } = {},
): Promise<T | null> {
  const ticket = tickets.take(channel, options.cancelOlder);
  await gate.inStep();
  if (!tickets.current(ticket) || !gate.valid()) return null;
  const answer = await limited(ask(ticket.request), options.limitMs);
  if (!tickets.current(ticket) || !gate.valid()) return null;
  return answer;
}
