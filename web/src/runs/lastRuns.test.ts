// @vitest-environment happy-dom
// The last-run table: a round asks every thread, and a thread whose working tree was reset is asked
// again alone; the answers come back in any order (each command runs on a thread of its own).
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { holdReads } from "../floor/heldReads";
import { answerCommands } from "../ipc/testing";
import { lastRuns, refreshLastRun, refreshLastRuns } from "./store";

const waiting = holdReads(answerCommands, (cmd) => cmd === "drovik_last_run");
// The test files share their modules: the table starts empty and is left so.
beforeAll(() => lastRuns.set({}));
afterAll(() => lastRuns.set({}));

async function asked(count: number) {
  await vi.waitFor(() => expect(waiting).toHaveLength(count));
  return waiting.splice(0);
}

describe("the last-run table", () => {
  test("a round's answer from before a reset does not take back the thread's own read after it", async () => {
    refreshLastRuns(["a", "b"]);
    const [roundA, roundB] = await asked(2);
    // The reset of a's working tree while the round is on its way.
    refreshLastRun("a");
    const [alone] = await asked(1);
    await alone.answer(null);
    expect(lastRuns.get()).toEqual({ a: null });
    await roundB.answer({ outcome: "passed" });
    await roundA.answer({ outcome: "failed", resumable: true });
    expect(lastRuns.get()).toEqual({ a: null, b: { outcome: "passed" } });
  });

  test("a newer round overtakes an older one and the reads alone begun before it", async () => {
    refreshLastRun("b");
    const [alone] = await asked(1);
    refreshLastRuns(["a"]);
    const [older] = await asked(1);
    refreshLastRuns(["a", "b"]);
    const [newerA, newerB] = await asked(2);
    await newerA.answer({ outcome: "passed" });
    await newerB.answer(null);
    expect(lastRuns.get()).toEqual({ a: { outcome: "passed" }, b: null });
    await older.answer({ outcome: "failed" });
    await alone.answer({ outcome: "failed" });
    expect(lastRuns.get()).toEqual({ a: { outcome: "passed" }, b: null });
  });
});
