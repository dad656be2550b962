import { describe, expect, it } from "vitest";
import { advertises } from "./serverActions";

describe("the code-action kinds a server lists", () => {
  it.each([
    [["quickfix", "source.organizeImports"], true],
    [["source"], true],
    [["quickfix", "refactor"], false],
    [["source.organizeImportsX"], false],
    [[], false],
  ])("%j covering source.organizeImports: %s", (kinds, covers) => {
    expect(advertises(kinds, "source.organizeImports")).toBe(covers);
  });
});
