import { describe, expect, it } from "vitest";
import { GRANT_EVERY, HIDDEN_SLICE, JOIN_LIMIT, OutputFeed } from "./outputFeed";

// A terminal that takes text in when told to, and a frame clock run by hand.
function rig() {
  const writes: string[] = [];
  const parsedLater: (() => void)[] = [];
  const grants: number[] = [];
  const frames: (() => void)[] = [];
  const feed = new OutputFeed({
    write: (data, parsed) => {
      writes.push(data);
      parsedLater.push(parsed);
    },
    grant: (units) => grants.push(units),
    schedule: (run) => frames.push(run),
  });
  const frame = () => frames.splice(0).forEach((run) => run());
  const parse = () => parsedLater.splice(0).forEach((done) => done());
  return { feed, writes, grants, frames, frame, parse };
}

describe("the output feed", () => {
  it("writes a small piece at once when all before it is taken in, and gathers the rest per frame", () => {
    const r = rig();
    r.feed.push("k");
    expect(r.writes).toEqual(["k"]);
    r.feed.push("a");
    r.feed.push("b");
    expect(r.writes).toEqual(["k"]);
    r.parse();
    r.frame();
    expect(r.writes).toEqual(["k", "ab"]);
  });

  it("writes what arrived in one frame as one piece", () => {
    const r = rig();
    r.feed.shown = false;
    r.feed.push("a");
    r.feed.push("b");
    r.feed.push("c");
    expect(r.frames).toHaveLength(1);
    r.frame();
    expect(r.writes).toEqual(["abc"]);
  });

  it("grants back every unit parsed, in steps of at least 64 KiB, and nothing before it is parsed", () => {
    const r = rig();
    r.feed.follow();
    expect(r.grants).toEqual([0]);
    const piece = "x".repeat(40 * 1024);
    let sent = 0;
    for (let i = 0; i < 10; i++) {
      r.feed.push(piece);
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
    const r = rig();
    r.feed.shown = false;
    const piece = "y".repeat(25 * 1024);
    for (let i = 0; i < 6; i++) r.feed.push(piece);
    r.frame();
    expect(r.writes.map((w) => w.length)).toEqual([2 * piece.length]);
    expect(2 * piece.length).toBeLessThanOrEqual(HIDDEN_SLICE);
    r.feed.shown = true;
    r.frame();
    expect(r.writes.map((w) => w.length)).toEqual([2 * piece.length, 4 * piece.length]);
    expect(r.feed.waiting).toBe(0);
  });

  it("joins a shown view's frame in pieces of at most the join limit, and keeps a larger piece whole", () => {
    const r = rig();
    r.feed.shown = false;
    const small = "s".repeat(JOIN_LIMIT / 4);
    const large = "L".repeat(JOIN_LIMIT * 2);
    for (let i = 0; i < 5; i++) r.feed.push(small);
    r.feed.push(large);
    r.feed.push(small);
    r.feed.shown = true;
    r.frame();
    expect(r.writes.map((w) => w.length)).toEqual([JOIN_LIMIT, small.length, large.length, small.length]);
    expect(r.writes.join("")).toBe(small.repeat(5) + large + small);
  });

  it("writes a piece larger than the slice whole rather than never", () => {
    const r = rig();
    r.feed.shown = false;
    r.feed.push("z".repeat(HIDDEN_SLICE * 2));
    r.frame();
    expect(r.writes[0]).toHaveLength(HIDDEN_SLICE * 2);
  });

  it("takes nothing more once stopped and grants nothing for what was parsed after", () => {
    const r = rig();
    r.feed.push("x".repeat(GRANT_EVERY));
    r.frame();
    r.feed.stop();
    r.feed.push("more");
    r.parse();
    r.frame();
    expect(r.writes).toHaveLength(1);
    expect(r.grants).toEqual([]);
  });
});
