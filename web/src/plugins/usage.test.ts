import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shapeUsageEvent, UsageQueue, type UsageEvent } from "./usage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function recorder() {
  const batches: UsageEvent[][] = [];
  const queue = new UsageQueue(
    async (events) => batches.push(events),
    (e) => {
      throw e;
    },
  );
  return { batches, queue };
}

describe("usage events", () => {
  it("sends sixty events as 50 and 10, 250 ms apart", async () => {
    const { batches, queue } = recorder();
    queue.setListening(true);
    for (let i = 0; i < 60; i++) queue.add("action.invoked", { id: `a.${i}`, via: "menu" });
    await vi.advanceTimersByTimeAsync(249);
    expect(batches).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches.map((b) => b.length)).toEqual([50]);
    expect(batches[0][0]).toEqual({ kind: "action.invoked", id: "a.0", via: "menu" });
    await vi.advanceTimersByTimeAsync(249);
    expect(batches.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches.map((b) => b.length)).toEqual([50, 10]);
    expect(batches[1][9]).toMatchObject({ id: "a.59" });
  });

  it("sends nothing while no plugin listens, and empties the queue when listening stops", async () => {
    const { batches, queue } = recorder();
    queue.add("toolwindow.shown", { id: "terminal" });
    queue.setListening(true);
    queue.add("toolwindow.shown", { id: "terminal" });
    expect(queue.pending).toBe(1);
    queue.setListening(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(batches).toEqual([]);
    expect(queue.pending).toBe(0);
  });

  it("reports a batch that fails to send and keeps going", async () => {
    let calls = 0;
    const failures: unknown[] = [];
    const queue = new UsageQueue(
      () => {
        calls++;
        throw new Error("refused");
      },
      (e) => failures.push(e),
    );
    queue.setListening(true);
    queue.add("app.lifecycle", { phase: "ready" });
    await vi.advanceTimersByTimeAsync(250);
    queue.add("app.lifecycle", { phase: "ready" });
    await vi.advanceTimersByTimeAsync(250);
    expect(calls).toBe(2);
    expect(failures).toEqual([new Error("refused"), new Error("refused")]);
  });

  it("shapes each kind and drops what does not fit", () => {
    expect(shapeUsageEvent("settings.opened", { page: "editor/fonts", extra: 1 })).toEqual({
      kind: "settings.opened",
      page: "editor/fonts",
    });
    expect(shapeUsageEvent("app.lifecycle", { phase: "ready", ms: 812 })).toEqual({
      kind: "app.lifecycle",
      phase: "ready",
      ms: 812,
    });
    expect(shapeUsageEvent("app.lifecycle", { phase: "ready" })).toEqual({ kind: "app.lifecycle", phase: "ready" });
    expect(shapeUsageEvent("toolwindow.hidden", { id: "vcs.log" })).toEqual({
      kind: "toolwindow.hidden",
      id: "vcs.log",
    });
    for (const [kind, fields] of [
      ["action.invoked", { id: "has space" }],
      ["action.invoked", { id: "x".repeat(129) }],
      ["action.invoked", { id: "" }],
      ["settings.opened", { page: "<script>" }],
      ["toolwindow.shown", {}],
      ["app.lifecycle", { phase: "done" }],
      ["unknown.kind", { id: "a" }],
    ] as const) {
      expect(shapeUsageEvent(kind, fields), `${kind} ${JSON.stringify(fields)}`).toBeNull();
    }
    expect(shapeUsageEvent("action.invoked", { id: "x".repeat(128), via: "key" })).not.toBeNull();
  });
});
