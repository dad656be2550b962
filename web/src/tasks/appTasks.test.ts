import { describe, expect, it } from "vitest";
import type { TaskRecord } from "./api";
import { groupAppTasks, projectFileName, searchTasks } from "./appTasks";

const task = (id: number, over: Partial<TaskRecord> = {}): TaskRecord => ({
  id,
  text: `Task ${id}`,
  description: "",
  done: false,
  state: "pending",
  by: "user",
  at: "",
  ...over,
});

describe("application tasks", () => {
  it("puts tasks of unregistered folders under No Project", () => {
    const tasks = [task(1, { project: "/p/shop" }), task(2, { project: "/gone" }), task(3)];
    const groups = groupAppTasks(tasks, "/p/shop", ["/p/shop", "/p/bank"]);
    expect(groups.mine.map((t) => t.id)).toEqual([1]);
    expect(groups.noProject.map((t) => t.id)).toEqual([2, 3]);
    expect(groupAppTasks(tasks, null, ["/p/shop"]).mine).toEqual([]);
  });

  it("searches title and description without regard to case", () => {
    const tasks = [task(1, { description: "fix the foo" }), task(2, { text: "Other" })];
    expect(searchTasks(tasks, "FOO").map((t) => t.id)).toEqual([1]);
    expect(searchTasks(tasks, " ").length).toBe(2);
  });

  it("names the export after the project folder", () => {
    expect(projectFileName("/work/shop/")).toBe("shop.tasks.json");
  });
});
