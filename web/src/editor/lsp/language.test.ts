import { describe, expect, it } from "vitest";
import type { Diagnostic, ServerInfo } from "./api";
import { Text } from "@codemirror/state";
import { callAt, callStart, completionQuery, snippetText, toCompletions } from "./assist";
import { nextStopIndex } from "./diagnostics";
import { addTab, type UsagesTab } from "./navigation";
import { levelOf, ProblemStore, profileInEffect } from "./problems";
import { offered, serversOf } from "./servers";
import { serverNote } from "./StatusItem";

const diag = (line: number, severity: Diagnostic["severity"], message = "m", code?: string): Diagnostic => ({
  range: { start: { line, character: 0 }, end: { line, character: 1 } },
  severity,
  message,
  ...(code ? { code } : {}),
});

describe("completion", () => {
  it.each([
    ["p.", false, { word: "", trigger: "." }],
    ["std::", false, { word: "", trigger: ":" }],
    ["p.si", false, { word: "si", trigger: null }],
    ["size", false, { word: "size", trigger: null }],
    ["x = ", false, null],
    ["x = ", true, { word: "", trigger: null }],
  ])("before %j (explicit %s) asks %j", (before, explicit, want) => {
    expect(completionQuery(before, explicit)).toEqual(want);
  });

  it("drops duplicates, sorts by sort text and boosts the preselected item", () => {
    const items = toCompletions([
      { label: "b", sortText: "2", kind: 5 },
      { label: " a", sortText: "1", kind: 2, detail: "int  ()" },
      { label: "b", sortText: "2", kind: 5 },
      { label: "c", sortText: "3", preselect: true, insertText: "c(${1:x})$0", insertTextFormat: 2 },
    ]);
    expect(items.map((i) => [i.label, i.type, i.boost, i.apply])).toEqual([
      ["a", "method", 98, "a"],
      ["b", "property", 97, "b"],
      ["c", "text", 99, "c(${1:x})$0"],
    ]);
    expect(items[0].detail).toBe("int ()");
    expect(snippetText("f(${1}, $2)$0")).toBe("f(, )");
  });

  it("finds the open parenthesis of the call at the caret", () => {
    const t = "f(a, g(b), c";
    expect(callStart(t, t.length)).toBe(1);
    expect(callStart("f(a, g(b", 8)).toBe(6);
    expect(callStart("x = 1", 5)).toBeNull();
  });

  it.each([
    // The caret just before the "(" (spaces between too) takes that call, also inside another one.
    ['count := greet|("a", 1)', '("a", 1)'],
    ["print(greet |(1))", "(1))"],
    ['greet(|"a")', '("a")'],
    ["greet(a, |b)", "(a, b)"],
    ["print(greet(a)|, b)", "(greet(a), b)"],
    ["greet| = 1", null],
  ])("places the parameter info of %j at the call from %j", (marked, from) => {
    const head = marked.indexOf("|");
    const doc = Text.of([marked.replace("|", "")]);
    const open = callAt(doc, head);
    expect(open === null ? null : doc.sliceString(open)).toBe(from);
  });
});

describe("problems", () => {
  it("levels items by the profile in effect, hiding disabled sources and codes", () => {
    const profile = profileInEffect({
      profile: "ide:strict",
      default: { "lsp:clangd": { enabled: false } },
      ideProfiles: {
        strict: { name: "Strict", overrides: { "lsp:clangd:unused": { severity: "error" }, lint: { enabled: false } } },
      },
    });
    expect(levelOf(profile, "lsp:clangd", diag(0, "warning", "m", "unused"))).toBe("error");
    expect(levelOf(profile, "lsp:clangd", diag(0, "information"))).toBe("weakWarning");
    expect(levelOf(profile, "lint", diag(0, "error"))).toBeNull();
    expect(levelOf(profileInEffect(null), "builtin:spelling", diag(0, "hint"))).toBe("typo");
    // A named profile that is not there falls back to the default one.
    expect(
      levelOf(profileInEffect({ profile: "ide:gone", default: { x: { enabled: false } } }), "x", diag(0, 1)),
    ).toBeNull();
  });

  it("replaces a source's list, removes it when empty, and leaves hints out of the counts", () => {
    const store = new ProblemStore();
    store.publish("/r", "b.c", "lsp:clangd", [diag(3, "error"), diag(1, "warning"), diag(2, "hint")]);
    store.publish("/r", "a.c", "lsp:clangd", [diag(0, "error")]);
    expect(store.all({}).map((f) => [f.path, f.entries.map((e) => e.level)])).toEqual([
      ["a.c", ["error"]],
      ["b.c", ["warning", "error"]],
    ]);
    expect(store.errorCount({})).toBe(2);
    const version = store.version.get();
    store.publish("/r", "b.c", "lsp:clangd", []);
    expect(store.version.get()).toBe(version + 1);
    expect(store.all({}).map((f) => f.path)).toEqual(["a.c"]);
    expect(store.errorCount({ "lsp:clangd": { enabled: false } })).toBe(0);
  });

  it("remembers every code a source reported, sorted, after its lists are gone", () => {
    const store = new ProblemStore();
    store.publish("/r", "a.py", "ruff", [diag(0, "error", "m", "F401"), diag(1, "warning", "m", "E501")]);
    store.publish("/r", "b.py", "ruff", [diag(0, "error", "m", "E501"), diag(1, "error")]);
    store.publish("/r", "a.py", "ruff", []);
    expect(store.knownCodes()).toEqual({ ruff: ["E501", "F401"] });
  });

  it("keeps an entry's boolean options and drops the rest", () => {
    const profile = profileInEffect({
      default: { "builtin:spelling": { options: { processCode: false, processComments: "no" }, junk: 1 } },
    });
    expect(profile["builtin:spelling"]).toEqual({ options: { processCode: false } });
  });
});

describe("servers of a document", () => {
  const server = (id: number, root: string, status: ServerInfo["status"], languages: string[] = []): ServerInfo => ({
    id,
    name: `s${id}`,
    root,
    languages,
    status,
  });

  it("keeps those under the root and of the language, the worst state first", () => {
    const list = [
      server(1, "/w", "ready"),
      server(2, "/w", "crashed", ["cpp"]),
      server(3, "/w/other", "ready"),
      server(4, "/w", "ready", ["go"]),
      server(5, "/wx", "ready"),
    ];
    expect(serversOf(list, "/w/src/a.cpp", "cpp").map((s) => s.id)).toEqual([2, 1]);
  });

  it("keeps of one server name only the deepest root that holds the file", () => {
    const gopls = (id: number, root: string, status: ServerInfo["status"]): ServerInfo => ({
      ...server(id, root, status),
      name: "gopls",
    });
    const list = [gopls(1, "/w", "busy"), gopls(2, "/w/scratch/", "ready"), server(3, "/w", "ready")];
    const cases: [string, number[]][] = [
      ["/w/scratch/scratch.go", [2, 3]],
      ["/w/main.go", [1, 3]],
      ["/w/scratchpad/a.go", [1, 3]],
    ];
    for (const [path, ids] of cases)
      expect(
        serversOf(list, path, "go").map((s) => s.id),
        path,
      ).toEqual(ids);
  });

  it("offers a capability only through a serving server that said so, or has not said", () => {
    const hover = (status: ServerInfo["status"], offers?: string[]): ServerInfo[] => [
      { ...server(1, "/w", status), ...(offers ? { offers } : {}) },
    ];
    const cases: [ServerInfo[], boolean][] = [
      [hover("ready", ["hoverProvider"]), true],
      [hover("busy", ["hoverProvider", "referencesProvider"]), true],
      [hover("ready", ["referencesProvider"]), false],
      [hover("ready", []), false],
      [hover("ready"), true],
      [hover("crashed", ["hoverProvider"]), false],
      [[...hover("ready", []), { ...server(2, "/w", "ready"), offers: ["hoverProvider"] }], true],
      [[], false],
    ];
    for (const [servers, expected] of cases) expect(offered(servers, "hoverProvider")).toBe(expected);
  });

  it("tells why a server was stopped as misbehaving in the catalog's words, else shows its message", () => {
    const stopped: ServerInfo = {
      ...server(1, "/w", "crashed"),
      message: "s1 was stopped as misbehaving: it reported diagnostics for more than 50000 documents",
      reason: "diagnosticDocuments",
    };
    expect(serverNote(stopped)).toEqual({
      text: "Stopped as misbehaving: it reported problems in more files than one server may. Its problems are no longer shown; restart it to try again.",
      restarting: false,
    });
    expect(serverNote({ ...stopped, reason: "unreadBytes" })?.text).toMatch(/^Stopped as misbehaving: it left more/);
    const crashed = { ...server(2, "/w", "crashed"), message: "s2 exited: exit code: 3\nRestarting\u2026" };
    expect(serverNote(crashed)).toEqual({ text: "s2 exited: exit code: 3\nRestarting…", restarting: true });
  });
});

describe("usage tabs", () => {
  const tab = (id: number, pinned = false): UsagesTab => ({
    id,
    name: "x",
    threadId: "t",
    entries: [],
    loading: false,
    pinned,
    incomplete: null,
  });

  it("drops the oldest unpinned tab beyond eight, and the oldest pinned one when all are pinned", () => {
    const eight = [tab(1, true), ...[2, 3, 4, 5, 6, 7, 8].map((i) => tab(i))];
    expect(addTab(eight, tab(9)).map((t) => t.id)).toEqual([1, 3, 4, 5, 6, 7, 8, 9]);
    const pinned = [1, 2, 3, 4, 5, 6, 7, 8].map((i) => tab(i, true));
    expect(addTab(pinned, tab(9, true)).map((t) => t.id)).toEqual([2, 3, 4, 5, 6, 7, 8, 9]);
  });
});

describe("next and previous problem", () => {
  // Errors (class 0) at 10 and 30, warnings (class 1) at 5 and 20, in stop order.
  const stops = [
    { cls: 0, at: 10 },
    { cls: 0, at: 30 },
    { cls: 1, at: 5 },
    { cls: 1, at: 20 },
  ];
  it.each([
    // caret, step, the stop's index
    [0, 1, 0],
    [10, 1, 1],
    [30, 1, 2],
    [20, 1, 0],
    [12, 1, 1],
    [31, 1, 2],
    [5, 1, 3],
    [10, -1, 3],
    [5, -1, 1],
    [20, -1, 2],
    [12, -1, 0],
    [0, -1, 3],
  ] as const)("from %i, a step of %i goes to stop %i", (head, step, want) => {
    expect(nextStopIndex(stops, head, step)).toBe(want);
  });
});
