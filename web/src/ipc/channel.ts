// Streamed output of a command. The back end numbers each message from 0 and ends with an end mark
// that carries the number of messages sent; the page delivers them strictly in that order, holding
// early ones, and releases the channel once everything before the end mark has been delivered.

export interface ChannelFrame {
  id: number;
  index: number;
  message?: unknown;
  end?: boolean;
}

const live = new Map<number, Channel<unknown>>();
// Streams opened again after one that ended: a channel passed to the back end before the last of them
// may have lost messages with the stream that ended; one passed since has lost nothing.
let gaps = 0;

// Ids start at a random point so that a reloaded page never meets its predecessor's channels.
let nextId = 1 + Math.floor(Math.random() * 0x3fffffff);

export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  // Runs where messages a dropped stream held are skipped, before the first that came after them.
  onlost: () => void = () => {};
  private next = 0;
  private endAt: number | null = null;
  private held = new Map<number, T>();
  private released = false;
  // A stream that ended took the messages it still held: the holes below the first message to come
  // after it (`gapEnd`) are skipped, what did come is delivered in order.
  private afterGap = false;
  private gapEnd = 0;
  private passedAt: number | null = null;
  private closeHandlers: Array<() => void> = [];

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextId++;
    this.onmessage = onmessage;
    live.set(this.id, this as Channel<unknown>);
  }

  // How the channel travels inside a command's arguments.
  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }

  get isReleased(): boolean {
    return this.released;
  }

  // The number of the next message to deliver: every one below it was delivered or skipped.
  get delivered(): number {
    return this.next;
  }

  // Messages below `index` are drawn from elsewhere (a picture taken since that holds them): those
  // not delivered yet are dropped unread, and the channel goes on from `index`.
  skipTo(index: number): void {
    if (this.released || !Number.isInteger(index) || index <= this.next) return;
    for (const at of [...this.held.keys()]) if (at < index) this.held.delete(at);
    this.next = index;
    this.drain();
  }

  // Runs once the end mark and every message before it have been delivered.
  onClose(handler: () => void): void {
    if (this.released) handler();
    else this.closeHandlers.push(handler);
  }

  deliver(frame: ChannelFrame): void {
    if (this.released || !Number.isInteger(frame.index) || frame.index < this.next) return;
    if (this.afterGap) {
      this.afterGap = false;
      this.gapEnd = frame.index;
    }
    if (frame.end) this.endAt = frame.index;
    else this.held.set(frame.index, frame.message as T);
    this.drain();
  }

  private drain(): void {
    for (;;) {
      if (this.held.has(this.next)) {
        const message = this.held.get(this.next) as T;
        this.held.delete(this.next);
        this.next++;
        try {
          this.onmessage(message);
        } catch (e) {
          console.error("[tarnwick] channel handler failed:", e);
        }
        continue;
      }
      if (this.next >= this.gapEnd) break;
      let kept = this.gapEnd;
      for (const index of this.held.keys()) if (index > this.next && index < kept) kept = index;
      this.next = kept;
      try {
        this.onlost();
      } catch (e) {
        console.error("[tarnwick] channel handler failed:", e);
      }
    }
    if (this.endAt !== null && this.next >= this.endAt) this.release();
  }

  // The command that carries the channel goes out now, on a live stream: only a stream that ends
  // after this can take anything of it. (Its arguments are written out before that stream is live.)
  sentNow(): void {
    this.passedAt ??= gaps;
  }

  resumeAfterGap(): void {
    if (this.passedAt !== null && this.passedAt < gaps) this.afterGap = true;
  }

  release(): void {
    if (this.released) return;
    this.released = true;
    this.held.clear();
    live.delete(this.id);
    for (const handler of this.closeHandlers.splice(0)) handler();
  }
}

// The event stream was opened again after one that ended: what each channel was sent meanwhile is
// lost, and waiting for it would hold every later message for good, so each goes on from the next
// message that comes.
export function resumeChannelsAfterGap(): void {
  gaps++;
  for (const channel of live.values()) channel.resumeAfterGap();
}

// Hands a frame from the event stream to its channel; frames of unknown channels are dropped.
export function deliverChannelFrame(frame: ChannelFrame): void {
  live.get(frame.id)?.deliver(frame);
}

// Whether a channel of that id still takes messages: a frame for another is dropped unread.
export function isLiveChannel(id: number): boolean {
  return live.has(id);
}

export function hasChannel(value: unknown): boolean {
  if (value instanceof Channel) return true;
  if (Array.isArray(value)) return value.some(hasChannel);
  if (value && typeof value === "object") return Object.values(value).some(hasChannel);
  return false;
}

// The channels among a command's arguments, sent now (Channel.sentNow).
export function channelsSentNow(value: unknown): void {
  if (value instanceof Channel) value.sentNow();
  else if (Array.isArray(value)) value.forEach(channelsSentNow);
  else if (value && typeof value === "object") Object.values(value).forEach(channelsSentNow);
}
