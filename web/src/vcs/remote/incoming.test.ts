import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHECK_PERIOD_MS, FIRST_CHECK_MS, incomingTimer } from "./incoming";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the incoming-commit check", () => {
  it("checks 20 seconds after a start, then every 15 minutes", async () => {
    const check = vi.fn(async () => "ok" as const);
    const timer = incomingTimer(check);
    timer.restart("always");
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(2 * CHECK_PERIOD_MS);
    expect(check).toHaveBeenCalledTimes(3);
    timer.stop();
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS);
    expect(check).toHaveBeenCalledTimes(3);
  });

  it("never checks under never", async () => {
    const check = vi.fn(async () => "ok" as const);
    incomingTimer(check).restart("never");
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS + CHECK_PERIOD_MS);
    expect(check).not.toHaveBeenCalled();
  });

  it.each([
    ["auto", 1],
    ["always", 3],
  ] as const)("after a failure under %s checks %i times until a restart", async (mode, times) => {
    const check = vi.fn(async () => "failed" as const);
    const timer = incomingTimer(check);
    timer.restart(mode);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS + 2 * CHECK_PERIOD_MS);
    expect(check).toHaveBeenCalledTimes(times);
    timer.restart(mode);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS);
    expect(check).toHaveBeenCalledTimes(times + 1);
    timer.stop();
  });

  it("goes on after a skipped check under auto", async () => {
    const check = vi.fn(async () => "skipped" as const);
    const timer = incomingTimer(check);
    timer.restart("auto");
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS + CHECK_PERIOD_MS);
    expect(check).toHaveBeenCalledTimes(2);
    timer.stop();
  });
});
