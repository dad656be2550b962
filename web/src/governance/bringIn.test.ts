import { describe, expect, test } from "vitest";
import { looseThreadLabel, looseThreads } from "./bringIn";

describe("threads of no project", () => {
  test("a thread listed by a project, loose or in one of its developments, is not offered", () => {
    const threads = [
      { id: "t1", name: "Loose" },
      { id: "t2", name: "Listed" },
      { id: "t3", name: "Builder" },
    ];
    const projects = [
      { id: "p1", name: "Shop", threadIds: ["t2"] },
      { id: "p2", name: "Market", developments: [{ id: "d1", name: "Rates", threads: ["t3"] }] },
    ];
    expect(looseThreads(threads, projects as never).map((t) => t.id)).toEqual(["t1"]);
  });

  test("a thread the creation started, listed before its project names it, is not offered", () => {
    const threads = [
      { id: "t1", name: "Loose" },
      { id: "boot", name: "bootstrap" },
    ];
    const projects = [{ id: "p1", name: "Shop", threadIds: [] }];
    expect(looseThreads(threads, projects as never, new Set(["t1"])).map((t) => t.id)).toEqual(["t1"]);
  });

  test.each([
    [{ id: "t1", name: "Rates", branch: "rates" }, "Rates · rates"],
    [{ id: "t1", name: "Rates", branch: "" }, "Rates · t1"],
    [{ id: "t1", name: "Rates" }, "Rates · t1"],
  ])("%j is listed as %j", (thread, label) => expect(looseThreadLabel(thread)).toBe(label));
});
