import { describe, expect, it } from "vitest";
import { isWordStart, matchName } from "./search";

describe("branch search", () => {
  it("highlights a substring, ignoring case", () => {
    expect(matchName("feature/Login-Form", "login")).toEqual([[8, 13]]);
  });

  it("takes the query's letters at word starts when no substring matches", () => {
    // f(eature) / l(ogin) - f(orm)
    expect(matchName("feature/login-form", "flf")).toEqual([
      [0, 1],
      [8, 9],
      [14, 15],
    ]);
    // A lower-to-upper change starts a word.
    expect(matchName("fixUserName", "fun")).toEqual([
      [0, 1],
      [3, 4],
      [7, 8],
    ]);
  });

  it("falls back to a plain subsequence, and hides what does not match", () => {
    expect(matchName("main", "mn")).toEqual([
      [0, 1],
      [3, 4],
    ]);
    expect(matchName("develop", "xyz")).toBeNull();
    expect(matchName("develop", "pd")).toBeNull();
  });

  it("matches everything with an empty query", () => {
    expect(matchName("anything", "  ")).toEqual([]);
  });

  it("knows the word starts", () => {
    const starts = [..."a_b-c.d/e\\f:g hI"].map((_, i) => i).filter((i) => isWordStart("a_b-c.d/e\\f:g hI", i));
    expect(starts).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 15]);
  });
});
