import { describe, expect, it } from "vitest";
import { pickToken } from "./commentTokens";

describe("comment tokens", () => {
  it.each([
    ["the list before the mode", false, "//", "#", ";", "#"],
    ["the mode where the list has none", false, "//", null, ";", "//"],
    ["the table when neither has one", false, undefined, undefined, ";", ";"],
    ["an embedded language's own token", true, "//", "<!--", undefined, "//"],
    ["the list inside an embedded language without a token", true, undefined, "#", undefined, "#"],
  ] as const)("takes %s", (_, embedded, mode, known, table, want) => {
    expect(pickToken<string>(embedded, mode, known, table)).toBe(want);
  });
});
