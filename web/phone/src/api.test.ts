import { describe, expect, it } from "vitest";
import { failureOf, nextDelay, pageError } from "./api";
import { takePairingCode } from "./App";
import { offeredSets, reviewRounds } from "./DoIt";
import { failureText } from "./load";
import { threadStateKey } from "./ProjectScreen";

describe("the phone page's transport", () => {
  it.each([
    [401, undefined, "mobileUnauthorized"],
    [429, undefined, "mobileLocked"],
    [403, undefined, "mobileNotAllowed"],
    [422, { kind: "taskNotFound", message: "no task T-9" }, "taskNotFound"],
    [422, { kind: 7, message: "no kind" }, "mobileHttp"],
    [422, "not an error", "mobileHttp"],
    [400, { kind: "mobileBadRequest" }, "mobileHttp"],
    [500, undefined, "mobileHttp"],
    [503, { kind: "mobileUnavailable" }, "mobileHttp"],
  ])("maps status %i to the page error %s", (status, body, kind) => {
    expect(failureOf(status, body).error.kind).toBe(kind);
  });

  it("forgets the credential only on 401 and warns only on 403, and mobileHttp keeps its status", () => {
    expect(failureOf(401, undefined).forget).toBe(true);
    expect(failureOf(403, undefined).warn).toBe(true);
    expect(failureOf(429, undefined).forget).toBeFalsy();
    expect(failureOf(500, undefined).error).toEqual(pageError("mobileHttp", 500));
    expect(failureOf(500, undefined).error.data).toEqual({ status: 500 });
    expect(failureOf(401, undefined).error.leftBehind).toEqual([]);
  });

  it("waits 1, 2, 4, 8, 16, 30, 30 seconds between failed streams", () => {
    const waits = [1];
    while (waits.length < 7) waits.push(nextDelay(waits[waits.length - 1]));
    expect(waits).toEqual([1, 2, 4, 8, 16, 30, 30]);
  });

  it.each([
    ["#pair=ABC", "", "ABC"],
    ["#pair=ABC", "?code=XYZ", "ABC"],
    ["", "?code=XYZ", "XYZ"],
    ["#other=1", "", null],
    ["", "", null],
  ])("takes the pairing code from hash %j and query %j", (hash, search, code) => {
    expect(takePairingCode({ hash, search })).toBe(code);
  });

  it("offers only the single, devops and qa sets, in that order, and defaults the review rounds", () => {
    const sets = ["qa", "review", "single", "devops"].map((id) => ({ id, roles: [] }));
    expect(offeredSets(sets).map((s) => s.id)).toEqual(["single", "devops", "qa"]);
    expect(
      reviewRounds([
        { role: "a", maxReviewRoundsDefault: null },
        { role: "b", maxReviewRoundsDefault: 3 },
      ]),
    ).toBe(3);
    expect(reviewRounds([{ role: "a" }])).toBe(5);
  });

  it.each([
    [pageError("mobileHttp", 200), "The request failed (status 200)."],
    [pageError("mobileUnauthorized"), "This device is no longer paired. Pair it again."],
    [pageError("mobileLocked"), "Too many attempts; wait a minute"],
    [pageError("mobileNotAllowed"), "Not allowed from this device."],
    [pageError("mobileUnreachable"), "tarnwick is not reachable."],
    [pageError("mobilePairingInvalid"), expect.stringMatching(/^This pairing code is no longer valid\./)],
    [{ kind: "someBackEndKind", message: "as the back end says" }, "as the back end says"],
  ])("shows %j as its text", (error, shown) => {
    expect(failureText(error)).toEqual(shown);
  });

  it.each([
    [undefined, "mobile.thread.state.notStarted"],
    ["not_started", "mobile.thread.state.notStarted"],
    ["progress", "mobile.thread.state.progress"],
    ["stopped", "mobile.thread.state.stopped"],
  ] as const)("labels the thread state %j with %s", (state, key) => {
    expect(threadStateKey(state)).toBe(key);
  });
});
