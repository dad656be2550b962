// The window's one queue of session starts: one start in flight at a time, first come first served;
// a terminal that goes away while waiting leaves the queue.

interface Turn {
  // Resolves when it is this terminal's turn; never when it left the queue first.
  ready: Promise<void>;
  // Ends the turn (the start settled) or leaves the queue.
  release(): void;
}

export class StartQueue {
  private waiting: { go: () => void; id: number }[] = [];
  private running: number | null = null;
  private seq = 0;

  take(): Turn {
    const id = ++this.seq;
    let go!: () => void;
    const ready = new Promise<void>((resolve) => (go = resolve));
    this.waiting.push({ go, id });
    this.next();
    return {
      ready,
      release: () => {
        if (this.running === id) {
          this.running = null;
          this.next();
        } else {
          this.waiting = this.waiting.filter((w) => w.id !== id);
        }
      },
    };
  }

  get inFlight(): boolean {
    return this.running !== null;
  }

  private next(): void {
    if (this.running !== null) return;
    const first = this.waiting.shift();
    if (!first) return;
    this.running = first.id;
    first.go();
  }
}
