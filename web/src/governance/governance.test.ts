import { describe, expect, it } from "vitest";
import { text } from "../i18n";
import type { EngineStatus, GovernanceModel, ImportReport, InstallResult } from "./api";
import { confirmLabel, outcomeLines, projectLine, sameFolder } from "./importing";
import { BootstrapTracker, bootstrapStatus, nextTasks } from "./bootstrap";
import { closeBlocked, closeOutcome, closeSteps } from "./close";
import { failurePlace, lastSegment, plannedLayout } from "./creation";
import { engineOffer, resultNote } from "./engine";
import {
  filterFeatures,
  laneOf,
  levelChoices,
  levelName,
  notStartable,
  preselectedLevel,
  statusChoices,
  taskThread,
} from "./model";

const say = (key: string, params?: Record<string, string | number>) => text(key, params);
const LINUX = "Mozilla/5.0 (X11; Linux x86_64)";

const status = (over: Partial<EngineStatus>): EngineStatus => ({
  available: true,
  state: "usable",
  version: "0.4.0",
  minimum: "0.3.0",
  path: "/usr/bin/quorrel",
  testAvailable: true,
  testMinimum: "0.14.0",
  ...over,
});

const result = (over: Partial<InstallResult>): InstallResult => ({
  exitCode: 0,
  status: status({}),
  output: "added 1 package",
  installedAt: "/home/u/.local/bin",
  permissionDenied: false,
  cancelled: false,
  ...over,
});

describe("the engine's offer and installation note", () => {
  it("offers an install, an update or nothing", () => {
    expect(engineOffer(status({}), false, say)).toBeNull();
    expect(engineOffer(status({ state: "missing", version: null }), false, say)).toEqual({
      text: "No governance engine",
      action: "Install",
      label: "No governance engine: Install",
    });
    expect(engineOffer(status({ state: "outdated", version: "0.2.0" }), false, say)?.text).toBe(
      "Governance engine 0.2.0 is older than 0.3.0",
    );
    expect(engineOffer(status({ state: "outdated", version: null }), false, say)?.text).toBe(
      "Governance engine version unreadable",
    );
    expect(engineOffer(status({}), true, say)).toEqual({
      text: "Installing the governance engine…",
      action: null,
      label: "Installing the governance engine…",
    });
  });

  it.each([
    ["usable", result({}), "info", "quorrel 0.4.0 installed", true, false],
    [
      "still outdated",
      result({ status: status({ state: "outdated", version: "0.2.0" }) }),
      "warning",
      "The latest published quorrel is 0.2.0, older than the 0.3.0 this version needs",
      false,
      true,
    ],
    [
      "not on the PATH",
      result({ status: status({ state: "missing", version: null }) }),
      "warning",
      "quorrel was installed at /home/u/.local/bin, but its folder is not on the PATH. Add that folder to the PATH and open this again.",
      false,
      true,
    ],
    [
      "nowhere",
      result({ status: status({ state: "missing", version: null }), installedAt: null }),
      "warning",
      "The package manager finished, but quorrel is not on the PATH.",
      false,
      true,
    ],
    [
      "failed",
      result({ exitCode: 243 }),
      "error",
      "The package manager exited with code 243. The governance surface stays unavailable.",
      false,
      true,
    ],
  ])("notes an exit that is %s", (_, r, tone, words, closes, output) => {
    const note = resultNote(r, LINUX, say);
    expect(note.tone === "success" ? "info" : note.tone).toBe(tone);
    expect(note.text).toBe(words);
    expect(note.closes).toBe(closes);
    expect(note.showOutput).toBe(output);
  });

  it.each([
    ["Linux", LINUX, 243, false, true],
    ["Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 243, true, false],
    ["Windows after a zero exit", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 0, false, false],
  ])("after a refused permission on %s offers the retry as administrator or the hint", (_, ua, code, retry, hint) => {
    const note = resultNote(result({ exitCode: code, permissionDenied: true }), ua, say);
    expect([note.adminRetry, note.userPrefixHint]).toEqual([retry, hint]);
  });

  it("gives the user-prefix hint after a refused permission, never after a zero exit", () => {
    expect(resultNote(result({ exitCode: 243, permissionDenied: true }), LINUX, say).userPrefixHint).toBe(true);
    expect(resultNote(result({ exitCode: 0, permissionDenied: true }), LINUX, say).userPrefixHint).toBe(false);
    expect(resultNote(result({ exitCode: null }), LINUX, say).text).toMatch(/code \?\./);
    expect(resultNote(result({ cancelled: true }), LINUX, say).tone).toBeNull();
  });
});

const model: GovernanceModel = {
  project: { title: "Shop", name: "shop", version: "1", status: "active" },
  engine: "0.4.0",
  problems: [],
  repositories: [
    { id: "gov", role: "governance", path: "/w/shop-engineering", exists: true, isGit: true },
    { id: "api", name: "API", role: "governed", path: "/w/api", exists: true, isGit: true },
    { id: "web", role: "governed", path: "/w/web", exists: false, isGit: false },
    { id: "docs", role: "governed", path: "/w/docs", exists: true, isGit: true },
  ],
  features: [
    {
      id: "FEAT-2026-187",
      slug: "multi-currency",
      title: "Multi currency",
      status: "active",
      tasks: [{ id: "FEAT-2026-187-T3", summary: "Rates", branch: "feat/mc", repository: "api" }],
    },
    { id: "FEAT-2", title: "Two", status: "done", tasks: [] },
    { id: "FEAT-3", title: "Three", status: "active", tasks: [] },
  ],
};

describe("the model's tasks and filter", () => {
  it("names a thread after the feature's slug and the task id's last part", () => {
    const [feature] = model.features;
    expect(taskThread(model, "/w/gov-wt", feature, feature.tasks[0], ["docs", "web"])).toEqual({
      name: "multi-currency T3",
      description: "FEAT-2026-187-T3 — Rates",
      branch: "feat/mc",
      repos: [
        { repo: "/w/shop-engineering", role: "governance" },
        { repo: "/w/api", role: "governed" },
        { repo: "/w/docs", role: "governed" },
      ],
    });
  });

  it.each([
    [{ id: "T1", branch: "b" }, "it names no repository"],
    [{ id: "T1", branch: "b", repository: "nope" }, "the model does not declare its repository nope"],
    [{ id: "T1", branch: "b", repository: "web" }, "web: not on disk"],
    [{ id: "T1", repository: "api" }, "it has no branch"],
    [{ id: "T1", branch: "b", repository: "api" }, null],
  ])("says why %j cannot start a thread", (task, why) => {
    expect(notStartable(model, task, say)).toBe(why);
  });

  it("keeps a chosen status that no feature has any more", () => {
    expect(statusChoices(model.features, null)).toEqual(["active", "done"]);
    expect(filterFeatures(model.features, "active").map((f) => f.id)).toEqual(["FEAT-2026-187", "FEAT-3"]);
    const reloaded = model.features.filter((f) => f.status !== "done");
    expect(statusChoices(reloaded, "done")).toEqual(["done", "active"]);
    expect(filterFeatures(reloaded, "done")).toEqual([]);
  });

  it("orders the levels by rank with the sections each adds", () => {
    const levels = [
      { id: "full", name: "Full", rank: 3, sections: ["a", "b", "c"] },
      { id: "min", name: "Minimal", rank: 1, sections: ["a"] },
      { id: "std", name: "Standard", rank: 2, sections: ["a", "b"] },
    ];
    expect(levelChoices(levels)).toEqual([
      { id: "min", name: "Minimal", adds: "a" },
      { id: "std", name: "Standard", adds: "+ b" },
      { id: "full", name: "Full", adds: "+ c" },
    ]);
    expect(levelName("ghost", levels, say)).toBe("unknown level ghost");
    expect(levelName(null, levels, say)).toBe("no level");
  });

  it.each([
    [["minimo", "estandar", "completo"], "estandar"],
    [["a", "b", "c"], "b"],
    [["only"], "only"],
    [[], null],
  ])("a new thread among %j starts at %j", (ids, chosen) =>
    expect(preselectedLevel(ids.map((id) => ({ id })))).toBe(chosen),
  );
});

describe("closing a governance task", () => {
  const task = { id: "T1", kind: "governance" };
  const resolved = { outcome: "resolved", path: "/q", version: "0.4.0" };
  it("is blocked for the first reason that applies", () => {
    expect(closeBlocked({ inFlight: true, task: null, engine: undefined }, say)).toBe(say("close.whyInFlight"));
    expect(closeBlocked({ inFlight: false, task: null, engine: resolved }, say)).toBe(say("close.whyNothingChosen"));
    expect(closeBlocked({ inFlight: false, task: { id: "T1", kind: "development" }, engine: resolved }, say)).toBe(
      say("close.whyNotGovernance"),
    );
    expect(closeBlocked({ inFlight: false, task, engine: undefined }, say)).toBe(say("close.whyReadingEngine"));
    expect(closeBlocked({ inFlight: false, task, engine: null }, say)).toBe(say("close.whyNoEngine"));
    expect(
      closeBlocked(
        { inFlight: false, task, engine: { outcome: "failed", environment: { profile: "p" }, resolvedAt: "x" } },
        say,
      ),
    ).toBe(say("close.whyEngineUnresolved", { profile: "p", resolvedAt: "x" }));
    expect(closeBlocked({ inFlight: false, task, engine: resolved }, say)).toBeNull();
  });

  it("names the lane of the branch, or says it is unknown", () => {
    expect(laneOf("gov/FEAT-1")).toBe("gov");
    expect(laneOf("main")).toBeNull();
    expect(closeSteps("T1", [], "gov/FEAT-1", say)[2]).toBe(say("close.stepCommit", { lane: "gov", task: "T1" }));
    expect(closeSteps("T1", ["a.md", "b.md"], "main", say).slice(1, 3)).toEqual([
      say("close.stepStage", { owned: "a.md, b.md" }),
      say("close.stepCommit", { lane: say("close.laneUnknown"), task: "T1" }),
    ]);
  });

  it("lists the paths of a close refused for foreign changes", () => {
    const refused = closeOutcome(
      "T1",
      { ok: false, error: { kind: "closeForeignChanges", message: "m", data: { paths: ["x.md", "y.md"] } } },
      say,
    );
    expect(refused).toMatchObject({
      failed: true,
      lead: say("close.foreignChanges", { task: "T1" }),
      paths: ["x.md", "y.md"],
    });
    const closed = closeOutcome(
      "T1",
      { ok: true, value: { branch: "gov/T1", proposal: "url", commit: null, record: "r.json", done: "alreadyDone" } },
      say,
    );
    expect(closed.lines).toEqual([
      say("close.closedNoCommit"),
      say("close.closedRecord", { record: "r.json" }),
      say("close.closedAlreadyDone", { task: "T1" }),
    ]);
  });
});

describe("creating a project", () => {
  it("suggests the folder's name and says what is laid out", () => {
    expect(lastSegment("/home/u/shop/")).toBe("shop");
    expect(plannedLayout("/home/u/shop", "/d/req.md", " shop ")).toEqual({
      governance: "/home/u/shop/shop-engineering",
      sources: "/home/u/shop/src",
    });
    expect(plannedLayout("/home/u/shop", "", "shop")).toBeNull();
    expect(plannedLayout("/home/u/shop", "/d/req.md", "  ")).toBeNull();
  });

  it("shows a failure where it belongs", () => {
    expect(failurePlace("repositoryUnreachable")).toBe("url");
    expect(failurePlace("destinationNotEmpty")).toBe("destination");
    expect(failurePlace("destinationInsideKnownRepository")).toBe("destination");
    expect(failurePlace("gitError")).toBe("buttons");
  });
});

describe("the bootstrap's prompt", () => {
  const make = () => {
    let now = 0;
    const pending: { at: number; run: () => void; id: number }[] = [];
    let next = 0;
    const timers = {
      set: (run: () => void, ms: number) => {
        pending.push({ at: now + ms, run, id: ++next });
        return next;
      },
      clear: (handle: unknown) => {
        const at = pending.findIndex((p) => p.id === handle);
        if (at >= 0) pending.splice(at, 1);
      },
    };
    const advance = (ms: number) => {
      const end = now + ms;
      for (;;) {
        pending.sort((a, b) => a.at - b.at);
        const due = pending[0];
        if (!due || due.at > end) break;
        pending.shift();
        now = due.at;
        due.run();
      }
      now = end;
    };
    const delivered: { id: string; at: number }[] = [];
    const tracker = new BootstrapTracker((id) => delivered.push({ id, at: now }), timers);
    return { tracker, advance, delivered, now: () => now };
  };

  it("goes to a quiet agent 1.5 s after its last output, once", () => {
    const { tracker, advance, delivered } = make();
    tracker.track("t", "p");
    tracker.launched("t", null);
    advance(300);
    tracker.output("t");
    advance(1000);
    tracker.output("t");
    advance(1499);
    expect(delivered).toEqual([]);
    advance(1);
    expect(delivered).toEqual([{ id: "t", at: 2800 }]);
    tracker.output("t");
    advance(30_000);
    expect(delivered).toHaveLength(1);
    expect(bootstrapStatus(tracker.state.get().t, { waiting: true, working: false })).toBe("waiting");
  });

  it("goes to a chattering agent 20 s after its launch", () => {
    const { tracker, advance, delivered } = make();
    tracker.track("t", "p");
    tracker.launched("t", null);
    for (let i = 0; i < 250; i++) {
      tracker.output("t");
      advance(100);
    }
    expect(delivered).toEqual([{ id: "t", at: 20_000 }]);
  });

  it("is not delivered after a failed launch, an exit or a cancel", () => {
    const { tracker, advance, delivered } = make();
    for (const id of ["failed", "exited", "cancelled"]) tracker.track(id, "p");
    tracker.launched("failed", "no such program");
    tracker.launched("exited", null);
    tracker.exited("exited", 2);
    tracker.launched("cancelled", null);
    tracker.cancel("cancelled");
    advance(60_000);
    expect(delivered).toEqual([]);
    const s = tracker.state.get();
    const idle = { waiting: false, working: false };
    expect([s.failed, s.exited, s.cancelled].map((b) => bootstrapStatus(b, idle))).toEqual([
      "failed",
      "failed",
      "cancelled",
    ]);
  });

  it("offers four tasks, each naming the one before", () => {
    const tasks = nextTasks(2026, say);
    expect(tasks).toHaveLength(4);
    expect(tasks[0].title).toContain("2026");
    expect(tasks[1].description).toContain(tasks[0].title);
    expect(tasks[2].description).toContain(tasks[1].title);
    expect(tasks[3].description).toContain(tasks[2].title);
  });
});

describe("importing a governance repository", () => {
  const report = (over: Partial<ImportReport> = {}, project: Partial<ImportReport["project"]> = {}): ImportReport => ({
    stamped: true,
    from: "0.20.0",
    to: "0.25.0",
    behind: true,
    git: true,
    steps: [],
    regenerate: [],
    dirty: false,
    dirtyEntries: [],
    ...over,
    project: { state: "none", name: "shop", alreadyOpen: false, duplicateOf: null, ...project },
  });

  it("offers a confirmation only when something can be done", () => {
    expect(confirmLabel(report({ dirty: true }), say)).toBeNull();
    expect(confirmLabel(report({ dirty: true, behind: false }), say)).toBe("Create shop");
    expect(confirmLabel(report({}, { name: null }), say)).toBeNull();
    expect(projectLine(report({}, { name: null }), say).warn).toBe(true);
    expect(confirmLabel(report({}, { state: "unreadable", reason: "bad" }), say)).toBeNull();
    expect(confirmLabel(report(), say)).toBe("Adapt and Create shop");
    expect(confirmLabel(report({}, { state: "existing" }), say)).toBe("Adapt and Open shop");
    expect(confirmLabel(report({ behind: false }, { state: "existing" }), say)).toBe("Open shop");
  });

  it("says an open project was not opened twice", () => {
    const outcome = (opened: "created" | "opened" | "alreadyOpen") =>
      outcomeLines(
        { adapted: false, opened, project: { id: "p", name: "shop" }, problems: [], repositories: [] },
        say,
      ).map((l) => l.text);
    expect(outcome("alreadyOpen")).toEqual([
      "There was nothing to adapt.",
      "The project shop was already open: nothing was opened again.",
    ]);
  });

  it("takes a folder with trailing separators for the same one", () => {
    expect(sameFolder("/w/shop/", "/w/shop")).toBe(true);
    expect(sameFolder("/w/shop//", "/w/shop/")).toBe(true);
    expect(sameFolder("/w/shop2", "/w/shop")).toBe(false);
  });
});
