import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { decodeTokens, rainbowIndex, tokenMark } from "./semantic";

const legend = {
  tokenTypes: ["variable", "function", "parameter"],
  tokenModifiers: ["declaration", "static", "local"],
};

describe("semantic tokens", () => {
  const doc = Text.of(["let count = f(n);", "x"]);

  it("classes each token by its type and modifiers, dropping what does not fit the text", () => {
    const tokens = decodeTokens(
      doc,
      {
        ...legend,
        // count (variable, declaration), f (function), an unknown type, an empty one, a line past the
        // end, and x cut at its line's end.
        data: [0, 4, 5, 0, 1, 0, 12, 1, 1, 0, 0, 0, 3, 7, 0, 0, 14, 0, 2, 0, 5, 0, 1, 0, 0, 1, 0, 9, 0, 0],
      },
      false,
    );
    expect(tokens).toEqual([
      { from: 4, to: 9, classes: "cm-lsp-token cm-lsp-token-variable cm-lsp-mod-declaration" },
      { from: 12, to: 13, classes: "cm-lsp-token cm-lsp-token-function" },
      { from: 18, to: 19, classes: "cm-lsp-token cm-lsp-token-variable" },
    ]);
  });

  it("gives local variables and parameters a rainbow colour by name, not statics", () => {
    const rainbow = (data: number[]) => decodeTokens(doc, { ...legend, data }, true)[0].classes;
    expect(rainbow([0, 14, 1, 2, 0])).toContain(`cm-lsp-rainbow-${rainbowIndex("n")}`);
    expect(rainbow([0, 4, 5, 0, 4])).toContain(`cm-lsp-rainbow-${rainbowIndex("count")}`);
    // With "local" in the legend a variable without it is not local; a static one never is.
    expect(rainbow([0, 4, 5, 0, 0])).not.toContain("cm-lsp-rainbow");
    expect(rainbow([0, 14, 1, 2, 2])).not.toContain("cm-lsp-rainbow");
  });

  it("colours each token of a line by its own name, and tells the same type apart by its modifiers", () => {
    const lines = Text.of(["int a, bb, a;", "  bb = a;"]);
    const tokens = decodeTokens(
      lines,
      {
        ...legend,
        // a, bb and a again on the first line (local), bb with other modifiers and a on the second.
        data: [0, 4, 1, 0, 4, 0, 7, 2, 0, 4, 0, 11, 1, 0, 4, 1, 2, 2, 0, 5, 1, 7, 1, 0, 4],
      },
      true,
    );
    const local = "cm-lsp-token cm-lsp-token-variable cm-lsp-mod-local";
    expect(tokens).toEqual([
      { from: 4, to: 5, classes: `${local} cm-lsp-rainbow-${rainbowIndex("a")}` },
      { from: 7, to: 9, classes: `${local} cm-lsp-rainbow-${rainbowIndex("bb")}` },
      { from: 11, to: 12, classes: `${local} cm-lsp-rainbow-${rainbowIndex("a")}` },
      {
        from: 16,
        to: 18,
        classes:
          "cm-lsp-token cm-lsp-token-variable cm-lsp-mod-declaration cm-lsp-mod-local" +
          ` cm-lsp-rainbow-${rainbowIndex("bb")}`,
      },
      { from: 21, to: 22, classes: `${local} cm-lsp-rainbow-${rainbowIndex("a")}` },
    ]);
  });

  it("shares one mark among the tokens of a set of classes, and still marks past the kept ones", () => {
    const classes = (type: string) => ["cm-lsp-token", `cm-lsp-token-${type}`].join(" ");
    expect(tokenMark(classes("variable"))).toBe(tokenMark(classes("variable")));
    expect(tokenMark(classes("variable"))).not.toBe(tokenMark(classes("function")));
    expect(tokenMark(classes("function")).spec.class).toBe(classes("function"));
    for (let i = 0; i < 2100; i++) tokenMark(classes(`t${i}`));
    expect(tokenMark(classes("past")).spec.class).toBe(classes("past"));
    expect(tokenMark(classes("variable"))).toBe(tokenMark(classes("variable")));
  });

  it("hashes names with 32-bit FNV-1a into 1..5", () => {
    // FNV-1a("a") = 0xe40c292c = 3826002220; 3826002220 % 5 = 0.
    expect(rainbowIndex("a")).toBe(1);
    expect(new Set(["a", "b", "c", "d", "e", "f", "g"].map(rainbowIndex)).size).toBeGreaterThan(1);
  });
});
