import { describe, expect, it } from "vitest";
import type { TaskRecord } from "./api";
import { createOriginTask, originTitle, type OriginApi } from "./originCreate";

const task = (id: number, text: string, project = "/p"): TaskRecord => ({
  id,
  text,
  description: "",
  done: false,
  state: "pending",
  by: "user",
  at: "",
  project,
});

function api(over: Partial<OriginApi> = {}, calls: string[] = []): OriginApi {
  return {
    load: async () => [task(1, "Rates")],
    add: async () => [task(1, "Rates"), task(2, "Rates")],
    plan: async (id) => void calls.push(`plan ${id}`),
    realize: async (id, dev) => void calls.push(`realize ${id} ${dev}`),
    ...over,
  };
}

describe("create origin task", () => {
  const dev = { id: "d1", project: "/p" };
  const draft = { text: "Rates", description: "" };

  it("plans the one new task and notes the development", async () => {
    const calls: string[] = [];
    expect(await createOriginTask(api({}, calls), dev, draft)).toBeNull();
    expect(calls).toEqual(["plan 2", "realize 2 d1"]);
  });

  it("stops when the new task cannot be told apart", async () => {
    const calls: string[] = [];
    const two = api({ add: async () => [task(1, "Rates"), task(2, "Rates"), task(3, " Rates ")] }, calls);
    expect(await createOriginTask(two, dev, draft)).toMatch(/could not be told apart/);
    expect(calls).toEqual([]);
  });

  it.each([
    ["add", /^The origin task was not added, and nothing was written: no$/],
    ["plan", /^Task 2 was added, but setting it to planned failed/],
    ["realize", /^Task 2 was added and planned, but noting/],
  ])("names the step that failed (%s)", async (step, message) => {
    const failing = api({ [step]: async () => Promise.reject({ kind: "ioError", message: "no" }) });
    expect(await createOriginTask(failing, dev, draft)).toMatch(message);
  });

  it("cuts the title to 60 characters", () => {
    expect([...originTitle("x".repeat(70))].length).toBe(60);
  });
});
