// One subscription for the output, exits and failed launches of every thread's session, routed to
// the terminal of its thread: the cost of an output event does not grow with the number of threads.
import {
  ensureSessionEvents,
  onSessionExit,
  onSessionLaunchFailed,
  onSessionOutput,
  onSessionReplay,
  onStreamReopened,
  sessionAgents,
  type SessionEnd,
  type SessionOutput,
} from "./api";

interface SessionRoute {
  output(o: SessionOutput): void;
  exit(code: number | null): void;
  launchFailed(code: number | null): void;
  // The session's kept output and modes, asked for by this view.
  replay(data: string): void;
  // The stream was opened again after a drop: output sent between the two never came.
  resync(): void;
  // Read once the stream was opened again: the session no longer runs (its end went with the drop).
  gone(): void;
}

const routes = new Map<string, SessionRoute>();
let offs: (() => void)[] = [];

function route(threadId: unknown): SessionRoute | undefined {
  return typeof threadId === "string" ? routes.get(threadId) : undefined;
}

const code = (e: SessionEnd) => (typeof e.code === "number" ? e.code : null);

// Follows the events while any terminal is routed.
function follow(): void {
  if (offs.length > 0) return;
  offs = [
    onSessionOutput((o) => route(o.threadId)?.output(o)),
    onSessionReplay((r) => route(r.threadId)?.replay(r.data)),
    onSessionExit((e) => route(e.threadId)?.exit(code(e))),
    onSessionLaunchFailed((e) => route(e.threadId)?.launchFailed(code(e))),
    onStreamReopened(() => {
      [...routes.values()].forEach((r) => r.resync());
      sessionAgents().then(
        ({ running }) => {
          const live = new Set(running.map((r) => r.threadId));
          for (const [threadId, r] of [...routes]) if (!live.has(threadId)) r.gone();
        },
        (e: unknown) => console.warn("[tarnwick] the running sessions could not be read again:", e),
      );
    }),
  ];
}

// Resolves once the stream carries the thread's events.
export function routeSession(threadId: string, r: SessionRoute): { ready: Promise<void>; stop: () => void } {
  routes.set(threadId, r);
  follow();
  return {
    ready: ensureSessionEvents(),
    stop: () => {
      if (routes.get(threadId) === r) routes.delete(threadId);
      if (routes.size === 0) {
        offs.forEach((off) => off());
        offs = [];
      }
    },
  };
}
