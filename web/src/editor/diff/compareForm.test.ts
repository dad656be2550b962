import { describe, expect, it } from "vitest";
import { text } from "../../i18n";
import type { CompareRow } from "./api";
import {
  compareForm,
  initialCompare,
  progressText,
  rowActions,
  shownRows,
  type CompareState,
  type CompareStep,
} from "./compareForm";

const row = (path: string, status: CompareRow["status"], leftKind?: "file" | "dir", rightKind?: "file" | "dir") =>
  ({ path, status, leftKind, rightKind }) as CompareRow;
const start = initialCompare(["/a", "/b"]);
const progress = { scanned: 3, compared: 1, total: 4, path: "x" };

describe("Compare Directories' state", () => {
  it("starts with the folders given", () => {
    expect(initialCompare([])).toMatchObject({ left: "", right: "" });
    expect(initialCompare(["/only"])).toMatchObject({ left: "/only", right: "" });
    expect(start).toMatchObject({ left: "/a", right: "/b", rows: null, request: null });
  });

  it.each<[string, Partial<CompareState>, CompareStep, Partial<CompareState>]>([
    ["the right folder chosen", {}, { type: "folder", side: "right", path: "/c" }, { left: "/a", right: "/c" }],
    [
      "a comparison clears the last one's outcome",
      { error: "x", cancelled: true, progress },
      { type: "comparing", request: 7 },
      { request: 7, error: null, cancelled: false, progress: null },
    ],
    ["its progress", { request: 7 }, { type: "progress", progress }, { progress }],
    ["its rows", { request: 7 }, { type: "compared", rows: [row("f", "equal")] }, { rows: [row("f", "equal")] }],
    ["cancelled", { request: 7 }, { type: "cancelled" }, { cancelled: true }],
    ["failed", { request: 7 }, { type: "failed", error: "no" }, { error: "no" }],
    ["finished", { request: 7 }, { type: "finished", request: 7 }, { request: null }],
    ["an older one finished after a newer started", { request: 8 }, { type: "finished", request: 7 }, { request: 8 }],
    ["identical rows shown", {}, { type: "identical", on: true }, { identical: true }],
    ["a filter typed", {}, { type: "filter", text: "ma" }, { filter: "ma" }],
    [
      "a delete asked",
      {},
      { type: "ask", ask: { kind: "delete", row: row("f", "leftOnly"), side: "left" } },
      { ask: { kind: "delete", row: row("f", "leftOnly"), side: "left" } },
    ],
  ])("%s", (_, before, step, after) => {
    expect(compareForm({ ...start, ...before }, step)).toMatchObject(after);
  });

  const rows = [
    row("src", "different"),
    row("src/main.c", "different"),
    row("src/same.c", "equal"),
    row("README", "leftOnly"),
  ];
  it.each<[boolean, string, string[]]>([
    [false, "", ["src", "src/main.c", "README"]],
    [true, "", ["src", "src/main.c", "src/same.c", "README"]],
    [false, " MAIN ", ["src", "src/main.c"]],
    [true, "same", ["src", "src/same.c"]],
    [false, "none", []],
  ])("shows identical %s, filtered by %j: %j", (identical, filter, paths) => {
    expect(shownRows(rows, identical, filter).map((r) => r.path)).toEqual(paths);
  });

  const both = { left: true, right: true };
  it.each<[string, CompareRow, { left: boolean; right: boolean }, ReturnType<typeof rowActions>]>([
    [
      "two files that differ",
      row("f", "different", "file", "file"),
      both,
      { copyLeft: true, copyRight: true, delete: null },
    ],
    [
      "two files, the left not the thread's",
      row("f", "different", "file", "file"),
      { left: false, right: true },
      { copyLeft: false, copyRight: true, delete: null },
    ],
    [
      "folders that differ",
      row("d", "different", "dir", "dir"),
      both,
      { copyLeft: false, copyRight: false, delete: null },
    ],
    ["equal files", row("f", "equal", "file", "file"), both, { copyLeft: false, copyRight: false, delete: null }],
    [
      "a file on the left only",
      row("f", "leftOnly", "file"),
      both,
      { copyLeft: false, copyRight: true, delete: "left" },
    ],
    [
      "a file on the right only",
      row("f", "rightOnly", undefined, "file"),
      both,
      { copyLeft: true, copyRight: false, delete: "right" },
    ],
    [
      "a file on the right only, the right not the thread's",
      row("f", "rightOnly", undefined, "file"),
      { left: true, right: false },
      { copyLeft: true, copyRight: false, delete: null },
    ],
  ])("offers for %s", (_, r, writable, offers) => {
    expect(rowActions(r, writable)).toEqual(offers);
  });

  it.each([
    [{ scanned: 9, compared: 2, total: 5, path: "" }, text("vcs.directory.compared", { n: 2, total: 5 })],
    [{ scanned: 9, compared: 0, total: null, path: "" }, text("vcs.directory.scanned", { n: 9 })],
    [{ scanned: 9, compared: 0, total: 0, path: "" }, text("vcs.directory.scanned", { n: 9 })],
  ])("shows the progress %j as %j", (progress, shown) => {
    expect(progressText(progress)).toBe(shown);
  });
});
