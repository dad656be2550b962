import { describe, expect, test } from "vitest";
import type { RunRecord } from "./api";
import { mostUrgent, runBadge } from "./badge";
import { engineEntries, runBlock, testEntries, writesGoverned, type EntryFacts, type TestFacts } from "./entries";
import { choiceReady, profileChoice, checkRefusal } from "./profiles";
import { liveEngineRuns, threadRun, withExit, withListed, withRecord } from "./store";

const run = (ordinal: number, exitCode?: number | null, threadId = "t", kind = "drovik"): RunRecord =>
  exitCode === undefined ? { ordinal, threadId, kind } : { ordinal, threadId, kind, exitCode };

describe("the run badge", () => {
  test.each([
    [undefined, "drovik-running", "info", "Drovikar is running"],
    [0, "drovik-approved", "ok", "Drovikar — The reviewer approved (0)"],
    [10, "drovik-escalated", "warn", "Drovikar — The iteration ceiling was reached, and it is handed to you (10)"],
    [11, "drovik-no-convergence", "warn", "Drovikar — Two iterations resolved nothing, and it is handed to you (11)"],
    [12, "drovik-cancelled", "warn", "Drovikar — You stopped it (12)"],
    [14, "drovik-uncommitted", "warn", "Drovikar — Written, not committed (14)"],
    [20, "drovik-phase-failed", "error", "Drovikar — A phase failed and ran out of retries (20)"],
    [7, "drovik-broken", "error", "Drovikar — It did not reach an outcome (7)"],
    [null, "drovik-broken", "error", "Drovikar — It did not reach an outcome (a signal)"],
  ])("exit %s", (code, icon, tone, label) => {
    expect(runBadge(run(1, code))).toEqual({ icon, tone, label });
  });

  test("a development shows its most urgent run, the first in its order on a tie; 20 ranks with the broken", () => {
    expect(mostUrgent([run(1, 0), run(2, 10), undefined, run(3, 20), run(4, 7)])?.ordinal).toBe(3);
    expect(mostUrgent([run(1, 0), run(2, 14), run(3, 12)])?.ordinal).toBe(2);
    expect(mostUrgent([run(1, null), run(2)])?.ordinal).toBe(2);
    expect(mostUrgent([undefined])).toBeUndefined();
  });
});

describe("the run store", () => {
  test("a run_exit for an unknown ordinal changes nothing; a known one ends its record", () => {
    const runs = [run(1), run(2)];
    expect(withExit(runs, 9, 0)).toBe(runs);
    const ended = withExit(runs, 2, null);
    expect(ended[1]).toEqual({ ordinal: 2, threadId: "t", kind: "drovik", exitCode: null });
    expect(liveEngineRuns(ended).map((r) => r.ordinal)).toEqual([1]);
  });

  test("a new test run replaces the earlier one; engine runs accumulate; the latest ordinal is the thread's", () => {
    let runs = withRecord([run(1, 0, "t", "test"), run(2, 0, "u", "test")], run(3, undefined, "t", "test"));
    expect(runs.map((r) => r.ordinal)).toEqual([2, 3]);
    runs = withRecord(withRecord(runs, run(5, 0)), run(4, 10));
    expect(runs.filter((r) => r.kind === "drovik").length).toBe(2);
    expect(threadRun(runs, "t", "drovik")?.ordinal).toBe(5);
    expect(threadRun(runs, "t", "test")?.ordinal).toBe(3);
    expect(threadRun(runs, "x", "drovik")).toBeUndefined();
  });

  test("the registry's list read again after a dropped stream stands for the runs it holds", () => {
    // Run 1 ended while the stream was away; run 3 was taken from a start's answer meanwhile.
    const runs = withListed([run(1), run(2, 0), run(3)], [run(1, 12), run(2, 0)]);
    expect(runs).toEqual([run(1, 12), run(2, 0), run(3)]);
    expect(liveEngineRuns(runs).map((r) => r.ordinal)).toEqual([3]);
  });
});

describe("the thread's engine entries", () => {
  const facts = (over: Partial<EntryFacts> = {}): EntryFacts => ({
    name: "one",
    deleting: false,
    live: false,
    resumable: false,
    prefs: { drovikarExeFound: "/usr/bin/drovik" },
    governed: ["/w"],
    ...over,
  });

  test.each([
    [{ deleting: true }, "This thread is being deleted"],
    [{ prefs: null }, "No Drovikar executable is declared in the view settings or found on the PATH"],
    [{ prefs: { drovikarExe: "/x/drovik", drovikarExeMissing: true } }, "There is no file at /x/drovik right now"],
    [{ governed: [] }, "This thread has no governed root to run in"],
    [{ governed: ["/a", "/b"] }, "This thread has more than one governed root, and this run does not pick one"],
    [{}, null],
  ])("blocked by %o", (over, reason) => {
    expect(runBlock(facts(over))).toBe(reason);
  });

  test("Run, Stop while live, Resume for a resumable record", () => {
    expect(engineEntries(facts()).map((e) => [e.id, e.ariaLabel, e.disabled])).toEqual([
      ["run", "Run Drovikar on one", false],
    ]);
    expect(engineEntries(facts({ live: true, resumable: true })).map((e) => [e.id, e.ariaLabel])).toEqual([
      ["stop", "Stop the Drovikar run of one"],
    ]);
    expect(engineEntries(facts({ resumable: true, governed: [] })).map((e) => [e.id, e.ariaLabel, e.disabled])).toEqual(
      [["resume", "Resume the Drovikar run of one — This thread has no governed root to run in", true]],
    );
  });

  test("Resume waits for another live run of the thread, after the other reasons; Run does not", () => {
    const entries = (over: Partial<EntryFacts>) =>
      engineEntries(facts({ otherLive: true, ...over })).map((e) => [e.id, e.ariaLabel, e.disabled]);
    expect(entries({ resumable: true })).toEqual([
      ["resume", "Resume the Drovikar run of one — A run is already live: stop it or wait for it", true],
    ]);
    expect(entries({ resumable: true, deleting: true })).toEqual([
      ["resume", "Resume the Drovikar run of one — This thread is being deleted", true],
    ]);
    expect(entries({})).toEqual([["run", "Run Drovikar on one", false]]);
  });

  test("only a role whose writes include governed", () => {
    const sets = [
      {
        roles: [
          { role: "dev", writes: ["governed"] },
          { role: "spec", writes: ["governance"] },
        ],
      },
    ];
    expect(writesGoverned("dev", sets)).toBe(true);
    expect(writesGoverned("spec", sets)).toBe(false);
    expect(writesGoverned(undefined, sets)).toBe(false);
  });
});

describe("the profile choice", () => {
  const answer = {
    path: "/home/u/.drovik/profiles.toml",
    default: "bad",
    profiles: [
      { id: "bad", invalid: "no adapter", phases: [] },
      { id: "fast", phases: [{ phase: "develop", adapter: "claude", model: "m" }] },
    ],
  };

  test("an invalid default with no pick selects nothing, with its reason", () => {
    const c = profileChoice({ answer });
    expect(c.selected).toBeNull();
    expect(c.why).toBe("No profile is marked, so nothing can be run yet. Mark one and Drovikar will check it.");
    expect(choiceReady(c)).toBe(false);
  });

  test("a pick is checked, then ready; a refused check shows the engine's words", () => {
    expect(profileChoice({ answer, pick: "fast" }).why).toBe("Asking Drovikar to check this profile…");
    const ok = profileChoice({ answer, pick: "fast", check: { profile: "fast", ok: true } });
    expect([ok.selected, ok.phases.length, choiceReady(ok)]).toEqual(["fast", 1, true]);
    const refused = profileChoice({ answer, pick: "fast", check: { profile: "fast", ok: false, raw: "nope" } });
    expect([refused.why, refused.raw]).toEqual([
      "Drovikar does not accept the profile “fast”, so nothing can be run with it. What it said is below, raw.",
      "nope",
    ]);
    expect(checkRefusal({ kind: "profileCheckFailed", message: "m", data: { stderr: "said" } })).toBe("said");
  });

  test.each([
    [
      { kind: "profilesNotExecutable", data: { path: "/d", reason: "denied" } },
      "Drovikar could not be run at /d (denied). Nothing was run.",
      null,
    ],
    [
      { kind: "profilesIncompatible", data: { path: "/d", stderr: "what?" } },
      "The Drovikar at /d does not know profiles: its version is incompatible with this application, which needs one that answers “profiles”. Nothing was run.",
      "what?",
    ],
    [
      { kind: "profilesExitCode", data: { path: "/d", code: "3", stdout: "out", stderr: " " } },
      "Drovikar answered 3 when asked for its profiles, so nothing was run. What it printed is below, raw.",
      "out",
    ],
    [
      { kind: "profilesNotADocument", data: { path: "/d", reason: "x" } },
      "/d and this version of the application do not understand each other: what it printed is not the profiles document. Nothing was run.",
      null,
    ],
    [
      { kind: "profilesDefaultMissing", data: { default: "z", ids: "a, b" } },
      "Drovikar declares “z” as its default profile and does not list it (it lists: a, b). Nothing was run.",
      null,
    ],
    [
      { kind: "profilesEmpty", data: { path: "/d" } },
      "/d declares no profiles, so there is nothing to choose. Nothing was run.",
      null,
    ],
  ])("a failed list: %o", (error, why, raw) => {
    const c = profileChoice({ error: { ...error, message: "m" } });
    expect([c.why, c.raw, c.selected]).toEqual([why, raw, null]);
  });
});

describe("the thread's specification test entries", () => {
  const engine = { version: "0.14.2", testAvailable: true, testMinimum: "0.14.0" };
  const facts = (over: Partial<TestFacts> = {}): TestFacts => ({
    name: "spec",
    deleting: false,
    live: false,
    engine,
    hasGovernanceRoot: true,
    ...over,
  });
  test.each([
    [{}, "Test the specification of spec", false, []],
    [{ live: true }, "Stop the specification test of spec", false, []],
    [{ deleting: true }, "Test the specification of spec — This thread is being deleted", true, []],
    [
      { engine: { ...engine, version: null } },
      "Test the specification of spec — quorrel was not found on the PATH",
      true,
      ["Install the Governance Engine…"],
    ],
    [
      { engine: { ...engine, version: "0.9.3", testAvailable: false } },
      "Test the specification of spec — quorrel 0.9.3 is older than the 0.14.0 this needs",
      true,
      ["Update the Governance Engine…"],
    ],
    [
      { hasGovernanceRoot: false },
      "Test the specification of spec — This thread has no governance root to test",
      true,
      [],
    ],
  ])("%o", (over, name, disabled, extra) => {
    const [first, ...rest] = testEntries(facts(over));
    expect([first.ariaLabel, first.disabled]).toEqual([name, disabled]);
    expect(rest.map((e) => e.label)).toEqual(extra);
  });
});
