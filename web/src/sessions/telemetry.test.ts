import { describe, expect, it } from "vitest";
import { checkLines, countDelay, meterFor, renderSnapshot, startLineChecks } from "./telemetry";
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
});
