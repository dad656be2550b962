// Work that runs once a while has passed since it was last asked for, as a timer cleared and set
// again at each ask would run it, with one timer a run of asks: an ask only moves the deadline, and
// the timer is moved on when it fires early. An ask at every key then costs no timer of its own.
export interface Deadline {
  // Runs `run` `ms` after now, instead of when it was due.
  ask(ms: number): void;
  cancel(): void;
  readonly pending: boolean;
}

export function deadline(run: () => void, now = () => performance.now()): Deadline {
  let due = 0;
  // When the timer set last fires: an ask due sooner needs a timer of its own.
  let firesAt = Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const arm = (ms: number) => {
    firesAt = now() + ms;
    timer = setTimeout(fire, ms);
  };
  const fire = () => {
    timer = null;
    firesAt = Infinity;
    const left = due - now();
    if (left > 0) arm(left);
    else run();
  };
  return {
    ask(ms) {
      due = now() + ms;
      if (timer !== null) {
        if (firesAt <= due) return;
        clearTimeout(timer);
      }
      arm(ms);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      firesAt = Infinity;
    },
    get pending() {
      return timer !== null;
    },
  };
}
