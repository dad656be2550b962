// The bootstrap of a new governed project, per window: the "bootstrap" thread claimed once across
// windows, the prompt delivered once, when the agent has been quiet for a moment after its launch or at
// the latest some seconds after it, and the state its band shows.
import { Store } from "../state";

const SILENCE_MS = 1_500;
const CAP_MS = 20_000;
// Typed into the agent's session as the application's own prompt.
export const BOOTSTRAP_PROMPT = "Run BOOTSTRAP.md";

interface Bootstrap {
  threadId: string;
  projectId: string;
  started: boolean;
  cancelled: boolean;
  delivered: boolean;
  failure: string | null;
  exited: boolean;
  exitCode: number | null;
  closed: boolean;
}

type BootstrapStatus = "preparing" | "running" | "working" | "waiting" | "finished" | "failed" | "cancelled";

export function bootstrapStatus(b: Bootstrap, agent: { waiting: boolean; working: boolean }): BootstrapStatus {
  if (b.cancelled) return "cancelled";
  if (b.failure !== null || (b.exited && b.exitCode !== 0)) return "failed";
  if (b.exited) return "finished";
  if (b.started) return agent.waiting ? "waiting" : agent.working ? "working" : "running";
  return "preparing";
}

export function isActive(status: BootstrapStatus): boolean {
  return status === "preparing" || status === "running" || status === "working" || status === "waiting";
}

interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The tracked bootstraps and their timers. `deliver` types the prompt; it is called once per
// bootstrap by the timers, and again only by Send Again.
export class BootstrapTracker {
  readonly state = new Store<Record<string, Bootstrap>>({});
  private silence = new Map<string, unknown>();
  private cap = new Map<string, unknown>();

  constructor(
    private readonly deliver: (threadId: string) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  track(threadId: string, projectId: string): void {
    if (this.state.get()[threadId]) return;
    this.put(threadId, {
      threadId,
      projectId,
      started: false,
      cancelled: false,
      delivered: false,
      failure: null,
      exited: false,
      exitCode: null,
      closed: false,
    });
  }

  tracks(threadId: string): boolean {
    return this.state.get()[threadId] !== undefined;
  }

  launched(threadId: string, failure: string | null): void {
    const b = this.state.get()[threadId];
    if (!b || b.started || b.cancelled) return;
    if (failure !== null) {
      this.stop(threadId);
      this.put(threadId, { ...b, failure });
      return;
    }
    this.put(threadId, { ...b, started: true });
    if (!b.delivered)
      this.cap.set(
        threadId,
        this.timers.set(() => this.fire(threadId), CAP_MS),
      );
  }

  output(threadId: string): void {
    const b = this.state.get()[threadId];
    if (!b || !b.started || b.delivered || b.cancelled) return;
    this.timers.clear(this.silence.get(threadId));
    this.silence.set(
      threadId,
      this.timers.set(() => this.fire(threadId), SILENCE_MS),
    );
  }

  exited(threadId: string, code: number | null): void {
    const b = this.state.get()[threadId];
    if (!b) return;
    this.stop(threadId);
    this.put(threadId, { ...b, exited: true, exitCode: code });
  }

  cancel(threadId: string): void {
    const b = this.state.get()[threadId];
    if (!b) return;
    this.stop(threadId);
    this.put(threadId, { ...b, cancelled: true });
  }

  close(threadId: string): void {
    const b = this.state.get()[threadId];
    if (b) this.put(threadId, { ...b, closed: true });
  }

  private fire(threadId: string): void {
    const b = this.state.get()[threadId];
    this.stop(threadId);
    if (!b || b.delivered || b.cancelled || b.failure !== null || b.exited) return;
    this.put(threadId, { ...b, delivered: true });
    this.deliver(threadId);
  }

  private stop(threadId: string): void {
    this.timers.clear(this.silence.get(threadId));
    this.timers.clear(this.cap.get(threadId));
    this.silence.delete(threadId);
    this.cap.delete(threadId);
  }

  private put(threadId: string, b: Bootstrap): void {
    this.state.update((s) => ({ ...s, [threadId]: b }));
  }
}

interface NextTask {
  title: string;
  description: string;
}

type Say = (key: string, params?: Record<string, string | number>) => string;

// The four tasks offered once the model says the project is active, in order, for the year given.
export function nextTasks(year: number, say: Say): NextTask[] {
  const t1 = say("bootstrap.next.title1", { year });
  const t2 = say("bootstrap.next.title2");
  const t3 = say("bootstrap.next.title3");
  const t4 = say("bootstrap.next.title4");
  return [
    { title: t1, description: say("bootstrap.next.description1", { year }) },
    { title: t2, description: say("bootstrap.next.description2", { previous: t1 }) },
    {
      title: t3,
      description: say("bootstrap.next.description3", { previous: t2, tests: say("bootstrap.next.testsGeneric") }),
    },
    { title: t4, description: say("bootstrap.next.description4", { previous: t3 }) },
  ];
}
