// The request history of every thread of the window: what reached each agent session, from the user
// or from the application, in order. The composer recalls from it and the Requests tab shows it.
import { logFailure } from "../floor/notifications";
import type { UnlistenFn } from "../ipc";
import { onRequestEvents, requestHistoryLoad } from "./api";
import { countRequest } from "./marks";
import { Store } from "../state";

type RequestPath = "user" | "automatic" | "taskOrder" | "threadPrompt" | "specify" | string;

export interface RequestEntry {
  seq: number;
  path: RequestPath;
  text: string;
  at: string;
  source?: string;
}

interface RequestsState {
  entries: Record<string, RequestEntry[]>;
  // Entry counts at each restart of the thread's session in this window's life.
  cuts: Record<string, number[]>;
}

export const requestsState = new Store<RequestsState>({ entries: {}, cuts: {} });

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

// The text as stored: no trailing carriage return, and no bracketed-paste markers around it.
/** @testOnly */
export function cleanRequestText(raw: string): string {
  let t = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
  if (t.startsWith(PASTE_START) && t.endsWith(PASTE_END) && t.length >= PASTE_START.length + PASTE_END.length)
    t = t.slice(PASTE_START.length, t.length - PASTE_END.length);
  return t;
}

function pathOfVia(via: unknown): RequestPath {
  if (via === "manual") return "taskOrder";
  if (via === "thread_prompt") return "threadPrompt";
  return typeof via === "string" ? via : "user";
}

interface LoadedEntry {
  via?: unknown;
  text?: unknown;
  at?: unknown;
  source?: unknown;
}

/** @testOnly */
export function flattenHistory(answer: unknown): RequestEntry[] {
  const sessions = Array.isArray(answer)
    ? answer
    : Array.isArray((answer as { sessions?: unknown })?.sessions)
      ? (answer as { sessions: unknown[] }).sessions
      : [];
  const out: RequestEntry[] = [];
  for (const s of sessions) {
    const entries = (s as { entries?: unknown })?.entries;
    if (!Array.isArray(entries)) continue;
    for (const e of entries as LoadedEntry[]) {
      if (typeof e?.text !== "string") continue;
      out.push({
        seq: out.length,
        path: pathOfVia(e.via),
        text: cleanRequestText(e.text),
        at: typeof e.at === "string" ? e.at : "",
        ...(e.source === "reconstructed" ? { source: "reconstructed" } : {}),
      });
    }
  }
  return out;
}

// Threads whose history this window holds; events of other threads are ignored.
const known = new Set<string>();

export function recordRequest(threadId: string, path: RequestPath, text: string, at: string, source?: string): void {
  if (!known.has(threadId)) return;
  countRequest(threadId);
  requestsState.update((s) => {
    const list = s.entries[threadId] ?? [];
    const entry: RequestEntry = {
      seq: list.length,
      path,
      text: cleanRequestText(text),
      at,
      ...(source ? { source } : {}),
    };
    return { ...s, entries: { ...s.entries, [threadId]: [...list, entry] } };
  });
}

export function markRestartCut(threadId: string): void {
  requestsState.update((s) => ({
    ...s,
    cuts: { ...s.cuts, [threadId]: [...(s.cuts[threadId] ?? []), (s.entries[threadId] ?? []).length] },
  }));
}

// Follows the window's thread list: new threads load their history, departed ones are dropped.
export function syncRequestThreads(ids: readonly string[]): void {
  const now = new Set(ids);
  for (const id of [...known]) {
    if (now.has(id)) continue;
    known.delete(id);
    requestsState.update((s) => {
      const entries = { ...s.entries };
      const cuts = { ...s.cuts };
      delete entries[id];
      delete cuts[id];
      return { entries, cuts };
    });
  }
  for (const id of ids) {
    if (known.has(id)) continue;
    known.add(id);
    requestHistoryLoad(id).then(
      (answer) => {
        if (!known.has(id)) return;
        const loaded = flattenHistory(answer);
        // Entries that arrived by event while loading come after the stored ones.
        requestsState.update((s) => {
          const later = (s.entries[id] ?? []).map((e, i) => ({ ...e, seq: loaded.length + i }));
          return { ...s, entries: { ...s.entries, [id]: [...loaded, ...later] } };
        });
      },
      (e: unknown) => logFailure(`the request history of ${id} could not be read`, e),
    );
  }
}

export function startRequestHistory(): UnlistenFn {
  const off = onRequestEvents(
    (p) => recordRequest(p.threadId, "automatic", p.text, p.at),
    (p) => recordRequest(p.threadId, "user", p.text, p.at, p.source === "reconstructed" ? "reconstructed" : undefined),
  );
  return () => {
    off();
    known.clear();
    requestsState.set({ entries: {}, cuts: {} });
  };
}

// The thread's entries split at its restart cuts, newest session first and newest entry first.
export function requestSessions(entries: readonly RequestEntry[], cuts: readonly number[]): RequestEntry[][] {
  const bounds = [0, ...[...cuts].filter((c) => c >= 0 && c <= entries.length).sort((a, b) => a - b), entries.length];
  const sessions: RequestEntry[][] = [];
  for (let i = 0; i + 1 < bounds.length; i++) sessions.push(entries.slice(bounds[i], bounds[i + 1]).reverse());
  return sessions.reverse();
}
