import { describe, expect, test } from "vitest";
import { folderTrusted } from "./trust";

describe("a trusted folder", () => {
  test.each([
    ["/w/app", true],
    ["/w/app/", true],
    ["/w/app/sub", true],
    ["/w/apple", false],
    ["/w", false],
  ])("covers %s: %s", (path, expected) => {
    expect(folderTrusted(["/x", "/w/app"], path)).toBe(expected);
  });

  test("none when the list is empty; everything under /", () => {
    expect(folderTrusted([], "/w")).toBe(false);
    expect(folderTrusted(["/"], "/w/app")).toBe(true);
  });
});
