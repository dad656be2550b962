import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { AgentProfile } from "./api";
import { commandLine, formOf, formProblems, newForm, recordOf } from "./form";
import { canonicalJson, mcpSummary, shownVia } from "./mcpPanel";

describe("the profile form", () => {
  test("a new profile with an identifier and an executable saves with its id as name and the default channels", () => {
    const record = recordOf({ ...newForm(), id: "mine", command: " agent " }, null);
    expect(record).toEqual({
      id: "mine",
      name: "mine",
      command: "agent",
      args: [],
      resume: { kind: "none" },
      waitingFile: ".agent/waiting",
      workingFile: ".agent/working",
      errorFile: ".agent/error",
    });
  });

  test("saving keeps what the form does not show", () => {
    const stored = {
      id: "c",
      name: "C",
      command: "c",
      args: ["--x"],
      resume: { kind: "cwd" },
      sessionSettings: [{ id: "model", name: "Model", command: "/model {value}", values: [] }],
      mcp: { args: ["mcp"], passesThread: true },
      waitingSetup: { kind: "hooks" },
    } as unknown as AgentProfile;
    const record = recordOf({ ...formOf(stored), name: "Renamed" }, stored) as unknown as Record<string, unknown>;
    expect(record.name).toBe("Renamed");
    expect(record.sessionSettings).toEqual(stored.sessionSettings);
    expect(record.mcp).toEqual(stored.mcp);
    expect(record.waitingSetup).toEqual({ kind: "hooks" });
  });

  test("a copy saved under a new identifier keeps the whole record of the original", () => {
    const original = {
      id: "d",
      name: "D",
      command: "d",
      args: [],
      resume: { kind: "none" },
      mcp: { args: ["--mcp", "{config}"], env: { A: "1" }, file: "{}", passesThread: false },
      mcpGlobal: { file: "~/.d.json" },
      startupScreen: { pointer: ">", ready: { prompt: "$", frame: "-" }, quietMs: 0 },
      sessionSettings: [{ id: "model", name: "Model", command: "/model {value}", values: [] }],
      waitingSetup: { kind: "hooks" },
      waitingFile: ".w",
      workingFile: ".k",
      errorFile: ".e",
    } as unknown as AgentProfile;
    const copy = recordOf({ ...formOf(original), id: "d2", name: "" }, { ...original, id: "" });
    expect(copy).toEqual({ ...original, id: "d2", name: "d2" });
  });

  test.each([
    ["arg instructions without arguments", { briefingKind: "arg" as const }, 1],
    ["none clears it", { briefingKind: "none" as const }, 0],
    ["env without a name", { briefingKind: "env" as const }, 1],
    ["one-shot without {prompt}", { oneShotArgs: ["-p"] }, 1],
    ["an empty working file", { workingFile: " " }, 1],
  ])("%s", (_n, change, count) => {
    expect(formProblems({ ...newForm(), id: "a", command: "b", ...change }, true)).toHaveLength(count);
  });

  test("the command line quotes what holds spaces", () => {
    expect(commandLine("agent", ["--x", "a b", ""])).toBe('agent --x "a b" ""');
  });
});

describe("the MCP integration panel", () => {
  const ok = { result: "verified" as const };
  const un = { result: "unverified" as const };
  test.each([
    ["no test", undefined, "notTested"],
    [
      "a failed check",
      { at: "", registry: { result: "failed" as const }, executable: ok, response: ok, identity: un },
      "incomplete",
    ],
    ["identity unverified", { at: "", registry: ok, executable: ok, response: ok, identity: un }, "threadUnverified"],
    ["another unverified", { at: "", registry: un, executable: ok, response: ok, identity: ok }, "incomplete"],
    ["all verified", { at: "", registry: ok, executable: ok, response: ok, identity: ok }, "verified"],
  ])("%s", (_n, t, out) => expect(mcpSummary(t)).toBe(out));

  test("vías compare by sorted keys and show no env values", () => {
    expect(canonicalJson({ b: 1, a: { d: 2, c: 3 } })).toBe(canonicalJson({ a: { c: 3, d: 2 }, b: 1 }));
    expect(shownVia({ args: ["x"], env: { TOKEN: "secret" } })).toBe(
      '{\n  "args": [\n    "x"\n  ],\n  "env": [\n    "TOKEN=…"\n  ]\n}',
    );
    expect(shownVia(undefined)).toBeNull();
  });
});

// A shipped profile the form finds fault with keeps Apply and OK off for every profile in the dialog.
describe("the shipped profiles", () => {
  const shipped = join(__dirname, "..", "..", "..", "resources", "agents");
  test.each(readdirSync(shipped).filter((f) => f.endsWith(".json")))("%s has no problem in the form", (file) => {
    const profile = JSON.parse(readFileSync(join(shipped, file), "utf8")) as AgentProfile;
    expect(formProblems(formOf(profile), false)).toEqual([]);
  });
});
