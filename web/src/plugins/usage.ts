// Usage events for plugins that listen for them: checked, queued, and sent in batches of at most 50
// every 250 ms, only while the listening flag is on.

export type UsageEvent =
  | { kind: "action.invoked"; id: string; via: string }
  | { kind: "toolwindow.shown"; id: string }
  | { kind: "toolwindow.hidden"; id: string }
  | { kind: "settings.opened"; page: string }
  | { kind: "app.lifecycle"; phase: "ready"; ms?: number };

const NAME = /^[A-Za-z0-9._:/-]{1,128}$/;
const USAGE_BATCH = 50;
const USAGE_DELAY_MS = 250;

const isName = (v: unknown): v is string => typeof v === "string" && NAME.test(v);

// The event in its kind's shape, or null when it must be dropped.
/** @testOnly */
export function shapeUsageEvent(kind: string, fields: Record<string, unknown>): UsageEvent | null {
  switch (kind) {
    case "action.invoked":
      if (!isName(fields.id)) return null;
      return { kind, id: fields.id, via: String(fields.via ?? "") };
    case "toolwindow.shown":
    case "toolwindow.hidden":
      if (!isName(fields.id)) return null;
      return { kind, id: fields.id };
    case "settings.opened":
      if (!isName(fields.page)) return null;
      return { kind, page: fields.page };
    case "app.lifecycle": {
      if (fields.phase !== "ready") return null;
      const ms = fields.ms;
      return typeof ms === "number" && Number.isFinite(ms) ? { kind, phase: "ready", ms } : { kind, phase: "ready" };
    }
    default:
      return null;
  }
}

interface UsageTimers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: UsageTimers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class UsageQueue {
  private queue: UsageEvent[] = [];
  private timer: unknown = null;
  private listening = false;

  constructor(
    private readonly sendBatch: (events: UsageEvent[]) => Promise<unknown>,
    // A batch that could not be sent; later batches are sent all the same.
    private readonly failed: (error: unknown) => void,
    private readonly timers: UsageTimers = realTimers,
  ) {}

  setListening(on: boolean): void {
    this.listening = on;
    if (!on) {
      this.queue = [];
      if (this.timer !== null) this.timers.clear(this.timer);
      this.timer = null;
    }
  }

  add(kind: string, fields: Record<string, unknown>): void {
    const event = shapeUsageEvent(kind, fields);
    if (!event || !this.listening) return;
    this.queue.push(event);
    this.arm();
  }

  get pending(): number {
    return this.queue.length;
  }

  private arm(): void {
    if (this.timer !== null) return;
    this.timer = this.timers.set(() => this.flush(), USAGE_DELAY_MS);
  }

  private flush(): void {
    this.timer = null;
    const batch = this.queue.splice(0, USAGE_BATCH);
    if (batch.length > 0)
      Promise.resolve()
        .then(() => this.sendBatch(batch))
        .catch(this.failed);
    if (this.queue.length > 0) this.arm();
  }
}
