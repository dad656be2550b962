// A busy mark that stays at least MIN_BUSY_MS once shown: clearing it earlier waits out the rest.
const MIN_BUSY_MS = 150;

interface Clock {
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

/** @testOnly */
export class BusyMark {
  private since: number | null = null;
  private timer: unknown = null;
  private gone = false;

  constructor(
    private readonly clock: Clock,
    private readonly show: (busy: boolean) => void,
  ) {}

  set(): void {
    if (this.gone) return;
    this.cancelTimer();
    if (this.since === null) {
      this.since = this.clock.now();
      this.show(true);
    }
  }

  clear(): void {
    if (this.gone || this.since === null) return;
    const left = MIN_BUSY_MS - (this.clock.now() - this.since);
    if (left <= 0) {
      this.finish();
      return;
    }
    this.cancelTimer();
    this.timer = this.clock.setTimer(() => {
      this.timer = null;
      this.finish();
    }, left);
  }

  // The view is gone: nothing is shown any more.
  dispose(): void {
    this.gone = true;
    this.cancelTimer();
  }

  private finish(): void {
    this.since = null;
    this.show(false);
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.timer = null;
  }
}
