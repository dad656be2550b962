// The inspection's status line and the delete actions' usage counts read in the singular for one.
import { describe, expect, it } from "vitest";
import { showScope } from "../../floor/viewScope";
import { countText } from "../../i18n";
import { openProblems, problemsWindow } from "./diagnostics";
import { runStatus } from "./ProblemsWindow";

describe("counted texts", () => {
  it("says file for one and files for any other count", () => {
    const cases: Array<[Parameters<typeof runStatus>[0], string]> = [
      [{ state: "completed", files: 1 }, "Inspected 1 file"],
      [{ state: "completed", files: 0 }, "Inspected 0 files"],
      [{ state: "completed", files: 7 }, "Inspected 7 files"],
      [{ state: "cancelled", files: 1 }, "Inspection canceled after 1 file"],
      [{ state: "cancelled", files: 3 }, "Inspection canceled after 3 files"],
      [{ state: "running", files: 1, total: null }, "Inspecting… 1 file so far"],
      [{ state: "running", files: 2, total: null }, "Inspecting… 2 files so far"],
      [{ state: "running", files: 0, total: 1 }, "Inspecting… 0 of 1 file"],
      [{ state: "running", files: 1, total: 4 }, "Inspecting… 1 of 4 files"],
    ];
    for (const [run, expected] of cases) expect(runStatus(run)).toBe(expected);
  });

  it("says place for one usage and places for more", () => {
    const cases: Array<[string, number, string]> = [
      ["editor.safeDelete.usagesDetected", 1, "Usages detected: total is used in 1 place"],
      ["editor.safeDelete.usagesDetected", 2, "Usages detected: total is used in 2 places"],
      ["editor.safeDelete.blocked", 1, "total is used in 1 place and was not deleted."],
      ["editor.safeDelete.blocked", 5, "total is used in 5 places and was not deleted."],
    ];
    for (const [key, count, expected] of cases) expect(countText(key, count, { name: "total" })).toBe(expected);
    expect(countText("projectTree.usages.body", 1, { subject: "'a.cpp'" })).toBe(
      "'a.cpp' is used from 1 file that is not being deleted.",
    );
    expect(countText("projectTree.usages.body", 3, { subject: "'a.cpp'" })).toBe(
      "'a.cpp' is used from 3 files that are not being deleted.",
    );
  });
});

describe("the Problems window and the shown thread", () => {
  it("shows the thread shown now, in the tab it had, and closes where no thread is shown", () => {
    showScope("t1", ["/w/t1"]);
    openProblems("t1", "project");
    showScope("t2", ["/w/t2"]);
    expect(problemsWindow.get()).toEqual({ threadId: "t2", tab: "project" });
    showScope(null, ["/w/folder"]);
    expect(problemsWindow.get()).toBeNull();
    // Closed, it stays closed when a thread is shown again.
    showScope("t1", ["/w/t1"]);
    expect(problemsWindow.get()).toBeNull();
  });
});
