// @vitest-environment happy-dom
import { afterEach, describe, expect, test, vi } from "vitest";
import { mount, type Mounted } from "../components/testing";
import type { Diagnosis, RunRecord } from "./api";

const retakeDiagnose = vi.fn<(ordinal: number) => Promise<Diagnosis>>();
vi.mock("./api", async (original) => ({ ...(await original<typeof import("./api")>()), retakeDiagnose }));

const { latestEndedRun, RETRIES, RETRY_MS, useTaskRetake } = await import("./taskRetake");
const { runStore } = await import("./store");
const { act } = await import("react");

const run = (ordinal: number, over: Partial<RunRecord> = {}): RunRecord => ({
  ordinal,
  threadId: "t",
  kind: "drovik",
  exitCode: 1,
  identifier: "T-1",
  ...over,
});

describe("the run a pending task's retake diagnoses", () => {
  test("is the ended engine run over its identifier with the greatest ordinal", () => {
    const runs = [
      run(3),
      run(7),
      run(9, { exitCode: undefined }),
      run(8, { kind: "test" }),
      run(10, { identifier: "T-2" }),
      run(5, { exitCode: null }),
    ];
    expect(latestEndedRun(runs, "T-1")?.ordinal).toBe(7);
    expect(latestEndedRun(runs, "T-2")?.ordinal).toBe(10);
    expect(latestEndedRun(runs, "T-3")).toBeUndefined();
  });
});

function Offered({ identifier }: { identifier: string }) {
  const diagnosis = useTaskRetake(identifier);
  return <span>{diagnosis ? `resume ${diagnosis.ordinal}` : "none"}</span>;
}

let view: Mounted | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.useRealTimers();
  retakeDiagnose.mockReset();
  runStore.set([]);
});

describe("a task's retake", () => {
  // Each case its own run: what a run's asks answered is kept for the page's life.
  test.each([
    ["answers at the first ask", 41, 0, "resume 41"],
    ["is asked again while the task shows when an ask failed", 42, 2, "resume 42"],
    ["gives up after the last retry", 43, RETRIES + 1, "none"],
  ])("%s", async (_name, ordinal, failing, shown) => {
    vi.useFakeTimers();
    let asks = 0;
    retakeDiagnose.mockImplementation(() =>
      ++asks <= failing
        ? Promise.reject(new Error("the engine did not answer"))
        : Promise.resolve({ ordinal, task: "T-9" } as unknown as Diagnosis),
    );
    runStore.set([run(ordinal, { identifier: "T-9" })]);
    view = mount(<Offered identifier="T-9" />);
    for (let wait = 0; wait <= RETRIES + 1; wait++)
      await act(async () => {
        await vi.advanceTimersByTimeAsync(RETRY_MS * 2 ** wait);
      });
    expect(view.container.textContent).toBe(shown);
    expect(asks).toBe(Math.min(failing + 1, RETRIES + 1));
  });
});
