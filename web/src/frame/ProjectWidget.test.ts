import { describe, expect, test } from "vitest";
import { widgetEntries } from "./ProjectWidget";

const listed = [
  { id: "here", name: "Here", root: "/w/here", open: true },
  { id: "there", name: "There", root: "/w/there", open: true },
  { id: "shut", name: "Shut", root: "/w/shut", open: false },
];
const recent = [
  { id: "there", name: "There", root: "/w/there" },
  { id: "shut", name: "Shut", root: "/w/shut" },
  { id: "git", name: "git-client", root: "/home/ana/src/git-client" },
];
const none = { open: () => {}, clone: () => {} };
const shown = (query: string) =>
  widgetEntries("here", listed, recent, query, "/home/ana", none).map((e) =>
    e.kind === "project" ? `${e.row.open ? "open" : "recent"}:${e.row.name}` : e.label,
  );

describe("the project widget's entries", () => {
  test("the actions, then the other open projects and the recent ones that are not open, each under its header", () => {
    expect(shown("")).toEqual([
      "Open…",
      "Clone Repository…",
      "Open Projects",
      "open:There",
      "Recent Projects",
      "recent:Shut",
      "recent:git-client",
    ]);
  });

  test("a query hides the actions and the headers of groups it leaves empty", () => {
    expect(shown("gc")).toEqual(["Recent Projects", "recent:git-client"]);
    expect(shown("zz")).toEqual([]);
  });
});
