import { describe, expect, it } from "vitest";
import { Channel, deliverChannelFrame, hasChannel, resumeChannelsAfterGap } from "./channel";

describe("channels", () => {
  it("delivers in the back end's order, holding early messages", () => {
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    let closed = false;
    channel.onClose(() => (closed = true));
    deliverChannelFrame({ id: channel.id, index: 2, message: "c" });
    deliverChannelFrame({ id: channel.id, index: 3, end: true });
    deliverChannelFrame({ id: channel.id, index: 1, message: "b" });
    expect(got).toEqual([]);
    expect(closed).toBe(false);
    deliverChannelFrame({ id: channel.id, index: 0, message: "a" });
    expect(got).toEqual(["a", "b", "c"]);
    expect(closed).toBe(true);
    // Released: later frames of the same id reach nobody.
    deliverChannelFrame({ id: channel.id, index: 3, message: "late" });
    expect(got).toEqual(["a", "b", "c"]);
  });

  it("ignores repeated frames and a handler that throws", () => {
    const got: number[] = [];
    const channel = new Channel<number>((m) => {
      got.push(m);
      if (m === 0) throw new Error("handler failure");
    });
    const log = console.error;
    console.error = () => {};
    try {
      channel.deliver({ id: channel.id, index: 0, message: 0 });
      channel.deliver({ id: channel.id, index: 0, message: 99 });
      channel.deliver({ id: channel.id, index: 1, message: 1 });
    } finally {
      console.error = log;
    }
    expect(got).toEqual([0, 1]);
    expect(channel.isReleased).toBe(false);
    channel.deliver({ id: channel.id, index: 2, end: true });
    expect(channel.isReleased).toBe(true);
  });

  it("goes on after the messages a stream that ended took with it, and only then", () => {
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    // Each place where lost messages are skipped is told, before what comes after it.
    channel.onlost = () => got.push("(lost)");
    // Passed to the back end as a command's argument.
    channel.sentNow();
    deliverChannelFrame({ id: channel.id, index: 0, message: "a" });
    // Without a new stream a missing message is waited for.
    deliverChannelFrame({ id: channel.id, index: 2, message: "c" });
    expect(got).toEqual(["a"]);
    resumeChannelsAfterGap();
    // What came before the gap, then the first message after it; a hole after it is waited for again.
    deliverChannelFrame({ id: channel.id, index: 5, message: "f" });
    expect(got).toEqual(["a", "(lost)", "c", "(lost)", "f"]);
    deliverChannelFrame({ id: channel.id, index: 6, message: "g" });
    deliverChannelFrame({ id: channel.id, index: 8, message: "i" });
    expect(got).toEqual(["a", "(lost)", "c", "(lost)", "f", "g"]);
    // A new stream that lost nothing changes nothing; an end mark past the gap releases the channel,
    // after saying what went before it.
    const whole: string[] = [];
    const other = new Channel<string>((m) => whole.push(m));
    other.onlost = () => whole.push("(lost)");
    other.sentNow();
    deliverChannelFrame({ id: other.id, index: 0, message: "x" });
    resumeChannelsAfterGap();
    deliverChannelFrame({ id: other.id, index: 1, message: "y" });
    resumeChannelsAfterGap();
    deliverChannelFrame({ id: other.id, index: 4, end: true });
    expect(whole).toEqual(["x", "y", "(lost)"]);
    expect(other.isReleased).toBe(true);
    channel.release();
  });

  it("holds early messages of a channel passed only once the new stream was live", () => {
    // Made while the page had no stream, passed once the new one went live: it lost nothing.
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    resumeChannelsAfterGap();
    channel.sentNow();
    deliverChannelFrame({ id: channel.id, index: 1, message: "b" });
    expect(got).toEqual([]);
    deliverChannelFrame({ id: channel.id, index: 0, message: "a" });
    deliverChannelFrame({ id: channel.id, index: 2, end: true });
    expect(got).toEqual(["a", "b"]);
    expect(channel.isReleased).toBe(true);
  });

  it("skips to a number: what is held below it is dropped, what waits at it goes at once", () => {
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    let lost = 0;
    channel.onlost = () => lost++;
    deliverChannelFrame({ id: channel.id, index: 0, message: "a" });
    deliverChannelFrame({ id: channel.id, index: 2, message: "c" });
    deliverChannelFrame({ id: channel.id, index: 3, message: "d" });
    expect(channel.delivered).toBe(1);
    channel.skipTo(3);
    expect(got).toEqual(["a", "d"]);
    expect(channel.delivered).toBe(4);
    // Backwards or to where it is: nothing changes.
    channel.skipTo(2);
    deliverChannelFrame({ id: channel.id, index: 2, message: "late" });
    deliverChannelFrame({ id: channel.id, index: 4, message: "e" });
    deliverChannelFrame({ id: channel.id, index: 5, end: true });
    expect(got).toEqual(["a", "d", "e"]);
    expect(lost).toBe(0);
    expect(channel.isReleased).toBe(true);
  });

  it("travels in arguments as its id, and is found nested", () => {
    const a = new Channel();
    const b = new Channel();
    expect(b.id).toBe(a.id + 1);
    expect(JSON.parse(JSON.stringify({ onOutput: a, nested: [{ x: b }] }))).toEqual({
      onOutput: { __channel: a.id },
      nested: [{ x: { __channel: b.id } }],
    });
    expect(hasChannel({ deep: { list: [1, a] } })).toBe(true);
    expect(hasChannel({ deep: { list: [1, "x", null] } })).toBe(false);
    a.release();
    b.release();
  });
});
