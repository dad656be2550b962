import { describe, expect, it } from "vitest";
import { joinPath, passesFilter } from "./dialogs";

describe("the page's file dialog", () => {
  it.each([
    ["/", "home", "/home"],
    ["/home/ana", "left-pad", "/home/ana/left-pad"],
  ])("names %s + %s as %s", (folder, name, path) => expect(joinPath(folder, name)).toBe(path));

  it.each([
    ["notes.md", [], true],
    ["notes.md", ["*"], true],
    ["notes.MD", ["md"], true],
    ["notes.md", [".md"], true],
    ["notes.md", ["*.md"], true],
    ["notes.txt", ["md", "markdown"], false],
    ["md", ["md"], false],
  ])("%s passes %j: %s", (name, extensions, passes) => expect(passesFilter(name, extensions)).toBe(passes));
});
