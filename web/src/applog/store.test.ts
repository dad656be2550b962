import { afterEach, describe, expect, test, vi } from "vitest";

const backend = vi.hoisted(() => ({
  file: [] as string[],
  pageSize: 3,
  reads: [] as { day: string | null; before: number | null }[],
  exported: undefined as unknown,
}));

vi.mock("./api", () => ({
  diagnosticsDays: () => Promise.resolve(["2026-01-06", "2026-01-05"]),
  diagnosticsRead: (day: string | null, before: number | null) => {
    backend.reads.push({ day, before });
    const end = before ?? backend.file.length;
    const start = Math.max(0, end - backend.pageSize);
    return Promise.resolve({
      lines: backend.file.slice(start, end),
      offset: start,
      total: backend.file.length,
      missing: false,
    });
  },
  diagnosticsExport: () =>
    backend.exported instanceof Error ? Promise.reject(backend.exported) : Promise.resolve(backend.exported),
}));

const store = await import("./store");
const { appLog, EMPTY_APP_LOG, exportAppLog, loadAppLog, logPosition, readEarlierLines, shownLines } = store;
const { text } = await import("../i18n");

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

afterEach(() => {
  appLog.set(EMPTY_APP_LOG);
  backend.reads.length = 0;
});

describe("paging through a day of the application's log", () => {
  test("two earlier pages go in front: newest first on screen, the oldest at the bottom", async () => {
    backend.file = ["l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"];
    loadAppLog();
    await settle();
    expect(appLog.get().day).toBe("2026-01-06");
    expect(text("log.position", logPosition(appLog.get()))).toBe("Lines 6–8 of 8");

    await readEarlierLines();
    expect(text("log.position", logPosition(appLog.get()))).toBe("Lines 3–8 of 8");
    await readEarlierLines();
    const s = appLog.get();
    expect(text("log.position", logPosition(s))).toBe("Lines 1–8 of 8");
    expect(s.offset).toBe(0);
    expect(backend.reads.map((r) => r.before)).toEqual([null, 5, 2]);
    expect(shownLines(s.lines, "").map((l) => l.text)).toEqual(["l8", "l7", "l6", "l5", "l4", "l3", "l2", "l1"]);
    // Nothing before the first line: no further read.
    await readEarlierLines();
    expect(backend.reads).toHaveLength(3);
  });

  test("a search marks the lines that hold the text, case-sensitive", () => {
    expect(shownLines(["a Needle", "needle", "x"], "Needle").map((l) => l.match)).toEqual([false, false, true]);
    expect(shownLines(["a"], "").map((l) => l.match)).toEqual([false]);
  });
});

describe("exporting the loaded lines", () => {
  test.each<[string, string[], unknown, { tone: string; text: string } | null]>([
    ["nothing loaded", [], "/x/log.txt", { tone: "warning", text: "No log lines to export" }],
    ["saved", ["a"], "/x/log.txt", { tone: "info", text: "Exported to /x/log.txt" }],
    ["cancelled", ["a"], null, null],
    ["failed", ["a"], new Error("disk full"), { tone: "error", text: "The log could not be exported: disk full" }],
  ])("%s", async (_name, lines, answer, notice) => {
    backend.exported = answer;
    appLog.set({ ...EMPTY_APP_LOG, lines });
    await exportAppLog();
    expect(appLog.get().notice).toEqual(notice);
    expect(appLog.get().exporting).toBe(false);
  });
});
