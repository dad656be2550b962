import { describe, expect, it } from "vitest";
import { mergeFlagDisabled } from "./BranchDialogs";
import { widgetText } from "./BranchWidget";

const info = (extra = {}) => ({
  head: "main",
  headCommit: "0123456789abcdef",
  upstream: null,
  ahead: 0,
  behind: 0,
  operation: null,
  ...extra,
});

function state(extra: Record<string, unknown> = {}) {
  return {
    available: true,
    repo: "/w/app",
    root: "/w/app",
    roots: ["/w/app"],
    heads: { "/w/app": { head: "main", headCommit: "0123456789abcdef" } },
    branch: info(),
    ...extra,
  } as Parameters<typeof widgetText>[0];
}

describe("branch widget", () => {
  it("shows the head, the first 8 characters of a detached commit, or no commits", () => {
    expect(widgetText(state())?.label).toBe("main");
    expect(widgetText(state({ branch: info({ head: null }) }))?.label).toBe("01234567");
    expect(widgetText(state({ branch: info({ head: null, headCommit: null }), heads: {} }))?.label).toBe("No commits");
    expect(widgetText(state({ available: false }))).toBeNull();
  });

  it("tells the upstream, the operation and the counts in its tooltip", () => {
    const both = widgetText(
      state({ branch: info({ upstream: "origin/main", ahead: 2, behind: 3, operation: "rebase" }) }),
    )!;
    expect(both.tooltip).toEqual([
      "Git branch: main (rebase)",
      "Tracking origin/main",
      "3 incoming, 2 outgoing commits",
    ]);
    expect(widgetText(state({ branch: info({ behind: 1 }) }))!.tooltip).toEqual([
      "Git branch: main",
      "1 incoming commits",
    ]);
    expect(widgetText(state({ branch: info({ ahead: 4 }) }))!.tooltip).toEqual([
      "Git branch: main",
      "4 outgoing commits",
    ]);
  });

  it("names the repository when several are on different heads, and says when all share one", () => {
    const roots = ["/w/app", "/w/lib"];
    const apart = widgetText(
      state({
        roots,
        heads: { "/w/app": { head: "main", headCommit: "a" }, "/w/lib": { head: "dev", headCommit: "b" } },
      }),
    )!;
    expect(apart.repo).toBe("app");
    expect(apart.tooltip[0]).toBe("Repository: app");
    const together = widgetText(
      state({
        roots,
        heads: { "/w/app": { head: "main", headCommit: "a" }, "/w/lib": { head: "main", headCommit: "b" } },
      }),
    )!;
    expect(together.repo).toBeNull();
    expect(together.tooltip).toContain("In all 2 repositories");
  });
});

describe("merge options", () => {
  const none = { noFf: false, ffOnly: false, squash: false, noCommit: false };
  it.each([
    ["noFf", ["ffOnly", "squash"]],
    ["ffOnly", ["noFf", "squash", "noCommit"]],
    ["squash", ["noFf", "ffOnly"]],
    ["noCommit", ["ffOnly"]],
  ] as const)("%s rules out %j", (chosen, excluded) => {
    const flags = { ...none, [chosen]: true };
    const disabled = (["noFf", "ffOnly", "squash", "noCommit"] as const).filter((f) => mergeFlagDisabled(flags, f));
    expect(disabled).toEqual(excluded);
  });
});
