import { describe, expect, it } from "vitest";
import type { Resident } from "./api";
import { orderResidents, publishTitle } from "./residents";

const resident = (id: string, localProject?: string): Resident => ({
  id,
  title: id,
  state: "pending",
  priority: null,
  project: null,
  edition: 1,
  updatedAt: "",
  ...(localProject ? { localProject } : {}),
});

describe("the order of the server's initiatives", () => {
  it("puts the focused project's first and keeps the server's order within each group", () => {
    const items = [resident("a", "/w/other"), resident("b", "/w/shop"), resident("c"), resident("d", "/w/shop/")];
    expect(orderResidents(items, "/w/shop").map((r) => r.id)).toEqual(["b", "d", "a", "c"]);
    expect(orderResidents(items, null).map((r) => r.id)).toEqual(["a", "b", "c", "d"]);
  });

  it("names a task in the publish confirmation by its first 60 characters", () => {
    expect(publishTitle("a".repeat(60))).toBe("a".repeat(60));
    expect(publishTitle(`${"é".repeat(60)}xyz`)).toBe(`${"é".repeat(60)}…`);
  });
});
