// Work that runs once a while has passed since it was last asked for, as a timer cleared and set
// again at each ask would run it, with no timer of its own: an ask only moves its deadline, and one
// timer for every deadline of the page fires at the soonest, runs what is due and is set for the next.
// An ask at every key then costs no timer, and the timer's early wakes are one a shortest wait.
interface Deadline {
  // Runs `run` `ms` after now, instead of when it was due.
  ask(ms: number): void;
  cancel(): void;
  readonly pending: boolean;
}

interface Waiting {
  due: number;
  run: () => void;
}

// The deadlines read by one clock (the page's, or a test's) and their timer.
class Clock {
  private readonly waiting = new Set<Waiting>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private firesAt = Infinity;
  constructor(readonly now: () => number) {}

  wait(w: Waiting): void {
    this.waiting.add(w);
    this.arm();
  }

  drop(w: Waiting): void {
    if (!this.waiting.delete(w) || this.waiting.size > 0 || this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    this.firesAt = Infinity;
  }

  has(w: Waiting): boolean {
    return this.waiting.has(w);
  }

  // The timer set for the soonest deadline; one that fires sooner stays, and is set again then.
  private arm(): void {
    let next = Infinity;
    for (const w of this.waiting) if (w.due < next) next = w.due;
    if (next === Infinity || (this.timer !== null && this.firesAt <= next)) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.firesAt = next;
    this.timer = setTimeout(this.fire, Math.max(0, next - this.now()));
  }

  private readonly fire = (): void => {
    this.timer = null;
    this.firesAt = Infinity;
    const at = this.now();
    const due = [...this.waiting].filter((w) => w.due <= at).sort((a, b) => a.due - b.due);
    for (const w of due) this.waiting.delete(w);
    for (const w of due) w.run();
    this.arm();
  };
}

const clocks = new WeakMap<() => number, Clock>();
const pageNow = () => performance.now();

export function deadline(run: () => void, now: () => number = pageNow): Deadline {
  let clock = clocks.get(now);
  if (!clock) clocks.set(now, (clock = new Clock(now)));
  const c = clock;
  const w: Waiting = { due: 0, run };
  return {
    ask(ms) {
      w.due = c.now() + ms;
      c.wait(w);
    },
    cancel() {
      c.drop(w);
    },
    get pending() {
      return c.has(w);
    },
  };
}
