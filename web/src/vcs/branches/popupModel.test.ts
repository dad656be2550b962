import { describe, expect, it } from "vitest";
import type { BranchRecord } from "../api";
import { buildRows, type BuildInput, type PopupRow, type RepoRefs } from "./popupModel";
import { DEFAULT_POPUP_OPTIONS } from "./prefs";

const br = (name: string, extra: Partial<BranchRecord> = {}): BranchRecord => ({
  name,
  remote: name.startsWith("origin/"),
  current: false,
  upstream: null,
  ahead: 0,
  behind: 0,
  commit: "c0ffee",
  ...extra,
});

const repo = (path: string, head: string | null, branches: BranchRecord[], tags: string[] = []): RepoRefs => ({
  repo: path,
  name: path.split("/").pop()!,
  branches,
  tags,
  head,
});

function rows(input: Partial<BuildInput> & Pick<BuildInput, "repos">): string[] {
  const all = buildRows({
    current: input.repos[0].repo,
    query: "",
    options: DEFAULT_POPUP_OPTIONS,
    favorites: null,
    recents: [],
    toggled: new Set(),
    ...input,
  });
  return all.map((r: PopupRow) =>
    r.kind === "section"
      ? `# ${r.label.key}${r.expanded ? "" : " (folded)"}`
      : r.kind === "folder"
        ? `${"  ".repeat(r.level)}${r.label}/`
        : `${"  ".repeat(r.level)}${r.label}`,
  );
}

describe("branches popup rows", () => {
  const app = repo(
    "/w/app",
    "topic",
    [br("topic", { current: true }), br("zeta"), br("main"), br("feature/a"), br("feature/b"), br("origin/main")],
    ["v1"],
  );

  it("puts the current branch and favourites first and folds the rest at '/'", () => {
    expect(rows({ repos: [app] })).toEqual([
      "# vcs.branches.localIn",
      "  topic",
      "  main",
      "  feature/",
      "  zeta",
      "# vcs.branches.remoteIn (folded)",
      "# vcs.branches.tagsIn (folded)",
    ]);
  });

  it("shows recent branches expanded and the local ones folded, only without a search", () => {
    expect(rows({ repos: [app], recents: ["zeta", "topic", "gone"] }).slice(0, 3)).toEqual([
      "# vcs.branches.recentIn",
      "  zeta",
      "# vcs.branches.localIn (folded)",
    ]);
    expect(rows({ repos: [app], recents: ["zeta"], query: "zet" })).toEqual(["# vcs.branches.localIn", "  zeta"]);
  });

  it("a search keeps only matching names, unfolded, and drops empty sections", () => {
    expect(rows({ repos: [app], query: "fb" })).toEqual(["# vcs.branches.localIn", "  feature/", "    b"]);
    expect(rows({ repos: [app], query: "v1" })).toEqual(["# vcs.branches.tagsIn", "  v1"]);
  });

  it("without Group by Prefix lists full names; without Show Tags has no tags", () => {
    const options = { groupByPrefix: false, showRecent: true, showTags: false };
    expect(rows({ repos: [app], options, toggled: new Set(["local:/w/app"]) })).toEqual([
      "# vcs.branches.localIn (folded)",
      "# vcs.branches.remoteIn (folded)",
    ]);
    expect(rows({ repos: [app], options })).toContain("  feature/a");
  });

  it("several repositories on one head show the common branches, the others only with a search", () => {
    const lib = repo("/w/lib", "topic", [br("topic", { current: true }), br("main"), br("only-lib")]);
    expect(rows({ repos: [app, lib] })).toEqual([
      "# vcs.branches.commonLocal",
      "  topic",
      "  main",
      "# vcs.branches.commonRemote (folded)",
    ]);
    expect(rows({ repos: [app, lib], query: "only" })).toEqual(["# vcs.branches.localIn", "  only-lib"]);
  });

  it("several repositories on different heads show the current one", () => {
    const lib = repo("/w/lib", "main", [br("main", { current: true }), br("only-lib")]);
    expect(rows({ repos: [app, lib], current: "/w/lib" })[1]).toBe("  main");
  });
});

describe("branches popup search over several repositories", () => {
  it("lists every branch of a repository whose name the search matches", () => {
    const app = repo("/w/app", "main", [br("main", { current: true }), br("topic")]);
    const lib = repo("/w/lib", "dev", [br("dev", { current: true }), br("other")]);
    expect(rows({ repos: [app, lib], current: "/w/app", query: "lib" })).toEqual([
      "# vcs.branches.localIn",
      "  dev",
      "  other",
    ]);
    expect(rows({ repos: [app, lib], current: "/w/app", query: "top" })).toEqual(["# vcs.branches.localIn", "  topic"]);
  });
});
