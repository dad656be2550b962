import { describe, expect, it } from "vitest";
import type { BuildMessage } from "./api";
import { applyEvents, BUILD_LINES, emptyRun, messageTree, outputLines } from "./buildModel";

function message(over: Partial<BuildMessage>): BuildMessage {
  return { root: "/r", file: null, line: null, column: null, severity: "error", text: "m", ...over };
}

describe("build record", () => {
  it("splits output at line feeds, dropping a trailing empty line and carriage returns", () => {
    expect(outputLines("a\r\nb\n")).toEqual(["a", "b"]);
    expect(outputLines("\n")).toEqual([""]);
  });

  it("applies events: roots once, steps as system lines, progress cleared by an empty text", () => {
    const run = applyEvents(emptyRun(), [
      { type: "started", root: "/r", tool: "cargo" },
      { type: "started", root: "/r", tool: "cargo" },
      { type: "step", root: "/r", title: "Build", command: "cargo build" },
      { type: "output", root: "/r", text: "one\ntwo\n" },
      { type: "progress", root: "/r", fraction: null, text: "Compiling" },
      { type: "message", message: message({}) },
    ]);
    expect(run.roots).toEqual(["/r"]);
    expect(run.tools).toEqual({ "/r": "cargo" });
    expect(run.lines.map((l) => [l.kind, l.text])).toEqual([
      ["system", "cargo build"],
      ["out", "one"],
      ["out", "two"],
    ]);
    expect(run.progress).toBe("Compiling");
    expect(applyEvents(run, [{ type: "progress", root: "/r", fraction: null, text: "" }]).progress).toBeNull();
  });

  it("keeps the last lines", () => {
    const text = Array.from({ length: BUILD_LINES + 10 }, (_, i) => `l${i}`).join("\n");
    const run = applyEvents(emptyRun(), [{ type: "output", root: "/r", text }]);
    expect(run.lines.length).toBe(BUILD_LINES);
    expect(run.lines[0].text).toBe("l10");
  });

  it("orders the tree: files with errors first, then by path; messages by line, column, severity", () => {
    const run = applyEvents(emptyRun(), [
      { type: "started", root: "/r", tool: "cargo" },
      ...[
        message({ file: "a.rs", line: 3, severity: "warning" }),
        message({ file: "z.rs", line: 9, column: 2, severity: "warning" }),
        message({ file: "z.rs", line: 9, column: 2, severity: "error" }),
        message({ file: "z.rs", line: 1 }),
        message({ file: "b.rs", line: 1, severity: "warning" }),
        message({ text: "loose" }),
      ].map((m) => ({ type: "message" as const, message: m })),
    ]);
    const [root] = messageTree(run);
    expect(root).toMatchObject({ root: "/r", tool: "cargo", errors: 3, warnings: 3 });
    expect(root.files.map((f) => f.file)).toEqual(["z.rs", "a.rs", "b.rs"]);
    expect(root.files[0].messages.map((m) => `${m.line}:${m.column}:${m.severity}`)).toEqual([
      "1:null:error",
      "9:2:error",
      "9:2:warning",
    ]);
    expect(root.loose.map((m) => m.text)).toEqual(["loose"]);
  });
});
