import { describe, expect, it } from "vitest";
import { threadSlug } from "./slug";

describe("threadSlug", () => {
  it.each([
    ["Año 2026: ¿Qué?", "ano-2026-que"],
    ["Multi Currency", "multi-currency"],
    ["¿?!", ""],
    ["Straße Æther", "strasse-aether"],
    ["  --x--  ", "x"],
  ])("%s -> %s", (name, slug) => expect(threadSlug(name)).toBe(slug));

  it("cuts a long name to 100 characters with no trailing dash", () => {
    const slug = threadSlug("a".repeat(99) + " " + "b".repeat(50));
    expect(slug).toBe("a".repeat(99));
    expect(threadSlug("c".repeat(150))).toHaveLength(100);
  });
});
