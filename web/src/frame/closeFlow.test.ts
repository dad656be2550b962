import { describe, expect, test } from "vitest";
import { confirmClose, runCloseFlow, runExitFlow, unsavedElsewhereProject, type CloseDeps } from "./closeFlow";

function deps(over: Partial<CloseDeps> = {}) {
  const calls: string[] = [];
  const d: CloseDeps = {
    saveUnsaved: async () => (calls.push("save"), true),
    windowContext: async () => (calls.push("context"), { projectId: null, windows: 2 }),
    closeProject: (id) => calls.push(`closeProject ${id}`),
    windowClose: async (args) => (calls.push(`windowClose ${JSON.stringify(args)}`), null),
    openCloseDialog: (mode) => calls.push(`dialog ${mode}`),
    showError: (e) => calls.push(`error ${JSON.stringify(e)}`),
    ...over,
  };
  return { d, calls };
}

const appError = (kind: string, data: Record<string, unknown> = {}) => ({ kind, message: kind, leftBehind: [], data });

describe("close flow", () => {
  test("another window and no project: window_close without confirming live sessions", async () => {
    const { d, calls } = deps();
    expect(await runCloseFlow(d)).toBe("closed");
    expect(calls).toEqual(["save", "context", 'windowClose {"confirmLive":false}']);
  });

  test("a cancelled save prompt stops everything", async () => {
    const { d, calls } = deps({ saveUnsaved: async () => false });
    expect(await runCloseFlow(d)).toBe("cancelled");
    expect(calls).toEqual([]);
  });

  test.each([
    ["the last window", { windows: 1, projectId: "p" }],
    ["no window count", { windows: 0, projectId: null }],
  ])("%s opens the close-application dialog", async (_name, ctx) => {
    const { d, calls } = deps({ windowContext: async () => ctx });
    expect(await runCloseFlow(d)).toBe("dialog");
    expect(calls).toEqual(["save", "dialog window"]);
  });

  test("an unreadable context opens the dialog", async () => {
    const { d, calls } = deps({ windowContext: async () => Promise.reject(appError("io")) });
    expect(await runCloseFlow(d)).toBe("dialog");
    expect(calls).toEqual(["save", "dialog window"]);
  });

  test("a project shown here starts its close flow instead of closing the window", async () => {
    const { d, calls } = deps({ windowContext: async () => ({ projectId: "p7", windows: 3 }) });
    expect(await runCloseFlow(d)).toBe("closingProject");
    expect(calls).toEqual(["save", "closeProject p7"]);
  });

  test("lastWindow from window_close opens the dialog; other failures are shown", async () => {
    const last = deps({ windowClose: async () => Promise.reject(appError("lastWindow")) });
    expect(await runCloseFlow(last.d)).toBe("dialog");
    expect(last.calls.at(-1)).toBe("dialog window");
    const other = deps({ windowClose: async () => Promise.reject(appError("io")) });
    expect(await runCloseFlow(other.d)).toBe("failed");
    expect(other.calls.at(-1)).toMatch(/^error .*"io"/);
  });
});

describe("exit flow", () => {
  test("saves this window's documents first, then opens the dialog in exit mode", async () => {
    const { d, calls } = deps();
    expect(await runExitFlow(d)).toBe(true);
    expect(calls).toEqual(["save", "dialog exit"]);
    const cancelled = deps({ saveUnsaved: async () => false });
    expect(await runExitFlow(cancelled.d)).toBe(false);
    expect(cancelled.calls).toEqual([]);
  });

  test.each([
    ["by id among the listed projects", { id: "p2", label: "project-4" }, "Beta"],
    ["by label when the id is not listed", { id: "zz", label: "project-4" }, "project-4"],
    ["by label when there is no id", { label: "main" }, "main"],
  ])("unsavedElsewhere names the project %s", (_name, data, expected) => {
    const projects = [
      { id: "p1", name: "Alpha" },
      { id: "p2", name: "Beta" },
    ];
    expect(unsavedElsewhereProject(appError("unsavedElsewhere", data), projects)).toBe(expected);
    expect(unsavedElsewhereProject(appError("io", data), projects)).toBeNull();
  });

  test("confirming: window mode destroys or says why not, exit mode calls app_exit and reports unsavedElsewhere", async () => {
    const calls: string[] = [];
    const base = {
      destroyWindow: async () => calls.push("destroy"),
      appExit: async () => calls.push("exit"),
      projects: () => [{ id: "p1", name: "Alpha" }],
      showExitFailure: (_e: unknown, project: string | null) => calls.push(`failure ${project}`),
      showDestroyFailure: (e: unknown) => calls.push(`stays: ${e}`),
    };
    expect(await confirmClose("window", base)).toBe(true);
    expect(await confirmClose("window", { ...base, destroyWindow: async () => Promise.reject("refused") })).toBe(false);
    expect(await confirmClose("exit", base)).toBe(true);
    const failing = { ...base, appExit: async () => Promise.reject(appError("unsavedElsewhere", { id: "p1" })) };
    expect(await confirmClose("exit", failing)).toBe(false);
    const other = { ...base, appExit: async () => Promise.reject(appError("io")) };
    expect(await confirmClose("exit", other)).toBe(false);
    expect(calls).toEqual(["destroy", "stays: refused", "exit", "failure Alpha", "failure null"]);
  });
});
