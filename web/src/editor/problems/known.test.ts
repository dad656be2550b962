import { describe, expect, test } from "vitest";
import { knownFrom } from "./known";

describe("inspections heard of in the owner window", () => {
  test("a message's sources keep only their string codes, once and sorted", () => {
    expect(knownFrom({ ruff: ["F401", "E501", 3, "E501"], "lsp:clangd": null })).toEqual({
      ruff: ["E501", "F401"],
      "lsp:clangd": [],
    });
    expect(knownFrom("nonsense")).toEqual({});
  });
});
