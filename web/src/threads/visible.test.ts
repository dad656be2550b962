import { describe, expect, it } from "vitest";
import { windowThreads } from "./visible";

const list = ["a", "b", "c", "d"].map((id) => ({ id, name: id }));

describe("windowThreads", () => {
  it("a project window shows its project's threads, developments' included", () => {
    const project = { id: "p", name: "P", threadIds: ["a"], developments: [{ id: "x", name: "X", threads: ["b"] }] };
    expect(windowThreads(list, project, ["a", "b", "c"], new Set()).map((t) => t.id)).toEqual(["a", "b"]);
  });

  it("a window without project shows the unclaimed threads and those it just created", () => {
    expect(windowThreads(list, null, ["a", "b"], new Set(["b"])).map((t) => t.id)).toEqual(["b", "c", "d"]);
  });

  it("a project window shows the threads no listed project names, and not those of other projects", () => {
    const project = { id: "p", name: "P", threadIds: ["a"] };
    const other = { id: "q", name: "Q", threadIds: ["b"], developments: [{ id: "x", name: "X", threads: ["c"] }] };
    expect(windowThreads(list, project, [], new Set(), [project, other]).map((t) => t.id)).toEqual(["a", "d"]);
  });
});
