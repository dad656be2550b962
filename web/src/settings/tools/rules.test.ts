import { describe, expect, it } from "vitest";
import type { ToolInfo } from "../../tools/api";
import {
  copied,
  envText,
  installEvent,
  installStarted,
  joinCommandLine,
  moved,
  newRecordId,
  nextName,
  parseEnv,
  progressText,
  removed,
  splitCommandLine,
  sshPort,
  sshTitle,
  toggledSaveAction,
  toolMatches,
} from "./rules";

const TEXTS = {
  progress: (r: string, t: string) => `${r} of ${t}`,
  progressUnknown: (r: string) => `${r}`,
  working: (tool: string) => `installing ${tool}`,
};
const FAILURES = { network: (t: string) => `no network for ${t}`, failed: (t: string, m: string) => `${t}: ${m}` };

describe("environment text", () => {
  it("keeps valid names with their trimmed values and drops the rest", () => {
    expect(parseEnv("PATH=/x; 1BAD=y; EMPTY=")).toEqual({ PATH: "/x", EMPTY: "" });
    expect(parseEnv("A=1\nB = two=2 \r\nnovalue; =x")).toEqual({ A: "1", B: "two=2" });
    expect(envText({ PATH: "/x", EMPTY: "" })).toBe("PATH=/x; EMPTY=");
  });
});

describe("command lines", () => {
  it.each([
    ['-G "Unix Makefiles" -DX=1', ["-G", "Unix Makefiles", "-DX=1"]],
    ["a\\ b 'c d' \"\"", ["a b", "c d", ""]],
    ["  ", []],
  ])("%s splits and joins back to the same arguments", (line, args) => {
    expect(splitCommandLine(line)).toEqual(args);
    expect(splitCommandLine(joinCommandLine(args))).toEqual(args);
  });
  it("quotes arguments holding spaces, quotes, backslashes, $ or backquotes", () => {
    expect(joinCommandLine(["plain", "two words", "$HOME", 'say "hi"'])).toBe(
      'plain "two words" "\\$HOME" "say \\"hi\\""',
    );
  });
});

describe("record lists", () => {
  it("ids carry the prefix, the time in base 36 and a counter", () => {
    const a = newRecordId("target", () => 36 ** 3);
    const b = newRecordId("target", () => 36 ** 3);
    expect(a).toMatch(/^target-1000-\d+$/);
    expect(a).not.toBe(b);
  });
  it("names, copies, moves and removes", () => {
    expect(nextName([{ name: "Target 1" }, { name: "Target 3" }], "Target")).toBe("Target 2");
    const copy = copied({ id: "t-1", name: "Box", nested: { a: [1] } }, "t-2", (n) => `${n} (copy)`);
    expect(copy).toEqual({ id: "t-2", name: "Box (copy)", nested: { a: [1] } });
    expect(moved(["a", "b", "c"], 1, -1)).toEqual(["b", "a", "c"]);
    expect(moved(["a", "b"], 0, -1)).toEqual(["a", "b"]);
    expect(removed(["a", "b", "c"], 2)).toEqual({ list: ["a", "b"], selected: 1 });
    expect(removed(["a"], 0)).toEqual({ list: [], selected: -1 });
  });
});

describe("ssh", () => {
  it.each([
    ["22a", undefined],
    ["2222", 2222],
    ["0", undefined],
    ["65536", undefined],
    [" 22 ", 22],
  ])("port %s", (typed, port) => expect(sshPort(typed)).toBe(port));
  it("titles a configuration by its name, else user@host:port", () => {
    expect(sshTitle({ name: "", user: "me", host: "box", port: 2222 })).toBe("me@box:2222");
    expect(sshTitle({ host: "box" })).toBe("box");
    expect(sshTitle({ name: "Prod", host: "box" })).toBe("Prod");
  });
});

describe("actions on save", () => {
  it("inserts before a later kind, keeps other entries and drops non-texts", () => {
    expect(toggledSaveAction(["source.fixAll"], "source.organizeImports", true)).toEqual([
      "source.organizeImports",
      "source.fixAll",
    ]);
    expect(toggledSaveAction(["x.mine", 3, "source.organizeImports"], "source.fixAll", true)).toEqual([
      "x.mine",
      "source.organizeImports",
      "source.fixAll",
    ]);
    expect(toggledSaveAction(["a", "source.fixAll"], "source.fixAll", false)).toEqual(["a"]);
  });
});

const tool = (over: Partial<ToolInfo>): ToolInfo => ({
  name: "vtsls",
  kind: "server",
  binary: "vtsls",
  origin: "npm",
  command: "vtsls --stdio",
  managerNetwork: true,
  state: "notInstalled",
  managed: false,
  languages: ["typescript", "javascript"],
  canInstall: true,
  ...over,
});

describe("the tools list", () => {
  it("finds a tool by its languages and filters by state", () => {
    expect(toolMatches(tool({}), "TypeScript", "all")).toBe(true);
    expect(toolMatches(tool({}), "rust", "all")).toBe(false);
    expect(toolMatches(tool({}), "", "installed")).toBe(false);
    expect(toolMatches(tool({ state: "installed" }), "vts", "installed")).toBe(true);
  });
  it("shows the download in megabytes with one decimal", () => {
    let s = installStarted("clangd");
    expect(progressText(s, TEXTS)).toBe("installing clangd");
    s = installEvent(s, { event: "progress", received: 3_145_728, total: 10_485_760 }, FAILURES);
    expect(progressText(s, TEXTS)).toBe("3.0 of 10.0");
    s = installEvent(s, { event: "progress", received: 1_572_864 }, FAILURES);
    expect(progressText(s, TEXTS)).toBe("1.5");
    s = installEvent(s, { event: "step", stage: "extract", detail: "unpacking" }, FAILURES);
    expect(progressText(s, TEXTS)).toBe("unpacking");
  });
  it("prepares the failure text", () => {
    const s = installStarted("clangd");
    expect(
      installEvent(s, { event: "failed", tool: "clangd", message: "", networkUnavailable: true }, FAILURES).error,
    ).toBe("no network for clangd");
    expect(
      installEvent(s, { event: "failed", tool: "clangd", message: "bad", networkUnavailable: false }, FAILURES).error,
    ).toBe("clangd: bad");
  });
});
