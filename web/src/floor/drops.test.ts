import { afterEach, describe, expect, test, vi } from "vitest";
import { dropped, orAbsent } from "./drops";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("named drops", () => {
  test("help that is missing answers its absent value and writes nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const refused = Promise.reject({ kind: "lspError", message: "no outline for this language" });
    expect(await refused.catch(orAbsent([]))).toEqual([]);
    expect(await Promise.resolve(["f"]).catch(orAbsent([]))).toEqual(["f"]);
    expect(warn).not.toHaveBeenCalled();
  });

  test("a dropped failure settles and leaves its reason in the log", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(
      Promise.reject({ kind: "ioError", message: "no such request" }).catch(dropped("the cancel of request 4")),
    ).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[tarnwick] the cancel of request 4:", "no such request");
  });
});
