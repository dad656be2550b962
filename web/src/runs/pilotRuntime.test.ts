import { describe, expect, it } from "vitest";
import { pilots, startPilot, stopPilot, type PilotStart } from "./pilotRuntime";

// A batch whose one task is not ready yet: the pilot starts, waits, and launches nothing.
const batch = (over: Partial<PilotStart> = {}): PilotStart => ({
  developmentId: "d1",
  threadId: "t1",
  artifact: "PIECE-1",
  root: "/gov",
  originTask: 7,
  mode: "parallel",
  list: [{ id: "A", summary: "a", kind: "development", ready: false, pending: true, dependsOn: [] }],
  outside: {},
  behindAccepted: false,
  liveRuns: [],
  ...over,
});

describe("the window's pilots", () => {
  it("refuses a second pilot for a development whose pilot is active, and starts one once it stopped", () => {
    expect(startPilot(batch())).toBe(true);
    const first = pilots.get().d1;
    expect([first.state, first.tasks.A.status]).toEqual(["active", "waiting"]);
    expect(startPilot(batch({ mode: "sequential" }))).toBe(false);
    expect(pilots.get().d1.id).toBe(first.id);
    stopPilot("d1");
    expect(pilots.get().d1.state).toBe("stopped");
    expect(pilots.get().d1.tasks.A.status).toBe("willNotRun");
    expect(startPilot(batch())).toBe(true);
    expect(pilots.get().d1.id).not.toBe(first.id);
  });

  it("takes into the batch neither the tasks left outside nor their runs", () => {
    startPilot(
      batch({
        developmentId: "d2",
        list: [
          { id: "A", summary: "a", kind: "development", ready: false, pending: true, dependsOn: [] },
          { id: "B", summary: "b", kind: "development", ready: false, pending: true, dependsOn: [] },
        ],
        outside: { B: { kind: "refused", error: "no" } },
        liveRuns: [
          { ordinal: 4, threadId: "t1", kind: "drovik", identifier: "A" },
          { ordinal: 5, threadId: "t1", kind: "drovik", identifier: "B" },
        ],
      }),
    );
    const p = pilots.get().d2;
    expect(p.startedWith).toEqual(["A"]);
    expect(p.runs.map((r) => r.ordinal)).toEqual([4]);
    expect(p.tasks.A.status).toBe("launched");
  });
});
