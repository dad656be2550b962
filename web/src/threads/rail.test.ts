import { describe, expect, it } from "vitest";
import {
  agentMark,
  developmentGone,
  filterTree,
  nextNews,
  railTree,
  stateKey,
  treeThreads,
  type MarkFlags,
  type ThreadRecord,
} from "./rail";

const t = (id: string, name: string, createdAt = ""): ThreadRecord => ({ id, name, createdAt });
const none: MarkFlags = { deleting: {}, stopped: {}, error: {}, waiting: {}, working: {} };

describe("railTree", () => {
  it("orders developments by name, then loose threads by name and createdAt, then orphans", () => {
    const threads = [t("a", "zeta"), t("b", "same", "2"), t("c", "same", "1"), t("d", "dev one"), t("e", "orphan")];
    const projects = [
      { id: "p", name: "P", threadIds: ["a", "b", "c", "d"], developments: [{ id: "x", name: "X", threads: ["d"] }] },
    ];
    const groups = railTree(projects, threads);
    expect(treeThreads(groups).map((r) => r.id)).toEqual(["d", "c", "b", "a", "e"]);
    expect(groups[1].project).toBeNull();
  });

  it("places a development's role threads given as the records the project list carries", () => {
    const projects = [
      {
        id: "p",
        name: "P",
        threadIds: ["a", "b"],
        developments: [{ id: "x", name: "X", threads: [{ id: "b", role: "writer" }] }],
      },
    ];
    const groups = railTree(projects, [t("a", "a"), t("b", "b")]);
    expect(groups[0].developments[0].threads.map((r) => r.id)).toEqual(["b"]);
    expect(groups[0].threads.map((r) => r.id)).toEqual(["a"]);
  });

  it("drops developments and projects that a filter leaves empty", () => {
    const groups = railTree(
      [{ id: "p", name: "P", threadIds: ["a"], developments: [{ id: "x", name: "X", threads: ["a"] }] }],
      [t("a", "a"), t("b", "b")],
    );
    expect(filterTree(groups, (r) => r.id === "b").map((g) => g.project)).toEqual([null]);
  });
});

describe("developmentGone", () => {
  it("marks a loose thread of a project that names a development the project no longer lists", () => {
    const threads = [
      { ...t("d", "in x"), developmentId: "x" },
      { ...t("g", "gone"), developmentId: "y" },
      t("l", "loose"),
      { ...t("o", "orphan"), developmentId: "z" },
    ];
    const projects = [
      { id: "p", name: "P", threadIds: ["d", "g", "l"], developments: [{ id: "x", name: "X", threads: ["d"] }] },
    ];
    const groups = railTree(projects, threads);
    const marked = groups.flatMap((g) =>
      [...g.developments.flatMap((d) => d.threads), ...g.threads].filter((r) => developmentGone(g, r)).map((r) => r.id),
    );
    expect(marked).toEqual(["g"]);
  });
});

describe("agentMark", () => {
  it("a stopped thread has no agent mark, whatever else it has", () => {
    expect(agentMark("a", { ...none, stopped: { a: true }, waiting: { a: true } })).toBe("stopped");
    expect(agentMark("a", { ...none, error: { a: true }, waiting: { a: true } })).toBe("error");
    expect(agentMark("a", { ...none, working: { a: true }, waiting: { a: true } })).toBe("waiting");
    expect(agentMark("a", { ...none, deleting: { a: true }, stopped: { a: true } })).toBe("deleting");
  });
});

describe("nextNews", () => {
  it("a change on the thread being looked at is no news; one elsewhere stays news while it lasts", () => {
    let news = nextNews({}, { a: "working", b: "working" }, {}, "a");
    expect(news).toEqual({ b: "working" });
    news = nextNews({ a: "working", b: "working" }, { a: "working", b: "working" }, news, "b");
    expect(news).toEqual({});
    news = nextNews({ a: "working", b: "working" }, { a: "waiting", b: "working" }, news, "b");
    expect(news).toEqual({ a: "waiting" });
  });
});

describe("stateKey", () => {
  it("absent reads as not started; an unknown state is shown raw", () => {
    expect(stateKey(undefined)).toEqual({ key: "thread.state.notStarted" });
    expect(stateKey("paused")).toEqual({ raw: "paused" });
  });
});
