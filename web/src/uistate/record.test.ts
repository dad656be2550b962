import { describe, expect, test } from "vitest";
import { assembleRecord, fallbackRecord, membersFromRecord, SAVE_DELAY_MS, UiStateSaver } from "./record";

describe("UI state record", () => {
  test("assembled from the members, empty ones left out", () => {
    const members = membersFromRecord({
      activeThread: "t1",
      panelSizes: { rail: 251.6, railCollapsed: false },
      tabs: { t1: { files: ["a.ts"], active: "a.ts" }, t2: { files: [], active: null } },
      editors: { t1: { split: 1 }, t2: {} },
      view: {},
      projectTree: {},
      toolWindows: { layouts: {} },
      mcp: { enabled: true },
    });
    expect(assembleRecord(members)).toEqual({
      activeThread: "t1",
      panelSizes: { rail: 252 },
      tabs: { t1: { files: [], active: "a.ts" }, t2: { files: [], active: null } },
      editors: { t1: { split: 1 } },
      toolWindows: { layouts: {} },
      mcp: { enabled: true },
    });
  });

  test("the failure fallback and a malformed record both assemble to the empty record", () => {
    expect(assembleRecord(membersFromRecord(fallbackRecord()))).toEqual({ panelSizes: {}, tabs: {} });
    expect(assembleRecord(membersFromRecord("junk"))).toEqual({ panelSizes: {}, tabs: {} });
  });

  test("a view and a collapsed rail are kept", () => {
    const r = assembleRecord({
      ...membersFromRecord({}),
      view: { theme: "dark" },
      panelSizes: { railCollapsed: true },
    });
    expect(r).toEqual({ panelSizes: { railCollapsed: true }, tabs: {}, view: { theme: "dark" } });
  });
});

describe("saving", () => {
  test("nothing before the restore; then 400 ms after the last change; a failure is reported", async () => {
    let now = 0;
    const timers = new Map<number, { at: number; run: () => void }>();
    let id = 0;
    const saved: unknown[] = [];
    const failures: unknown[] = [];
    const saver = new UiStateSaver({
      save: async (s) => {
        saved.push(s);
        throw new Error("disk full");
      },
      failed: (e) => failures.push(e),
      setTimer: (run, ms) => (timers.set(++id, { at: now + ms, run }), id),
      clearTimer: (h) => timers.delete(h as number),
    });
    const advance = (ms: number) => {
      now += ms;
      for (const [k, t] of [...timers])
        if (t.at <= now) {
          timers.delete(k);
          t.run();
        }
    };
    saver.changed({ n: 0 });
    advance(1000);
    expect(saved).toEqual([]);
    saver.start();
    saver.changed({ n: 1 });
    advance(SAVE_DELAY_MS - 1);
    saver.changed({ n: 2 });
    advance(SAVE_DELAY_MS - 1);
    expect(saved).toEqual([]);
    advance(1);
    expect(saved).toEqual([{ n: 2 }]);
    await Promise.resolve();
    await Promise.resolve();
    expect(failures).toEqual([new Error("disk full")]);
    saver.changed({ n: 3 });
    saver.dispose();
    advance(SAVE_DELAY_MS);
    expect(saved).toEqual([{ n: 2 }]);
  });
});
