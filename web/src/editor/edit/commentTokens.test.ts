import { describe, expect, it } from "vitest";
import { pickToken, tokensOfList } from "./commentTokens";

describe("comment tokens", () => {
  it("reads the language list's tokens and leaves out malformed rows", () => {
    const list = tokensOfList([
      { id: "nim", lineComment: "#", blockComment: ["#[", "]#"] },
      { id: "css", lineComment: null, blockComment: ["/*", "*/"] },
      { id: "odd", lineComment: "", blockComment: ["/*"] },
      { id: 7, lineComment: "//" },
      "nonsense",
      { id: "long", lineComment: "x".repeat(40), blockComment: null },
    ]);
    expect([...list.entries()]).toEqual([
      ["nim", { line: "#", block: { open: "#[", close: "]#" } }],
      ["css", { line: null, block: { open: "/*", close: "*/" } }],
      ["odd", { line: null, block: null }],
      ["long", { line: null, block: null }],
    ]);
    expect(tokensOfList({ not: "a list" }).size).toBe(0);
  });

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
