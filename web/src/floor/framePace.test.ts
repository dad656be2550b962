// @vitest-environment happy-dom
// A terminal's draws while output keeps coming: at most one a pace, an echo sooner, and the writes
// into the page that each ask for a frame held for the next draw.
import { Terminal } from "@xterm/xterm";
import { describe, expect, it } from "vitest";
import { ECHO_HOLD_MS, FLOOD_FRAME_MS, lazyTimer, PacedDebouncer, paceFrames, unpaced } from "./framePace";

// A clock and timers the test moves by hand.
function rig() {
  let now = 0;
  const timers: { at: number; run: () => void; live: boolean }[] = [];
  const passed: [number | undefined, number | undefined, number][] = [];
  // The frames asked of xterm.js's own debouncer.
  const asked: FrameRequestCallback[] = [];
  const inner = {
    refresh: (s: number | undefined, e: number | undefined, c: number) => passed.push([s, e, c]),
    addRefreshCallback: (callback: FrameRequestCallback) => asked.push(callback),
    dispose: () => undefined,
  };
  const after = (ms: number, run: () => void) => {
    const timer = { at: now + ms, run, live: true };
    timers.push(timer);
    return () => (timer.live = false);
  };
  const paced = new PacedDebouncer(inner, () => now, after);
  const to = (at: number) => {
    now = at;
    for (const t of timers.filter((t) => t.live && t.at <= at)) {
      t.live = false;
      t.run();
    }
  };
  // The clock moved with no timer run: the page was busy.
  const busyUntil = (at: number) => (now = at);
  return { paced, passed, asked, to, busyUntil, live: () => timers.filter((t) => t.live).length };
}

describe("a terminal's paced draws", () => {
  it("draws output after a quiet moment at once, and what follows within the pace at its end, rows merged", () => {
    const { paced, passed, to } = rig();
    paced.refresh(20, 23, 24);
    expect(passed).toEqual([[20, 23, 24]]);
    to(5);
    paced.refresh(23, 23, 24);
    to(10);
    paced.refresh(2, 23, 24);
    expect(passed).toHaveLength(1);
    to(FLOOD_FRAME_MS);
    expect(passed).toEqual([
      [20, 23, 24],
      [2, 23, 24],
    ]);
    to(FLOOD_FRAME_MS + 1);
    expect(passed).toHaveLength(2);
  });

  it("draws at the first piece after the pace when its timer is late", () => {
    const { paced, passed, to, busyUntil } = rig();
    paced.refresh(0, 23, 24);
    paced.refresh(0, 23, 24);
    busyUntil(FLOOD_FRAME_MS + 3);
    paced.refresh(5, 6, 24);
    expect(passed).toEqual([
      [0, 23, 24],
      [0, 23, 24],
    ]);
    to(FLOOD_FRAME_MS + 3);
    expect(passed).toHaveLength(2);
  });

  it.each([
    ["waits while another terminal's echo is on its way, and draws once it is drawn", 20, FLOOD_FRAME_MS + 24],
    ["waits for an echo that does not come no longer than its longest wait", Infinity, FLOOD_FRAME_MS + ECHO_HOLD_MS],
  ])("%s", (_, echoDrawnAfter, drawnBy) => {
    const { paced, passed, to } = rig();
    let awaited = false;
    paced.holdForEcho(() => awaited);
    paced.refresh(0, 23, 24);
    paced.refresh(0, 23, 24);
    awaited = true;
    to(FLOOD_FRAME_MS);
    expect(passed).toHaveLength(1);
    for (let at = FLOOD_FRAME_MS; at <= FLOOD_FRAME_MS + ECHO_HOLD_MS + 10; at++) {
      if (at - FLOOD_FRAME_MS >= echoDrawnAfter) awaited = false;
      // The flood goes on meanwhile.
      paced.refresh(0, 23, 24);
      to(at);
      if (passed.length > 1) {
        expect(at).toBeLessThanOrEqual(drawnBy);
        return;
      }
    }
    throw new Error("never drawn");
  });

  it("draws a key's echo of its own at once while another terminal's echo is on its way", () => {
    const { paced, passed, to } = rig();
    let awaited = false;
    paced.holdForEcho(() => awaited);
    paced.refresh(0, 23, 24);
    to(1);
    awaited = true;
    paced.refresh(23, 23, 24);
    paced.drawNow();
    expect(passed).toEqual([
      [0, 23, 24],
      [23, 23, 24],
    ]);
  });

  it("draws a key's echo at the next frame, whatever the pace", () => {
    const { paced, passed, to } = rig();
    paced.refresh(0, 23, 24);
    to(1);
    paced.refresh(23, 23, 24);
    paced.drawNow();
    expect(passed).toHaveLength(2);
    paced.drawNow();
    expect(passed).toHaveLength(2);
  });

  it("holds the terminal's own writes into the page for the next draw, and runs them at once when none waits", () => {
    const { paced, passed, to } = rig();
    const wrote: string[] = [];
    paced.hold(() => wrote.push("quiet"));
    expect(wrote).toEqual(["quiet"]);
    paced.refresh(0, 23, 24);
    paced.refresh(0, 23, 24);
    const slider = () => wrote.push("slider");
    paced.hold(slider);
    paced.hold(slider);
    expect(wrote).toEqual(["quiet"]);
    to(FLOOD_FRAME_MS);
    expect(passed).toHaveLength(2);
    expect(wrote).toEqual(["quiet", "slider"]);
  });

  it("within the pace after a flood's draw, holds the frames the terminal asks for and its writes for the next draw", () => {
    const { paced, passed, asked, to } = rig();
    const wrote: string[] = [];
    const scrolled = () => wrote.push("selection");
    // After a quiet draw nothing waits.
    paced.refresh(0, 23, 24);
    to(1);
    paced.hold(() => wrote.push("input"));
    paced.addRefreshCallback(() => undefined);
    expect([wrote, asked.length]).toEqual([["input"], 1]);
    // A flood: its rows wait for the pace, and what comes within the pace after their draw too.
    paced.refresh(0, 23, 24);
    to(FLOOD_FRAME_MS);
    expect(passed).toHaveLength(2);
    to(FLOOD_FRAME_MS + 1);
    paced.addRefreshCallback(() => undefined);
    paced.hold(scrolled);
    paced.hold(scrolled);
    expect([wrote, asked.length]).toEqual([["input"], 1]);
    to(2 * FLOOD_FRAME_MS);
    expect([wrote, asked.length, passed.length]).toEqual([["input", "selection"], 2, 2]);
  });

  it("draws nothing once stopped, and drops what it held", () => {
    const { paced, passed, to, live } = rig();
    const wrote: string[] = [];
    paced.refresh(0, 23, 24);
    paced.refresh(0, 23, 24);
    paced.hold(() => wrote.push("input"));
    paced.addRefreshCallback(() => wrote.push("frame"));
    paced.stop();
    expect(live()).toBe(0);
    to(10 * FLOOD_FRAME_MS);
    paced.refresh(0, 23, 24);
    paced.drawNow();
    expect(passed).toHaveLength(1);
    expect(wrote).toEqual([]);
  });
});

describe("the scrollbar's hiding timer", () => {
  it("keeps one timer whose deadline moves, and hides once after the last scroll", () => {
    let now = 0;
    const armed: { at: number; run: () => void; live: boolean }[] = [];
    const timer = { cancelAndSet: (_run: () => void, _ms: number) => undefined, cancel: () => undefined };
    lazyTimer(
      timer,
      () => now,
      (ms, run) => {
        const t = { at: now + ms, run, live: true };
        armed.push(t);
        return () => (t.live = false);
      },
    );
    let hidden = 0;
    const fire = (at: number) => {
      now = at;
      for (const t of armed.filter((t) => t.live && t.at <= at)) {
        t.live = false;
        t.run();
      }
    };
    for (let at = 0; at < 1000; at += 1) {
      now = at;
      timer.cancelAndSet(() => hidden++, 500);
      fire(at);
    }
    expect(armed.length).toBeLessThan(5);
    expect(hidden).toBe(0);
    fire(999 + 499);
    expect(hidden).toBe(0);
    fire(999 + 500);
    expect(hidden).toBe(1);
    timer.cancelAndSet(() => hidden++, 500);
    timer.cancel();
    fire(5000);
    expect(hidden).toBe(1);
  });
});

describe("pacing a real terminal", () => {
  it("finds the insides of the xterm.js it is built with, once", () => {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const term = new Terminal();
    term.open(host);
    const paced = paceFrames(term);
    expect(paced).not.toBe(unpaced);
    expect(paceFrames(term)).toBe(paced);
    term.dispose();
  });

  it("leaves a terminal not yet open unpaced", () => {
    expect(paceFrames(new Terminal())).toBe(unpaced);
  });
});
