// The per-thread marks the main window holds about agents and their sessions: what the agent says it
// is doing, whether a session runs, launches and notices, the request counts behind "unsent", and the
// last status of each session.
import { logFailure, logged } from "../floor/notifications";
import { text } from "../i18n";
import { Store } from "../state";
import {
  agentMarks,
  onAgentMarks,
  onPromptSubmitted,
  onSessionStatus,
  onStreamReopened,
  requestHistoryCount,
  sessionAgents,
  sessionsStopped,
  sessionStatusGet,
  type SessionAgents,
  type SessionStatus,
} from "./api";
import { onProfileMissing } from "../profiles/api";
import { mcpSettled } from "../mcp/switch";

type Flags = Record<string, true>;

export interface SessionMarks {
  waiting: Flags;
  working: Flags;
  error: Flags;
  absent: Flags;
  withoutSession: Flags;
  launching: Flags;
  deleting: Flags;
  // A session was launched in this window's life (it may have ended since).
  live: Flags;
  missingProfile: Record<string, string>;
  launchNotice: Record<string, string>;
  stopNotice: Record<string, string>;
  // Request entries per thread; absent until read.
  requests: Record<string, number>;
  status: Record<string, SessionStatus>;
  // Threads whose session was stopped when the program last closed; null until known, and known
  // only together with `running`.
  stoppedAtLoad: string[] | null;
  // Sessions running (at load, or started or restarted since) with the profile they run.
  running: Record<string, string>;
  // The profile whose program a start or restart could not find, for the profiles dialog.
  launchProfile: Record<string, string>;
}

const EMPTY: SessionMarks = {
  waiting: {},
  working: {},
  error: {},
  absent: {},
  withoutSession: {},
  launching: {},
  deleting: {},
  live: {},
  missingProfile: {},
  launchNotice: {},
  stopNotice: {},
  requests: {},
  status: {},
  stoppedAtLoad: null,
  running: {},
  launchProfile: {},
};

export const sessionMarks = new Store<SessionMarks>(EMPTY);

type FlagName = "waiting" | "working" | "error" | "absent" | "withoutSession" | "launching" | "deleting" | "live";

export function setFlag(name: FlagName, id: string, on: boolean): void {
  sessionMarks.update((m) => {
    if (!!m[name][id] === on) return m;
    const next = { ...m[name] };
    if (on) next[id] = true;
    else delete next[id];
    return { ...m, [name]: next };
  });
}

export function setRunning(id: string, profileId: string | null): void {
  setEntry("running", id, profileId);
}

export function setLaunchProfile(id: string, profileId: string | null): void {
  setEntry("launchProfile", id, profileId);
}

export function setNotice(name: "launchNotice" | "stopNotice", id: string, message: string | null): void {
  setEntry(name, id, message);
}

function setEntry(
  name: "launchNotice" | "stopNotice" | "running" | "launchProfile",
  id: string,
  value: string | null,
): void {
  sessionMarks.update((m) => {
    if ((m[name][id] ?? null) === value) return m;
    const next = { ...m[name] };
    if (value === null) delete next[id];
    else next[id] = value;
    return { ...m, [name]: next };
  });
}

// The thread's session ended (or never was): the union the rail calls stopped.
export function isStopped(m: SessionMarks, id: string): boolean {
  return !!m.withoutSession[id] || !!m.absent[id];
}

// Why nothing can be typed into the thread's session: its profile is missing or its session ended.
export function promptBlocked(threadId: string, m: SessionMarks = sessionMarks.get()): string | null {
  const missing = m.missingProfile[threadId];
  if (missing !== undefined) return text("task.noSessionMissingProfile", { profile: missing });
  if (isStopped(m, threadId)) return text("task.noSessionInThread");
  return null;
}

// A thread its row shows as started (its agent had input, however it was typed) is not unsent, so the
// "Not started" tab counts what the rows say.
export function isUnsent(m: SessionMarks, id: string, state?: string): boolean {
  if (m.deleting[id] || m.missingProfile[id] !== undefined || isStopped(m, id)) return false;
  if (state !== undefined && state !== "not_started") return false;
  return m.requests[id] === 0;
}

// Takes a thread out of the stopped-at-load set; answers whether it was in it.
export function consumeStoppedAtLoad(id: string): boolean {
  const m = sessionMarks.get();
  if (!m.stoppedAtLoad?.includes(id)) return false;
  sessionMarks.set({ ...m, stoppedAtLoad: m.stoppedAtLoad.filter((t) => t !== id) });
  return true;
}

export function refreshRequests(id: string): void {
  requestHistoryCount(id).then(
    (n) => sessionMarks.update((m) => (m.requests[id] === n ? m : { ...m, requests: { ...m.requests, [id]: n } })),
    (e: unknown) => logFailure(`the requests of ${id} could not be counted`, e),
  );
}

// An entry reached the thread's history in this window: the thread is no longer unsent, at once.
export function countRequest(id: string): void {
  sessionMarks.update((m) => ({ ...m, requests: { ...m.requests, [id]: (m.requests[id] ?? 0) + 1 } }));
}

const statusAsked = new Set<string>();
const statusEvents = new Set<string>();

// Asked once per live session of the active thread; an event that came first wins.
export function askStatus(id: string): void {
  if (statusAsked.has(id)) return;
  statusAsked.add(id);
  statusEvents.delete(id);
  sessionStatusGet(id).then(
    (status) => {
      if (statusEvents.has(id) || !status) return;
      sessionMarks.update((m) => ({ ...m, status: { ...m.status, [id]: status } }));
    },
    (e: unknown) => logFailure(`the session status of ${id} could not be read`, e),
  );
}

export function forgetStatus(id: string): void {
  statusAsked.delete(id);
  sessionMarks.update((m) => {
    if (!m.status[id]) return m;
    const status = { ...m.status };
    delete status[id];
    return { ...m, status };
  });
}

export function startSessionMarks(): () => void {
  sessionMarks.set(EMPTY);
  statusAsked.clear();
  // Agent terminals wait for this set, and it waits for the MCP switch: a saved "on" is restored
  // before any session starts.
  const stopped = sessionsStopped().catch(
    logged("the sessions stopped at the last exit could not be read", [] as string[]),
  );
  // The sessions that still run are taken over, not started again: the terminals wait for them too.
  const agents = sessionAgents().catch(
    logged("the running agents could not be read", { absent: [], running: [] } as SessionAgents),
  );
  void Promise.all([stopped, agents, mcpSettled()]).then(([ids, { absent, running }]) =>
    sessionMarks.update((m) => {
      const next = { ...m, stoppedAtLoad: ids, absent: { ...m.absent }, running: { ...m.running } };
      for (const id of absent) next.absent[id] = true;
      for (const r of running) next.running[r.threadId] = r.profileId;
      return next;
    }),
  );
  readAgentMarks(false);
  const offs = [
    // What a dropped stream carried never came: the marks, the agents that are gone and the
    // statuses asked for are read again.
    onStreamReopened(() => {
      readAgentMarks(true);
      sessionAgents().then(
        ({ absent }) =>
          sessionMarks.update((m) => ({ ...m, absent: Object.fromEntries(absent.map((id) => [id, true] as const)) })),
        (e: unknown) => logFailure("the running agents could not be read again", e),
      );
      for (const id of [...statusAsked]) {
        statusAsked.delete(id);
        askStatus(id);
      }
    }),
    onAgentMarks((id, mark, on) => setFlag(mark, id, on)),
    onPromptSubmitted((id) => refreshRequests(id)),
    onSessionStatus(({ threadId, status }) => {
      statusEvents.add(threadId);
      sessionMarks.update((m) => ({ ...m, status: { ...m.status, [threadId]: status } }));
    }),
    onProfileMissing(({ threadId, profileId }) =>
      sessionMarks.update((m) => ({ ...m, missingProfile: { ...m.missingProfile, [threadId]: profileId } })),
    ),
  ];
  return () => offs.forEach((off) => off());
}

// The agents' marks as the back end holds them: added to those known, or in their place.
function readAgentMarks(replace: boolean): void {
  agentMarks().then(
    (marks) =>
      sessionMarks.update((m) => {
        const next = replace
          ? { ...m, waiting: {} as Flags, working: {} as Flags, error: {} as Flags }
          : { ...m, waiting: { ...m.waiting }, working: { ...m.working }, error: { ...m.error } };
        for (const e of marks) {
          if (typeof e?.threadId !== "string") continue;
          if (e.waiting === true) next.waiting[e.threadId] = true;
          if (e.working === true) next.working[e.threadId] = true;
          if (e.error === true) next.error[e.threadId] = true;
        }
        return next;
      }),
    (e: unknown) => logFailure("the agents' marks could not be read", e),
  );
}
