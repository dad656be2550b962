import { describe, expect, it } from "vitest";
import { InputBatcher, SubmitTracker, type Piece, type Prompt } from "./input";

const ESC = "\x1b";

describe("SubmitTracker", () => {
  it.each([
    ["abc\x7f\x7f\r", "a"],
    ["ab\x03cd\r", "cd"],
    [`${ESC}[Ahi${ESC}OP\r`, "hi"],
    [`${ESC}[200~one\rtwo${ESC}[201~\r`, "one\ntwo"],
  ])("%j submits %j", (typed, prompt) => {
    const pieces = new SubmitTracker().feed(typed);
    expect(pieces).toEqual([{ data: typed, prompt: { text: prompt, via: "user" } }]);
  });

  it("splits a chunk after each submitting return and keeps the line across chunks", () => {
    const tracker = new SubmitTracker();
    expect(tracker.feed("he")).toEqual([{ data: "he" }]);
    expect(tracker.feed("llo\rnext")).toEqual([
      { data: "llo\r", prompt: { text: "hello", via: "user" } },
      { data: "next" },
    ]);
  });
});

describe("InputBatcher", () => {
  function batcher() {
    const sent: [string, Prompt | undefined][] = [];
    const frames: (() => void)[] = [];
    const b = new InputBatcher({ send: (d, p) => void sent.push([d, p]), schedule: (run) => frames.push(run) });
    const frame = () => frames.splice(0).forEach((run) => run());
    return { b, sent, frame };
  }
  const motion = (x: number): Piece => ({ data: `${ESC}[<35;${x};5M` });

  it("sends the plain input of a frame as one write", () => {
    const { b, sent, frame } = batcher();
    "hey".split("").forEach((c) => b.push({ data: c }));
    expect(sent).toEqual([]);
    frame();
    expect(sent).toEqual([["hey", undefined]]);
  });

  it("keeps only the last of a burst of motion reports, and a click between them", () => {
    const { b, sent, frame } = batcher();
    [1, 2, 3].forEach((x) => b.push(motion(x)));
    b.push({ data: `${ESC}[<0;3;5M` });
    [4, 5].forEach((x) => b.push(motion(x)));
    frame();
    expect(sent).toEqual([[`${ESC}[<35;3;5M${ESC}[<0;3;5M${ESC}[<35;5;5M`, undefined]]);
  });

  it("holds each write back until the one before has settled, failed ones included", async () => {
    const calls: { data: string; done: (ok: boolean) => void }[] = [];
    const b = new InputBatcher({
      send: (data) =>
        new Promise<void>((resolve, reject) =>
          calls.push({ data, done: (ok) => (ok ? resolve() : reject(new Error("gone"))) }),
        ),
      schedule: (run) => run(),
    });
    b.push({ data: "hel" });
    b.push({ data: "lo" });
    b.push({ data: "\r", prompt: { text: "hello", via: "user" } });
    b.push({ data: "k" });
    expect(calls.map((c) => c.data)).toEqual(["hel"]);
    calls[0].done(false);
    await new Promise((r) => setTimeout(r, 0));
    // The two plain writes that waited went as one, the prompt's return on its own after them.
    expect(calls.map((c) => c.data)).toEqual(["hel", "lo"]);
    calls[1].done(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.map((c) => c.data)).toEqual(["hel", "lo", "\r"]);
    calls[2].done(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.map((c) => c.data)).toEqual(["hel", "lo", "\r", "k"]);
  });

  it("a prompt flushes the queue and leaves at once on its own", () => {
    const { b, sent } = batcher();
    b.push({ data: "x" });
    b.push({ data: "\r", prompt: { text: "x", via: "user" } });
    expect(sent).toEqual([
      ["x", undefined],
      ["\r", { text: "x", via: "user" }],
    ]);
  });
});
