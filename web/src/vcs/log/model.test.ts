import { describe, expect, it } from "vitest";
import { choiceAnswer, dateAnswer, dateLabel } from "./dialogs";
import {
  authorsFor,
  branchesFor,
  commitKey,
  DEFAULT_OPTIONS,
  emptyFilters,
  keepPatchFiles,
  keyOf,
  mergePages,
  pageQuery,
  parentKeys,
  parseDay,
  readOptions,
  refLabels,
  restoredBranchFilter,
  type LogCommit,
} from "./model";
import { repoOfPath } from "./logStore";
import { isSubsequence as subsequence } from "../../floor/subsequence";

function commit(repo: string, id: string, timeMs: number, parents: string[] = []): LogCommit {
  return {
    id,
    shortId: id.slice(0, 7),
    parents,
    summary: id,
    message: id,
    author: "A",
    email: "a@x",
    timeMs,
    commitTimeMs: timeMs,
    refs: [],
    repo,
    user: null,
    remoteNames: [],
  };
}

describe("commit keys", () => {
  it("prefixes the repository and a NUL so one hash in two repositories stays two rows", () => {
    const a = commit("/w/app", "abc", 1);
    const b = commit("/w/lib", "abc", 1);
    expect(keyOf(a)).toBe("/w/app\u0000abc");
    expect(keyOf(a)).not.toBe(keyOf(b));
    expect(commitKey(null, "abc")).toBe("abc");
    expect(parentKeys({ repo: "/w/lib", parents: ["p1", "p2"] })).toEqual(["/w/lib\u0000p1", "/w/lib\u0000p2"]);
  });
});

describe("paging over several repositories", () => {
  const app = Array.from({ length: 300 }, (_, i) => commit("/w/app", `a${i}`, 100_000 - i * 10));
  const lib = Array.from({ length: 10 }, (_, i) => commit("/w/lib", `l${i}`, 100_000 - 5 - i * 100));

  it("takes the 300 newest over both repositories and counts what it took of each", () => {
    const { merged, taken } = mergePages(
      [
        { repo: "/w/app", commits: app },
        { repo: "/w/lib", commits: lib },
      ],
      300,
    );
    expect(merged).toHaveLength(300);
    const times = merged.map((c) => c.commitTimeMs!);
    expect(times).toEqual([...times].sort((x, y) => y - x));
    const all = [...app, ...lib].map((c) => c.commitTimeMs!).sort((x, y) => y - x);
    expect(times).toEqual(all.slice(0, 300));
    expect(taken).toEqual({ "/w/app": 290, "/w/lib": 10 });
  });

  it("continues on the next page from what each repository gave, without gaps or repeats", () => {
    const appAll = Array.from({ length: 400 }, (_, i) => commit("/w/app", `a${i}`, 100_000 - i * 10));
    const first = mergePages(
      [
        { repo: "/w/app", commits: appAll.slice(0, 300) },
        { repo: "/w/lib", commits: lib },
      ],
      300,
    );
    // The second page asks each repository to skip what it gave.
    const second = mergePages(
      [
        { repo: "/w/app", commits: appAll.slice(first.taken["/w/app"], first.taken["/w/app"] + 300) },
        { repo: "/w/lib", commits: lib.slice(first.taken["/w/lib"]) },
      ],
      300,
    );
    const ids = [...first.merged, ...second.merged].map(keyOf);
    expect(new Set(ids).size).toBe(410);
    expect(second.merged).toHaveLength(110);
    expect(second.taken).toEqual({ "/w/app": 110, "/w/lib": 0 });
  });

  it("keeps each repository's own order when its times are not in order (topological)", () => {
    const topo = [commit("/w/app", "t1", 10), commit("/w/app", "t2", 50), commit("/w/app", "t3", 5)];
    const other = [commit("/w/lib", "o1", 40)];
    const { merged } = mergePages(
      [
        { repo: "/w/app", commits: topo },
        { repo: "/w/lib", commits: other },
      ],
      10,
    );
    expect(merged.map((c) => c.id)).toEqual(["o1", "t1", "t2", "t3"]);
  });

  it("uses the author time when the committer time is absent", () => {
    const a = { ...commit("/r1", "x", 30), commitTimeMs: undefined };
    const b = commit("/r2", "y", 20);
    expect(
      mergePages(
        [
          { repo: "/r2", commits: [b] },
          { repo: "/r1", commits: [a] },
        ],
        5,
      ).merged.map((c) => c.id),
    ).toEqual(["x", "y"]);
  });
});

describe("per-repository filters", () => {
  it("asks a repository only for its own branches and for revisions that are no branch anywhere", () => {
    const any = new Set(["main", "feature", "lib-only"]);
    expect(branchesFor(["feature"], ["main", "feature"], any)).toEqual(["feature"]);
    // A branch of the other repository only: this one contributes nothing.
    expect(branchesFor(["lib-only"], ["main"], any)).toBeNull();
    expect(branchesFor(["HEAD", "lib-only"], ["main"], any)).toEqual(["HEAD"]);
    expect(branchesFor(["v1.0", "lib-only"], ["main"], any)).toEqual(["v1.0"]);
    expect(branchesFor([], ["main"], any)).toEqual([]);
  });

  it("turns 'me' into the repository's user, and leaves out a repository without one", () => {
    expect(authorsFor(["me", "Bob"], "me@x")).toEqual(["me@x", "Bob"]);
    expect(authorsFor(["me"], null)).toBeNull();
    expect(authorsFor([], null)).toEqual([]);
  });

  it("restores the saved branch filter of the repository", () => {
    const cases: [string | null, string[], string[]][] = [
      [null, ["main"], ["HEAD"]],
      ["[]", ["main"], []],
      ['["main","gone"]', ["main"], ["main"]],
      ['["gone"]', ["main"], ["HEAD"]],
      ['["HEAD"]', [], ["HEAD"]],
      ["not json", ["main"], ["HEAD"]],
      ['{"a":1}', ["main"], ["HEAD"]],
    ];
    for (const [saved, names, want] of cases) expect(restoredBranchFilter(saved, names)).toEqual(want);
  });

  it("builds the page query from the filters and options", () => {
    const f = {
      ...emptyFilters(),
      text: "  fix  ",
      regex: true,
      path: "/w/app/src",
      date: { after: 5, before: 9, label: "x" },
    };
    expect(pageQuery(f, { sort: "topo", firstParent: true, noMerges: false }, ["HEAD"], [], 300, 300)).toEqual({
      branch: null,
      branches: ["HEAD"],
      authors: [],
      path: "/w/app/src",
      author: null,
      text: "fix",
      textRegex: true,
      textMatchCase: false,
      range: null,
      skip: 300,
      limit: 300,
      order: "topo",
      firstParent: true,
      noMerges: false,
      sinceMs: 5,
      untilMs: 9,
    });
    expect(pageQuery(emptyFilters(), DEFAULT_OPTIONS, [], [], 0, 300).text).toBeNull();
  });

  it("finds the repository of a path by the longest root", () => {
    expect(repoOfPath("/w/app/lib/x.c", ["/w/app", "/w/app/lib"])).toBe("/w/app/lib");
    expect(repoOfPath("/w/application/x", ["/w/app"])).toBeNull();
  });
});

describe("view options", () => {
  it("reads them tolerantly", () => {
    expect(readOptions(null)).toEqual(DEFAULT_OPTIONS);
    expect(readOptions("{oops")).toEqual(DEFAULT_OPTIONS);
    const read = readOptions(JSON.stringify({ sort: "topo", showHash: true, longEdges: "yes", unknown: 1 }));
    expect(read).toEqual({ ...DEFAULT_OPTIONS, sort: "topo", showHash: true });
    expect(readOptions(JSON.stringify({ sort: "random" })).sort).toBe("date");
  });
});

describe("references and texts", () => {
  it("folds remote branches of the same name into the local label when compact", () => {
    const refs = ["HEAD", "main", "origin/main", "upstream/main", "origin/other", "tag: v1", "tag: v2"];
    const remotes = ["origin/main", "upstream/main", "origin/other"];
    expect(refLabels(refs, remotes, true, false).map((l) => [l.kind, l.text])).toEqual([
      ["local", "origin, upstream & main"],
      ["remote", "origin/other"],
      ["tags", ""],
    ]);
    expect(refLabels(refs, remotes, false, true).map((l) => l.text)).toEqual([
      "HEAD",
      "main",
      "origin/main",
      "upstream/main",
      "origin/other",
      "v1",
      "v2",
    ]);
    expect(refLabels(["HEAD"], [], true, false).map((l) => l.text)).toEqual(["HEAD"]);
  });

  it("matches branch searches as a case-insensitive subsequence", () => {
    expect(subsequence("fb", "feature/Bar")).toBe(true);
    expect(subsequence("bf", "feature/bar")).toBe(false);
    expect(subsequence("", "x")).toBe(true);
  });

  it("answers the multi-choice dialog in option order, then the free values", () => {
    expect(choiceAnswer(["HEAD", "main", "dev"], new Set(["dev", "HEAD"]), " abc1234 , ,main, v2 ")).toEqual([
      "HEAD",
      "dev",
      "abc1234",
      "main",
      "v2",
    ]);
  });

  it("answers the date dialog with local day bounds and refuses empty or reversed ranges", () => {
    const from = parseDay("2024-03-01")!;
    const a = dateAnswer("2024-03-01", "2024-03-05");
    expect(a).toEqual({ after: from, before: parseDay("2024-03-06") });
    expect(dateAnswer("", "")).toEqual({ error: "Choose a start or end date" });
    expect(dateAnswer("2024-03-05", "2024-03-01")).toEqual({ error: "The start date is after the end date" });
    expect(dateAnswer("2024-02-30", "")).toEqual({ error: "Choose a start or end date" });
    expect(dateLabel(from, parseDay("2024-03-06"))).toBe("2024-03-01 – 2024-03-05");
    expect(dateLabel(from, null)).toBe("After 2024-03-01");
    expect(dateLabel(null, parseDay("2024-03-06"))).toBe("Until 2024-03-05");
  });
});

describe("patch sections", () => {
  const section = (a: string, b: string, extra = "") =>
    `diff --git a/${a} b/${b}\n${extra}--- a/${a}\n+++ b/${b}\n@@ -1 +1 @@\n-old\n+new\n`;
  const renamed =
    "diff --git a/old.txt b/new.txt\nsimilarity index 90%\nrename from old.txt\nrename to new.txt\n--- a/old.txt\n+++ b/new.txt\n@@ -1 +1 @@\n-x\n+y\n";
  const quoted =
    'diff --git "a/d\\303\\251j\\303\\240.txt" "b/d\\303\\251j\\303\\240.txt"\n--- "a/d\\303\\251j\\303\\240.txt"\n+++ "b/d\\303\\251j\\303\\240.txt"\n@@ -1 +1 @@\n-a\n+b\n';
  const added =
    "diff --git a/fresh.txt b/fresh.txt\nnew file mode 100644\n--- /dev/null\n+++ b/fresh.txt\n@@ -0,0 +1 @@\n+hi\n";
  const modeOnly = "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n";
  const patch = section("src/a.txt", "src/a.txt") + renamed + quoted + added + modeOnly;

  it("keeps the sections of the chosen files only", () => {
    expect(keepPatchFiles(patch, ["src/a.txt"])).toBe(section("src/a.txt", "src/a.txt"));
    expect(keepPatchFiles(patch, ["fresh.txt", "run.sh"])).toBe(added + modeOnly);
    expect(keepPatchFiles(patch, ["nothing"])).toBe("");
  });

  it("counts a rename by both names and reads git's quoted names", () => {
    expect(keepPatchFiles(patch, ["old.txt"])).toBe(renamed);
    expect(keepPatchFiles(patch, ["new.txt"])).toBe(renamed);
    expect(keepPatchFiles(patch, ["déjà.txt"])).toBe(quoted);
  });
});

describe("panes and branches", () => {
  it("moves a pane border within both panes' minimums", async () => {
    const { moveBorder } = await import("./LogView");
    const cases: [number[], number[], number, number, number[]][] = [
      [[18, 54, 28], [8, 25, 12], 0, 2, [20, 52, 28]],
      [[18, 54, 28], [8, 25, 12], 0, -20, [8, 64, 28]],
      [[18, 54, 28], [8, 25, 12], 1, 40, [18, 70, 12]],
      [[18, 54, 28], [8, 25, 12], 1, -40, [18, 25, 57]],
      [[66, 34], [25, 12], 0, 30, [88, 12]],
    ];
    for (const [sizes, mins, i, delta, want] of cases) expect(moveBorder(sizes, mins, i, delta)).toEqual(want);
  });

  it("lists tags newest-looking first, numbers compared as numbers", async () => {
    const { sortTags } = await import("./BranchesPane");
    expect(sortTags(["v1.2", "v1.10", "alpha", "v1.9", "v2.0"])).toEqual(["v2.0", "v1.10", "v1.9", "v1.2", "alpha"]);
  });
});
