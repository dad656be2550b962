// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";

// A page load of the given kind, with what its tab's session storage already holds.
async function keyOfLoad(type: string, stored: string | null): Promise<string> {
  vi.resetModules();
  sessionStorage.clear();
  if (stored !== null) sessionStorage.setItem("tarnwick.pageKey", stored);
  vi.spyOn(performance, "getEntriesByType").mockReturnValue([{ type } as unknown as PerformanceEntry]);
  const { pageKey } = await import("./pageKey");
  return pageKey();
}

describe("the page key", () => {
  afterEach(() => vi.restoreAllMocks());

  it("is kept by a reload and new for any other load", async () => {
    const first = await keyOfLoad("navigate", null);
    expect(first).toMatch(/^[0-9a-f]{32}$/);
    expect(await keyOfLoad("reload", first)).toBe(first);
    // A duplicated tab carries the storage over, but is a page of its own.
    const other = await keyOfLoad("back_forward", first);
    expect(other).not.toBe(first);
    expect(await keyOfLoad("navigate", first)).not.toBe(first);
  });

  it("takes a new key where the stored one is not of its shape, and stores it", async () => {
    for (const stored of ["", "main page x", "A".repeat(32), "0".repeat(64)]) {
      const key = await keyOfLoad("reload", stored);
      expect(key, stored).toMatch(/^[0-9a-f]{32}$/);
      expect(sessionStorage.getItem("tarnwick.pageKey")).toBe(key);
    }
  });
});
