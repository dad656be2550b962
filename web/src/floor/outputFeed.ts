// A terminal's output on its way into xterm: what arrives is written once per frame, or as soon as
// xterm is through with what it holds, small pieces joined up to JOIN_LIMIT, and during a flood in
// pieces of FILL units or more; as xterm reports a piece parsed, its length goes back to the back end
// as credit every GRANT_EVERY units (UTF-16 code units, what the back end counts too), so the back end
// sends no more than this view can draw and a slow view slows its program down instead of losing
// output. A hidden view takes a bounded slice per frame, so it never holds up the shown one. Output
// comes as text or as its UTF-8 bytes (what the event stream's binary form carries): bytes are joined
// into one buffer, outside the script heap, and xterm decodes them itself; their units are the text's,
// as the back end counted them.

// A quarter of the back end's window (8 Mi units): the pump keeps sending while a grant is on its
// way, with a whole piece gathered beside the one being parsed, and a flood costs the page one call
// per two megabytes instead of one per message.
/** @testOnly */
export const GRANT_EVERY = 2048 * 1024;
/** @testOnly */
export const HIDDEN_SLICE = 64 * 1024;
// xterm parses a piece whole before it lets a frame in, and a frame of the main view costs several
// milliseconds of style, layout, paint and commit whatever it shows: a flood in large pieces is
// drawn in fewer frames and so parsed sooner. A quarter of the back end's window, so the next piece gathers
// while one is parsed; no larger, since a piece holds input and drawing back while it is parsed (a
// user who acts has it sliced, floor/writer.ts), and the heap holds it and the next.
/** @testOnly */
export const JOIN_LIMIT = 2048 * 1024;
// Each piece xterm parses is a task of its own and a frame after it. After a piece of this size, a
// flood goes on: a shown view whose xterm ran dry waits for as much again, written as soon as it has
// arrived, rather than writing the little that came while the piece was parsed at the next frame
// (what arrived during a task is read after it); at most HOLD_FRAMES frames, so the end of a flood
// is not held longer. The back end can always send that much: its window (8 Mi units) less what is
// parsed and not granted yet (under GRANT_EVERY) and the piece being parsed is more than FILL. A megabyte and a half: at one
// megabyte the main view drew a flood in a fifth more frames than the bare xterm.js page, each dearer.
/** @testOnly */
export const FILL = 1536 * 1024;
/** @testOnly */
export const HOLD_FRAMES = 2;
// A shown view writes a small piece at once when xterm has taken in all before it: a key's echo
// does not wait for a frame.
const AT_ONCE = 4 * 1024;
// xterm keeps every piece it has parsed until its queue runs dry (up to 50 of them): while it holds
// this much unparsed, a shown view's new text waits and goes in once xterm is through, so its queue
// runs dry between pieces and a flood's parsed megabytes are not kept alive behind it.
/** @testOnly */
export const BUSY_UNITS = 64 * 1024;

// The back end's window of a terminal's output (a thread's session, a Terminal pane): what it sends a
// page that follows and has not drawn yet, at most.
export const CREDIT_WINDOW = 8 * 1024 * 1024;
// A view that holds twice its window unwritten is not followed: its page left while the user could
// not see it, or the back end gave up waiting for it. What it holds is dropped, and what comes until
// the page is seen again, and the view is drawn again from its owner's kept screen.
const BEHIND_WINDOWS = 2;

// Text, or the UTF-8 bytes of text.
type Output = string | Uint8Array;

interface FeedPorts {
  // Hands output of `units` UTF-16 units to the terminal; `parsed` runs once the terminal has taken it in.
  write(data: Output, parsed: () => void, units: number): void;
  // Gives credit back; 0 says the view follows from now on, `leave` that it stops following for now.
  grant(units: number, leave?: boolean): void;
  // Runs `run` at the next frame.
  schedule(run: () => void): void;
  // The view fell behind and dropped `units` it never wrote (see BEHIND_WINDOWS), and the page is seen:
  // the owner draws it again from what it keeps, and follows again.
  behind?(units: number): void;
}

// Every feed that follows, told when the page is hidden and seen again: a page the user cannot see
// holds no program back. Each of a window's pages is followed on its own (the page key), so a page
// left in a background tab, drawn at the browser's throttled pace, would otherwise hold the others.
const following = new Set<OutputFeed>();
const pageHidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
if (typeof document !== "undefined") {
  document.addEventListener("visibilitychange", () => {
    const hidden = pageHidden();
    for (const feed of [...following]) feed.seen(!hidden);
  });
}

const encoder = new TextEncoder();

// Buffers bytes were joined into, kept for the next join while a flood lasts: a fresh buffer for
// each 2 MiB piece (zeroed, its pages taken from the system, collected later) cost the main view
// three times the copy itself. Only a feed whose terminal holds no piece once it is parsed gives
// its buffers back; they go once no join has wanted them for SPARE_KEEP_MS.
const SPARE_BUFFERS = 2;
/** @testOnly */
export const SPARE_KEEP_MS = 2000;
// A spare holds a whole piece of ASCII; smaller joins (a hidden view's) are made to measure, and a
// buffer much larger (text of wider characters) is not kept.
const SPARE_SIZE = JOIN_LIMIT;
const SPARE_FROM = SPARE_SIZE / 8;
const spares: Uint8Array[] = [];
let sparesUsedAt = 0;
let sparesTimer: ReturnType<typeof setTimeout> | null = null;

function takeSpare(size: number): Uint8Array {
  sparesUsedAt = performance.now();
  const at = spares.findIndex((b) => b.length >= size);
  return (at >= 0 ? spares.splice(at, 1)[0] : new Uint8Array(Math.max(size, SPARE_SIZE))).subarray(0, size);
}

function keepSpare(joined: Uint8Array): void {
  const size = joined.buffer.byteLength;
  if (spares.length >= SPARE_BUFFERS || size < SPARE_SIZE || size > 4 * SPARE_SIZE) return;
  spares.push(new Uint8Array(joined.buffer));
  sparesUsedAt = performance.now();
  sparesTimer ??= setTimeout(dropSpares, SPARE_KEEP_MS);
}

function dropSpares(): void {
  sparesTimer = null;
  const left = sparesUsedAt + SPARE_KEEP_MS - performance.now();
  if (left > 0) sparesTimer = setTimeout(dropSpares, left);
  else spares.length = 0;
}

/** @testOnly */
export const spareCount = () => spares.length;

// Pieces as one: text joined, or bytes copied into one buffer (text among bytes as its UTF-8), a
// spare one when `reuse`.
function joined(pieces: Output[], reuse: boolean): Output {
  if (pieces.every((p) => typeof p === "string")) return pieces.join("");
  const bytes = pieces.map((p) => (typeof p === "string" ? encoder.encode(p) : p));
  const size = bytes.reduce((n, b) => n + b.length, 0);
  const out = reuse && size >= SPARE_FROM ? takeSpare(size) : new Uint8Array(size);
  let at = 0;
  for (const b of bytes) {
    out.set(b, at);
    at += b.length;
  }
  return out;
}

export class OutputFeed {
  private pending: Output[] = [];
  // The units of each pending piece.
  private pendingSizes: number[] = [];
  private scheduled = false;
  private owed = 0;
  private stopped = false;
  // The units written and not parsed yet (every write is of one unit or more).
  private inTerminal = 0;
  private resumeQueued = false;
  // The units in `pending`.
  private pendingUnits = 0;
  // The last piece written was of FILL units or more, and the frames its successor has waited.
  private flooding = false;
  private held = 0;
  shown = true;
  private drainWaiters: (() => void)[] = [];
  // Dropped since the view fell behind, until its owner is told.
  private lost: number | null = null;
  private readonly behindAt: number;

  // `window`: the back end's window of this output. `reuse`: the terminal keeps no piece once it
  // has called back that it is parsed, so the buffers joined pieces are copied into serve again.
  constructor(
    private readonly ports: FeedPorts,
    window = CREDIT_WINDOW,
    private readonly reuse = false,
  ) {
    this.behindAt = BEHIND_WINDOWS * window;
  }

  // The view follows the output: the back end counts from here (or, while the page is hidden, from
  // when it is seen again).
  follow(): void {
    this.owed = 0;
    if (this.stopped) return;
    following.add(this);
    if (pageHidden()) this.ports.grant(0, true);
    else this.ports.grant(0);
  }

  // The page was hidden, or is seen again.
  seen(visible: boolean): void {
    if (this.stopped) return;
    if (!visible) {
      this.ports.grant(0, true);
      return;
    }
    this.follow();
    if (this.lost !== null) this.tellBehind();
  }

  // Text, or bytes with the units of their text.
  push(data: string): void;
  push(data: Uint8Array, units: number): void;
  push(data: Output, units = data.length): void {
    if (this.stopped || units === 0) return;
    if (this.lost !== null) {
      this.lost += units;
      return;
    }
    if (this.shown && this.inTerminal === 0 && this.pending.length === 0 && units <= AT_ONCE) {
      this.write(data, units);
      return;
    }
    this.pending.push(data);
    this.pendingSizes.push(units);
    this.pendingUnits += units;
    if (this.pendingUnits > this.behindAt) {
      this.lost = this.drop();
      if (!pageHidden()) this.tellBehind();
      return;
    }
    if (this.shown && this.inTerminal < BUSY_UNITS && this.pendingUnits >= FILL) {
      this.writePending();
      return;
    }
    this.plan();
  }

  private tellBehind(): void {
    const units = this.lost ?? 0;
    this.lost = null;
    this.ports.behind?.(units);
  }

  stop(): void {
    this.stopped = true;
    following.delete(this);
    this.pending = [];
    this.pendingSizes = [];
    this.pendingUnits = 0;
  }

  // What waits is not written: it came before a gap in the output, and the replay that mends the gap
  // holds it. Answers its units.
  drop(): number {
    const units = this.pendingUnits;
    this.pending = [];
    this.pendingSizes = [];
    this.pendingUnits = 0;
    this.checkDrained();
    return units;
  }

  get waiting(): number {
    return this.pendingUnits;
  }

  // Runs once everything pushed so far is parsed into the terminal.
  whenDrained(run: () => void): void {
    this.drainWaiters.push(run);
    this.checkDrained();
  }

  private checkDrained(): void {
    if (this.pending.length > 0 || this.inTerminal > 0 || this.drainWaiters.length === 0) return;
    const waiters = this.drainWaiters;
    this.drainWaiters = [];
    waiters.forEach((run) => run());
  }

  // A shown view in a flood that has not gathered a whole piece yet, for at most HOLD_FRAMES frames.
  private holding(): boolean {
    return this.shown && this.flooding && this.pendingUnits < FILL && this.held < HOLD_FRAMES;
  }

  private plan(): void {
    if (this.scheduled || this.stopped) return;
    this.scheduled = true;
    this.ports.schedule(() => {
      this.scheduled = false;
      this.frame();
    });
  }

  private frame(): void {
    if (this.stopped || this.pending.length === 0) return;
    if (this.shown && this.inTerminal >= BUSY_UNITS) return;
    if (this.holding()) {
      this.held++;
      this.plan();
      return;
    }
    this.writePending();
  }

  private writePending(): void {
    let take = this.pending.length;
    if (!this.shown) {
      let units = 0;
      take = 0;
      while (take < this.pending.length && (take === 0 || units + this.pendingSizes[take] <= HIDDEN_SLICE)) {
        units += this.pendingSizes[take];
        take++;
      }
    }
    const pieces = this.pending.splice(0, take);
    const sizes = this.pendingSizes.splice(0, take);
    this.held = 0;
    for (let i = 0; i < pieces.length;) {
      let units = sizes[i];
      let end = i + 1;
      while (end < pieces.length && units + sizes[end] <= JOIN_LIMIT) units += sizes[end++];
      this.pendingUnits -= units;
      this.flooding = units >= FILL;
      if (end === i + 1) this.write(pieces[i], units);
      else this.write(joined(pieces.slice(i, end), this.reuse), units, this.reuse);
      i = end;
    }
    if (this.pending.length > 0) this.plan();
  }

  private resume(): void {
    if (this.resumeQueued) return;
    this.resumeQueued = true;
    // xterm calls back before it lets the parsed piece go: written from here, the text would join
    // its queue instead of finding it run dry.
    queueMicrotask(() => {
      this.resumeQueued = false;
      if (this.stopped || !this.shown || this.inTerminal >= BUSY_UNITS || this.pending.length === 0) return;
      if (this.holding()) this.plan();
      else this.writePending();
    });
  }

  private write(data: Output, units: number, spare = false): void {
    this.inTerminal += units;
    let back = spare && typeof data !== "string" ? data : null;
    this.ports.write(
      data,
      () => {
        this.parsed(units);
        if (back) keepSpare(back);
        back = null;
      },
      units,
    );
  }

  private parsed(units: number): void {
    this.inTerminal -= units;
    if (this.stopped) return;
    this.checkDrained();
    if (this.pending.length > 0) {
      if (!this.shown) this.plan();
      else if (this.inTerminal < BUSY_UNITS) this.resume();
    }
    this.owed += units;
    // A hidden page follows nothing: a grant would follow again.
    if (this.owed >= GRANT_EVERY && !pageHidden()) {
      const granted = this.owed;
      this.owed = 0;
      this.ports.grant(granted);
    }
  }
}

// The next animation frame, or a timer where frames stop (a window the system does not show), so a
// view that is not drawn still takes its output in and keeps granting.
export function nextFrame(run: () => void): void {
  let done = false;
  const go = () => {
    if (done) return;
    done = true;
    run();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(go);
  setTimeout(go, 100);
}
