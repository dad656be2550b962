import { beforeEach, expect, it } from "vitest";
import { resetHandOverForTests, SplashHandOver, startWorkbenchLoads, type HandOverDeps } from "./handover";

interface Fake extends HandOverDeps {
  steps: string[];
  left: number;
  reports: number;
  timers: Map<number, { run: () => void; ms: number }>;
  fire(): void;
}

function fake(bornRunning = false): Fake {
  let next = 1;
  const f: Fake = {
    bornRunning,
    steps: [],
    left: 0,
    reports: 0,
    timers: new Map(),
    setStep: (text) => f.steps.push(text),
    leave: () => f.left++,
    report: () => f.reports++,
    setTimer: (run, ms) => {
      f.timers.set(next, { run, ms });
      return next++;
    },
    clearTimer: (handle) => f.timers.delete(handle as number),
    fire: () => {
      for (const [id, t] of [...f.timers]) {
        f.timers.delete(id);
        t.run();
      }
    },
  };
  return f;
}

beforeEach(() => resetHandOverForTests());

it("leaves once everything has answered, telling what it waits for meanwhile", () => {
  const f = fake();
  const h = new SplashHandOver(f);
  expect([...f.timers.values()].map((t) => t.ms)).toEqual([20_000]);
  expect(f.steps).toEqual(["Reading the thread catalog…"]);
  h.contextAnswered();
  h.threadsAnswered();
  expect(f.steps.at(-1)).toBe("Restoring the workspace…");
  expect(f.left).toBe(0);
  h.uiStateRestored();
  expect([f.left, f.reports, f.timers.size]).toEqual([1, 1, 0]);
  h.threadsAnswered();
  expect(f.left).toBe(1);
});

it("gives up after 20 s and reports once per page", () => {
  const f = fake();
  const h = new SplashHandOver(f);
  h.threadsAnswered();
  f.fire();
  expect([f.left, f.reports, h.settled]).toEqual([1, 1, true]);
  h.uiStateRestored();
  h.contextAnswered();
  expect(f.left).toBe(1);

  const again = fake();
  const second = new SplashHandOver(again);
  second.threadsAnswered();
  second.contextAnswered();
  second.uiStateRestored();
  expect([again.left, again.reports]).toEqual([1, 0]);
});

it("a window born with the application running leaves at once and reports nothing", () => {
  const f = fake(true);
  const h = new SplashHandOver(f);
  expect([f.left, f.reports, f.timers.size, f.steps.length, h.settled]).toEqual([1, 0, 0, 0, true]);
});

it("failed loads count as answered, each group once all of it has answered", async () => {
  const f = fake();
  const h = new SplashHandOver(f);
  const asked: string[] = [];
  const load = (name: string) => async () => {
    asked.push(name);
    throw new Error(`${name} failed`);
  };
  startWorkbenchLoads(
    { threads: [load("threads")], context: [load("context"), load("projects")], uiState: [load("uiState")] },
    h,
  );
  await new Promise((r) => setTimeout(r, 0));
  await new Promise((r) => setTimeout(r, 0));
  expect(asked.sort()).toEqual(["context", "projects", "threads", "uiState"]);
  expect([f.left, h.settled]).toEqual([1, true]);
});
