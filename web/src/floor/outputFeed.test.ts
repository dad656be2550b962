// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  BUSY_UNITS,
  FILL,
  GRANT_EVERY,
  HIDDEN_SLICE,
  HOLD_FRAMES,
  JOIN_LIMIT,
  OutputFeed,
  SPARE_KEEP_MS,
  spareCount,
} from "./outputFeed";

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Output as the event stream brings it: text (server-sent events), or its UTF-8 bytes with its units
// (the binary form). Either way the terminal is to get the same text, in the same pieces.
type Form = "text" | "bytes";

// A terminal that takes output in when told to, and a frame clock run by hand. `writes` holds the
// text of each write; each write's units must be that text's length.
function rig(form: Form, window?: number) {
  const writes: string[] = [];
  const parsedLater: (() => void)[] = [];
  const grants: number[] = [];
  // The grants that said the view leaves, and what the view was told it dropped.
  let leaves = 0;
  const behind: number[] = [];
  const frames: (() => void)[] = [];
  const wrongUnits: string[] = [];
  const feed = new OutputFeed(
    {
      write: (data, parsed, units) => {
        const text = typeof data === "string" ? data : decoder.decode(data);
        if (form === "bytes" && typeof data === "string") wrongUnits.push(`text among bytes: ${text.slice(0, 20)}`);
        if (units !== text.length) wrongUnits.push(`${units} units for ${text.length}`);
        writes.push(text);
        parsedLater.push(parsed);
      },
      grant: (units, leave) => (leave ? leaves++ : grants.push(units)),
      schedule: (run) => frames.push(run),
      behind: (units) => behind.push(units),
    },
    window,
  );
  const push = (text: string) => (form === "text" ? feed.push(text) : feed.push(encoder.encode(text), text.length));
  const frame = () => frames.splice(0).forEach((run) => run());
  const parse = (count = parsedLater.length) => parsedLater.splice(0, count).forEach((done) => done());
  return { feed, push, writes, grants, frames, frame, parse, parsedLater, wrongUnits, behind, leaves: () => leaves };
}

// The page hidden from the user, or shown again, as the browser tells it.
function pageSeen(visible: boolean): void {
  Object.defineProperty(document, "visibilityState", { value: visible ? "visible" : "hidden", configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
}

describe.each<Form>(["text", "bytes"])("the output feed, given %s", (form) => {
  // Every rig of a test: each write's units were its text's.
  const made: ReturnType<typeof rig>[] = [];
  const make = (window?: number) => {
    const r = rig(form, window);
    made.push(r);
    return r;
  };
  afterEach(() => {
    for (const r of made.splice(0)) expect(r.wrongUnits).toEqual([]);
  });

  it("drops what it holds once it is two windows behind, tells its owner, and goes on with what comes after", () => {
    const WINDOW = 64 * 1024;
    const r = make(WINDOW);
    r.feed.follow();
    // Not taken in: what comes waits, as for a page the back end no longer waits for.
    r.push("k");
    const piece = "p".repeat(8 * 1024);
    for (let sent = 0; sent <= 2 * WINDOW; sent += piece.length) r.push(piece);
    expect(r.behind).toEqual([17 * piece.length]);
    expect(r.feed.waiting).toBe(0);
    r.parse();
    r.push("after");
    r.frame();
    expect(r.writes).toEqual(["k", "after"]);
  });

  it("leaves while the page is hidden, grants nothing then, and follows again once it is seen", () => {
    const r = make();
    try {
      pageSeen(false);
      r.feed.follow();
      expect([r.grants, r.leaves()]).toEqual([[], 1]);
      pageSeen(true);
      expect(r.grants).toEqual([0]);
      pageSeen(false);
      expect(r.leaves()).toBe(2);
      // Drawn while hidden: a grant would follow again.
      r.push("x".repeat(GRANT_EVERY));
      r.parse();
      expect(r.grants).toEqual([0]);
      pageSeen(true);
      expect(r.grants).toEqual([0, 0]);
      expect(r.behind).toEqual([]);
      // A stopped feed hears no more of the page.
      r.feed.stop();
      pageSeen(false);
      expect(r.leaves()).toBe(2);
    } finally {
      pageSeen(true);
    }
  });

  it("drops what comes while hidden once behind, and tells its owner when the page is seen", () => {
    const WINDOW = 64 * 1024;
    const r = make(WINDOW);
    try {
      r.feed.follow();
      pageSeen(false);
      r.push("k");
      const piece = "q".repeat(8 * 1024);
      for (let sent = 0; sent <= 2 * WINDOW; sent += piece.length) r.push(piece);
      r.push("later");
      expect(r.behind).toEqual([]);
      pageSeen(true);
      expect(r.behind).toEqual([17 * piece.length + "later".length]);
      r.parse();
      r.push("after");
      r.frame();
      expect(r.writes).toEqual(["k", "after"]);
    } finally {
      pageSeen(true);
    }
  });

  it("writes none of what waits when it is dropped, and goes on with what comes after", () => {
    const r = make();
    const told: string[] = [];
    r.push("k");
    r.push("before the gap");
    r.feed.whenDrained(() => told.push("drained"));
    expect(r.feed.drop()).toBe("before the gap".length);
    expect(r.feed.waiting).toBe(0);
    r.frame();
    expect(r.writes).toEqual(["k"]);
    r.parse();
    expect(told).toEqual(["drained"]);
    r.push("after");
    r.frame();
    expect(r.writes).toEqual(["k", "after"]);
  });

  it("tells when everything pushed is parsed, queued pieces included", () => {
    const r = make();
    const told: string[] = [];
    r.feed.whenDrained(() => told.push("empty"));
    expect(told).toEqual(["empty"]);
    r.push("k");
    r.push("x".repeat(FILL - 1));
    r.feed.whenDrained(() => told.push("drained"));
    r.parse();
    expect(told).toEqual(["empty"]);
    r.frame();
    r.parse();
    expect(told).toEqual(["empty", "drained"]);
  });

  it("writes a small piece at once when all before it is taken in, and gathers the rest per frame", () => {
    const r = make();
    r.push("k");
    expect(r.writes).toEqual(["k"]);
    r.push("a");
    r.push("b");
    expect(r.writes).toEqual(["k"]);
    r.parse();
    r.frame();
    expect(r.writes).toEqual(["k", "ab"]);
  });

  it("writes what arrived in one frame as one piece", () => {
    const r = make();
    r.feed.shown = false;
    r.push("a");
    r.push("b");
    r.push("c");
    expect(r.frames).toHaveLength(1);
    r.frame();
    expect(r.writes).toEqual(["abc"]);
  });

  it("grants back every unit parsed, in steps of at least 64 KiB, and nothing before it is parsed", () => {
    const r = make();
    r.feed.follow();
    expect(r.grants).toEqual([0]);
    const piece = "x".repeat(40 * 1024);
    let sent = 0;
    for (let i = 0; i < 10; i++) {
      r.push(piece);
      sent += piece.length;
      r.frame();
    }
    expect(r.grants).toEqual([0]);
    r.parse();
    const granted = r.grants.slice(1);
    expect(granted.every((n) => n >= GRANT_EVERY)).toBe(true);
    // What is not granted yet stays under one step, so a window larger than a step never stalls.
    const total = granted.reduce((a, b) => a + b, 0);
    expect(sent - total).toBeLessThan(GRANT_EVERY);
    expect(sent - total).toBeGreaterThanOrEqual(0);
  });

  it("gives a hidden view a bounded slice per frame and the rest in later frames", () => {
    const r = make();
    r.feed.shown = false;
    const piece = "y".repeat(25 * 1024);
    for (let i = 0; i < 6; i++) r.push(piece);
    r.frame();
    expect(r.writes.map((w) => w.length)).toEqual([2 * piece.length]);
    expect(2 * piece.length).toBeLessThanOrEqual(HIDDEN_SLICE);
    r.feed.shown = true;
    r.frame();
    expect(r.writes.map((w) => w.length)).toEqual([2 * piece.length, 4 * piece.length]);
    expect(r.feed.waiting).toBe(0);
  });

  it("joins a shown view's frame in pieces of at most the join limit, and keeps a larger piece whole", () => {
    const r = make();
    r.feed.shown = false;
    const small = "s".repeat(JOIN_LIMIT / 4);
    const large = "L".repeat(JOIN_LIMIT * 2);
    for (let i = 0; i < 5; i++) r.push(small);
    r.push(large);
    r.push(small);
    r.feed.shown = true;
    r.frame();
    expect(r.writes.map((w) => w.length)).toEqual([JOIN_LIMIT, small.length, large.length, small.length]);
    expect(r.writes.join("")).toBe(small.repeat(5) + large + small);
  });

  it("counts slices, joins and credit in the text's units, not in its bytes", () => {
    const r = make();
    r.feed.follow();
    r.feed.shown = false;
    // 20 Ki units each, of 40 KiB and 80 KiB of UTF-8.
    const accented = "é".repeat(20 * 1024);
    const faces = "😀".repeat(10 * 1024);
    for (let i = 0; i < 3; i++) {
      r.push(accented);
      r.push(faces);
    }
    r.frame();
    expect(r.writes).toEqual([accented + faces + accented]);
    r.feed.shown = true;
    r.frame();
    expect(r.writes).toEqual([accented + faces + accented, faces + accented + faces]);
    r.parse();
    expect(r.grants).toEqual([0]);
    r.push("x".repeat(GRANT_EVERY - 6 * accented.length));
    r.frame();
    r.parse();
    expect(r.grants).toEqual([0, GRANT_EVERY]);
  });

  it("writes a piece larger than the slice whole rather than never", () => {
    const r = make();
    r.feed.shown = false;
    r.push("z".repeat(HIDDEN_SLICE * 2));
    r.frame();
    expect(r.writes[0]).toHaveLength(HIDDEN_SLICE * 2);
  });

  it("takes nothing more once stopped and grants nothing for what was parsed after", () => {
    const r = make();
    r.push("x".repeat(GRANT_EVERY));
    r.frame();
    r.feed.stop();
    r.push("more");
    r.parse();
    r.frame();
    expect(r.writes).toHaveLength(1);
    expect(r.grants).toEqual([]);
  });

  it("adds nothing to a shown view's terminal while it parses a piece, and writes what gathered once it is parsed", async () => {
    const r = make();
    const first = "a".repeat(BUSY_UNITS);
    r.push(first);
    r.frame();
    r.push("b");
    r.push("c");
    r.frame();
    expect(r.writes).toEqual([first]);
    r.parse();
    // Not from inside the terminal's callback: its queue is to run dry first.
    expect(r.writes).toEqual([first]);
    await Promise.resolve();
    expect(r.writes).toEqual([first, "bc"]);
    // Hidden while xterm parses, the view takes what waited in the next frame.
    r.push(first);
    r.frame();
    r.push("d");
    r.frame();
    r.feed.shown = false;
    r.parse();
    await Promise.resolve();
    r.frame();
    expect(r.writes).toEqual([first, "bc", first, "d"]);
  });

  it("writes every unit once and in order, whatever the frames, parses and showing do", async () => {
    let seed = 156;
    const next = (n: number) => {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      return seed % n;
    };
    for (let round = 0; round < 60; round++) {
      const r = make();
      r.feed.follow();
      const pushed: string[] = [];
      let inTerminal = 0;
      let heaviest = 0;
      const count = () => {
        const units = r.writes.slice(r.writes.length - r.parsedLater.length).reduce((n, w) => n + w.length, 0);
        inTerminal = units;
      };
      for (let step = 0; step < 80; step++) {
        const op = next(6);
        const before = r.writes.length;
        count();
        if (op <= 1) {
          const piece = String.fromCharCode(97 + (pushed.length % 26)).repeat(1 + next(next(2) ? 3000 : 300_000));
          pushed.push(piece);
          r.push(piece);
        } else if (op === 2) r.frame();
        else if (op === 3) r.parse(1 + next(3));
        else if (op === 4) r.feed.shown = next(3) > 0;
        else await Promise.resolve();
        // What a shown view wrote on top of text the terminal had not parsed yet.
        if (r.feed.shown && r.writes.length > before && inTerminal > 0) heaviest = Math.max(heaviest, inTerminal);
      }
      // Shown or hidden as it was left, the view takes the rest in with no more output arriving.
      for (let i = 0; i < 2000 && r.feed.waiting + r.parsedLater.length > 0; i++) {
        r.frame();
        r.parse();
        await Promise.resolve();
      }
      expect(r.writes.join(""), `round ${round}`).toBe(pushed.join(""));
      expect(heaviest, `round ${round}`).toBeLessThan(BUSY_UNITS);
      const granted = r.grants.slice(1).reduce((a, b) => a + b, 0);
      const total = pushed.reduce((n, p) => n + p.length, 0);
      expect(total - granted, `round ${round}`).toBeGreaterThanOrEqual(0);
      expect(total - granted, `round ${round}`).toBeLessThan(GRANT_EVERY);
    }
  });

  it("writes a flood's next whole piece as soon as it has arrived, and holds less for a few frames at most", async () => {
    const r = make();
    const message = "m".repeat(64 * 1024);
    const lengths = () => r.writes.map((w) => w.length);
    // The terminal has taken in all: a whole piece goes in with its last message, not at the next frame.
    for (let i = 0; i < FILL / message.length; i++) r.push(message);
    expect(lengths()).toEqual([FILL]);
    // What came while it was parsed waits for as much again, or for the frames to pass.
    for (let i = 0; i < 4; i++) r.push(message);
    r.parse();
    await Promise.resolve();
    for (let i = 0; i < HOLD_FRAMES; i++) r.frame();
    expect(lengths()).toEqual([FILL]);
    r.frame();
    expect(lengths()).toEqual([FILL, 4 * message.length]);
    // After a smaller piece nothing is held: what came meanwhile goes in once it is parsed.
    r.push(message);
    r.parse();
    await Promise.resolve();
    expect(lengths()).toEqual([FILL, 4 * message.length, message.length]);
    // A whole piece that gathers while one is held goes in with its last message.
    r.parse();
    for (let i = 0; i < FILL / message.length; i++) r.push(message);
    expect(lengths()).toEqual([FILL, 4 * message.length, message.length, FILL]);
    r.push(message);
    r.parse();
    await Promise.resolve();
    r.frame();
    for (let i = 1; i < FILL / message.length; i++) r.push(message);
    expect(lengths()).toEqual([FILL, 4 * message.length, message.length, FILL, FILL]);
    expect(r.writes.join("")).toBe(message.repeat(4 + 1 + 3 * (FILL / message.length) + 4 - 4));
    // A hidden view is not held: it takes its slices per frame.
    r.parse();
    r.feed.shown = false;
    r.push(message);
    r.frame();
    expect(lengths().at(-1)).toBe(message.length);
  });

  it("draws a flood from a back end that sends while it has room, every unit once, in whole pieces, never idle with a piece waiting", async () => {
    // The back end's window: it sends while the page holds fewer units it has not granted.
    const WINDOW = 4 * 1024 * 1024;
    for (const [total, message] of [
      [20 * 1024 * 1024, 64 * 1024],
      [9 * 1024 * 1024 + 12_345, 64 * 1024],
      [6 * 1024 * 1024, 7_000],
      [FILL + 1, 64 * 1024],
    ]) {
      const r = make();
      r.feed.follow();
      let sent = 0;
      const messages: string[] = [];
      const onTheWay: string[] = [];
      const send = () => {
        const granted = r.grants.reduce((a, b) => a + b, 0);
        while (sent < total && sent - granted < WINDOW) {
          const n = Math.min(message, total - sent);
          messages.push(String.fromCharCode(97 + (messages.length % 26)).repeat(n));
          onTheWay.push(messages[messages.length - 1]);
          sent += n;
        }
      };
      let frames = 0;
      let idleWithAPiece = 0;
      for (
        let tick = 0;
        tick < 1000 && (sent < total || r.feed.waiting + r.parsedLater.length + onTheWay.length > 0);
        tick++
      ) {
        send();
        // What came during the terminal's last task is read after it, message by message.
        for (const m of onTheWay.splice(0)) {
          r.push(m);
          if (r.parsedLater.length === 0 && r.feed.waiting >= FILL) idleWithAPiece++;
        }
        // The terminal parses one piece a task; its callback's microtasks; then a frame.
        r.parse(1);
        await Promise.resolve();
        if (r.parsedLater.length === 0 && r.feed.waiting >= FILL) idleWithAPiece++;
        r.frame();
        frames++;
      }
      const label = `${total} in messages of ${message}`;
      expect(r.writes.join(""), label).toBe(messages.join(""));
      expect(idleWithAPiece, label).toBe(0);
      // Whole pieces, but for what is left of a write past the join limit and for the flood's end.
      expect(r.writes.length, label).toBeLessThanOrEqual(2 * Math.ceil(total / FILL) + 1);
      expect(
        r.writes.every((w) => w.length <= Math.max(JOIN_LIMIT, message)),
        label,
      ).toBe(true);
      expect(frames, label).toBeLessThan(3 * (total / FILL) + 10);
      expect(total - r.grants.reduce((a, b) => a + b, 0), label).toBeLessThan(GRANT_EVERY);
    }
  });
});

// A flood's bytes joined into whole pieces, the pieces kept by the terminal until it is told to let
// them go.
function joinRig(reuse: boolean) {
  const writes: { data: Uint8Array; parsed: () => void }[] = [];
  const feed = new OutputFeed(
    {
      write: (data, parsed) => {
        if (typeof data === "string") throw new Error("text among bytes");
        writes.push({ data, parsed });
      },
      grant: () => undefined,
      schedule: () => undefined,
    },
    undefined,
    reuse,
  );
  feed.follow();
  let n = 0;
  // A whole piece of 64 KiB messages, each filled with its own letter.
  const piece = () => {
    const letters: number[] = [];
    for (let sent = 0; sent < FILL; sent += 64 * 1024) {
      const letter = 65 + (n++ % 26);
      letters.push(letter);
      feed.push(new Uint8Array(64 * 1024).fill(letter), 64 * 1024);
    }
    return letters;
  };
  const lettersOf = (data: Uint8Array) => {
    const out: number[] = [];
    for (let at = 0; at < data.length; at += 64 * 1024) out.push(data[at]);
    return out;
  };
  return { feed, writes, piece, lettersOf };
}

describe("the output feed's joined bytes", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    { reuse: true, sharedOnceParsed: true },
    { reuse: false, sharedOnceParsed: false },
  ])("serve again once parsed only where the terminal keeps nothing: %o", async ({ reuse, sharedOnceParsed }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const r = joinRig(reuse);
    r.piece();
    expect(r.writes).toHaveLength(1);
    // What comes while it is parsed waits, and goes in two joins once it is: each in a buffer of
    // its own.
    const next = [...r.piece(), ...r.piece()];
    expect(r.writes).toHaveLength(1);
    r.writes[0].parsed();
    await Promise.resolve();
    expect(r.writes).toHaveLength(3);
    expect(r.writes[1].data.buffer === r.writes[0].data.buffer).toBe(sharedOnceParsed);
    expect(r.writes[2].data.buffer === r.writes[1].data.buffer).toBe(false);
    expect(r.writes[2].data.buffer === r.writes[0].data.buffer).toBe(false);
    // Each write holds what was pushed for it, whatever buffer it was joined in.
    expect([...r.lettersOf(r.writes[1].data), ...r.lettersOf(r.writes[2].data)]).toEqual(next);
    r.writes[1].parsed();
    r.writes[2].parsed();
    expect(spareCount()).toBe(reuse ? 2 : 0);
    // Kept while joins want them; let go once none has for a while.
    vi.advanceTimersByTime(SPARE_KEEP_MS - 1);
    expect(spareCount()).toBe(reuse ? 2 : 0);
    vi.advanceTimersByTime(1);
    expect(spareCount()).toBe(0);
  });

  it("gives a buffer back once, however often its piece is said to be parsed", async () => {
    const r = joinRig(true);
    r.piece();
    r.piece();
    r.piece();
    r.writes[0].parsed();
    r.writes[0].parsed();
    await Promise.resolve();
    expect(r.writes).toHaveLength(3);
    expect(r.writes[2].data.buffer === r.writes[1].data.buffer).toBe(false);
  });
});
