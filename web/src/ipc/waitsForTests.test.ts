import { expect, test, vi } from "vitest";

test("a wait without its own limit outlasts vitest's one second", async () => {
  const began = Date.now();
  await vi.waitFor(() => expect(Date.now() - began).toBeGreaterThan(1_200));
});

test("a wait keeps a limit of its own", async () => {
  await expect(vi.waitFor(() => expect(false).toBe(true), { timeout: 50, interval: 10 })).rejects.toThrow();
});
