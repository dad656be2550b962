import { describe, expect, it } from "vitest";
import { failureText, refusalOf, refusalText } from "./refusals";

const refused = (data: Record<string, unknown>) => ({ kind: "residentRefused", message: "m", data });

describe("refusals", () => {
  it("reads the cause and what the server said with it", () => {
    expect(refusalOf(refused({ cause: "staleEdition", currentEdition: 4, status: 409 }))).toEqual({
      cause: "staleEdition",
      currentEdition: 4,
    });
    expect(refusalOf(refused({ cause: "conflict", differingMembers: ["title"] }))).toEqual({
      cause: "conflict",
      differingMembers: ["title"],
    });
    expect(refusalOf(refused({ cause: "later" }))).toEqual({ cause: "refused" });
    expect(refusalOf(refused({}))).toBeNull();
    expect(refusalOf({ kind: "ioError", message: "m" })).toBeNull();
  });

  it("words each cause, with the members when the server gave them, and a failure without one by its message", () => {
    expect(refusalText({ cause: "staleEdition", currentEdition: 4 })).toBe(
      "Someone changed this initiative since it was read.",
    );
    expect(refusalText({ cause: "conflict", differingMembers: ["title", "state"] })).toContain("title, state");
    expect(refusalText({ cause: "unreachable" })).toBe("The server could not be reached.");
    expect(failureText(refused({ cause: "archived" }))).toBe("The initiative is archived.");
    expect(failureText(refused({ cause: "later" }))).toBe("The server refused it.");
    expect(failureText(refused({}))).toBe("m");
    expect(failureText({ kind: "ioError", message: "disk full" })).toBe("disk full");
  });
});
