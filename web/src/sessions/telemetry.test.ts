import { describe, expect, it } from "vitest";
import {
  checkLines,
  countDelay,
  meterFor,
  outputArrived,
  renderSnapshot,
  resetLongestFrame,
  startLineChecks,
  terminalDrew,
} from "./telemetry";
import { isUnsent, sessionMarks } from "./marks";

describe("countDelay", () => {
  it("sorts each chunk's delay into its bucket, undated and negative apart", () => {
    const f = meterFor("t", "dom").figures;
    const now = 10_000_000;
    for (const sentAt of [now - 500, now - 5_000, now - 50_000, now - 500_000, now - 5_000_000, now + 10, undefined])
      countDelay(f, sentAt, now);
    expect(f).toMatchObject({
      delayUnder1ms: 1,
      delayUnder10ms: 1,
      delayUnder100ms: 1,
      delayUnder1s: 1,
      delayFrom1s: 1,
      delayNegative: 1,
      undated: 1,
      delayMaxMicros: 5_000_000,
    });
  });
});

describe("isUnsent", () => {
  it("a thread with no request is unsent unless it is deleting, stopped or without profile", () => {
    const base = { ...sessionMarks.get(), requests: { a: 0, b: 1 } };
    expect(isUnsent(base, "a")).toBe(true);
    expect(isUnsent(base, "b")).toBe(false);
    expect(isUnsent(base, "c")).toBe(false);
    expect(isUnsent({ ...base, withoutSession: { a: true } }, "a")).toBe(false);
    expect(isUnsent({ ...base, absent: { a: true } }, "a")).toBe(false);
    expect(isUnsent({ ...base, missingProfile: { a: "gone" } }, "a")).toBe(false);
    expect(isUnsent({ ...base, deleting: { a: true } }, "a")).toBe(false);
  });
});

describe("the line check", () => {
  it("follows numbered lines across pieces and counts each one out of order", () => {
    startLineChecks();
    const m = meterFor("lines", "dom");
    checkLines(m, "ready\r\ngo\r\n000000001 x\r\n0000");
    checkLines(m, "00002 y\r\n000000004 z\r\nno 5 here\r\n");
    expect(renderSnapshot().lines?.lines).toMatchObject({ next: 5, wrong: 1 });
  });

  it("reads the UTF-8 bytes of the text as it reads the text, cut anywhere", () => {
    const text = "ready\r\n000000001 x\r\n000000002 é\r\n000000004 z\r\n000000005 w\r\nno 6 here\r\n";
    const bytes = new TextEncoder().encode(text);
    for (const cut of [0, 1, 9, 18, 19, 35, bytes.length]) {
      startLineChecks();
      const m = meterFor("bytes", "dom");
      checkLines(m, bytes.subarray(0, cut));
      checkLines(m, bytes.subarray(cut));
      expect(renderSnapshot().lines?.bytes, `cut at ${cut}`).toMatchObject({ next: 6, wrong: 1 });
    }
  });
});

describe("the longest frame", () => {
  it("is the longest wait from output's arrival, or the draw before while output arrives, to a terminal's draw, asking for no frame", () => {
    // No animation frame here: a watch that asked for one would throw.
    expect(typeof globalThis.requestAnimationFrame).toBe("undefined");
    resetLongestFrame();
    outputArrived(1000);
    outputArrived(1005);
    terminalDrew(1020);
    expect(renderSnapshot().longestFrameMicros).toBe(20_000);
    // Output keeps arriving: draw to draw.
    outputArrived(1030);
    terminalDrew(1070);
    expect(renderSnapshot().longestFrameMicros).toBe(50_000);
    // A draw with no output since (a cursor blink) counts nothing and ends the watch.
    terminalDrew(1700);
    terminalDrew(2500);
    expect(renderSnapshot().longestFrameMicros).toBe(50_000);
    // The next output starts a watch of its own from its arrival.
    outputArrived(3000);
    terminalDrew(3010);
    expect(renderSnapshot().longestFrameMicros).toBe(50_000);
    outputArrived(3020);
    terminalDrew(3090);
    expect(renderSnapshot().longestFrameMicros).toBe(80_000);
  });
});
