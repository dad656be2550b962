import { describe, expect, it } from "vitest";
import { matchText, sameRoot, searchProjects, shownPath } from "./match";
import { tileColour, tileInitials } from "./tile";

describe("project search", () => {
  it("gc finds git-client by word starts", () => {
    expect(matchText("gc", "git-client")).toEqual([0, 4]);
  });

  it("a path match counts only when compact: 11 apart matches, 12 does not", () => {
    const item = (path: string) => ({ name: "zzz", path });
    const found = (path: string) =>
      searchProjects(
        "gc",
        [item(path)],
        (p) => p.name,
        (p) => p.path,
      ).length;
    expect(found("g" + "x".repeat(10) + "c")).toBe(1);
    expect(found("g" + "x".repeat(11) + "c")).toBe(0);
  });

  it("lists name matches before path matches", () => {
    const items = [
      { name: "other", path: "/src/alpha" },
      { name: "alpha", path: "/x" },
    ];
    expect(
      searchProjects(
        "alpha",
        items,
        (p) => p.name,
        (p) => p.path,
      ).map((m) => m.item.name),
    ).toEqual(["alpha", "other"]);
  });

  it("shows the home folder as ~ and compares roots loosely", () => {
    expect(shownPath("/home/u/src/x", "/home/u")).toBe("~/src/x");
    expect(shownPath("/home/u", "/home/u")).toBe("~");
    expect(shownPath("/x", "/")).toBe("/x");
    expect(sameRoot("C:\\work\\p\\", "C:/work/p")).toBe(true);
  });
});

describe("project tile", () => {
  it.each([
    ["multiCurrency", "MC"],
    ["my project", "MP"],
    ["x", "X"],
    ["123", "?"],
  ])("%s -> %s", (name, initials) => expect(tileInitials(name)).toBe(initials));

  it("picks one of nine colours", () => {
    for (const name of ["", "a", "tarnwick", "a very long project name"]) {
      const n = tileColour(name);
      expect(n >= 1 && n <= 9).toBe(true);
    }
    expect(tileColour("a")).toBe((97 % 9) + 1);
  });
});
