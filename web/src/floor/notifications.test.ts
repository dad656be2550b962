import { afterEach, describe, expect, test, vi } from "vitest";
import { logged } from "./notifications";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("failures", () => {
  test("a read that falls back answers the fallback and leaves the failure in the log", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const answer = await Promise.reject({ kind: "gitError", message: "no such ref" }).catch(
      logged("the tags of /r could not be read", ["none"]),
    );
    expect(answer).toEqual(["none"]);
    expect(warn).toHaveBeenCalledWith("[tarnwick] the tags of /r could not be read:", "no such ref");
  });
});
