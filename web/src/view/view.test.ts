// @vitest-environment happy-dom
import { beforeEach, describe, expect, test, vi } from "vitest";
import { applyView, resetViewStoreForTests } from "./store";
import {
  applyAppScope,
  applyTheme,
  normalizeView,
  resolveScope,
  scaledTextSizes,
  tasksStyle,
  terminalFont,
  withScopeField,
} from "./viewSettings";

const root = () => document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root().removeAttribute("style");
  for (const key of Object.keys(root().dataset)) delete root().dataset[key];
  document.head.innerHTML = "";
  resetViewStoreForTests();
});

describe("view record", () => {
  test("the default view sets no inline overrides and no theme", () => {
    applyView({});
    expect(root().getAttribute("style") ?? "").toBe("");
    expect(root().dataset.theme).toBeUndefined();
    expect(localStorage.getItem("tarnwick.theme")).toBe("light");
  });

  test("application size 16 scales the text tokens; 13 removes them again", () => {
    expect(scaledTextSizes(16).map(([, v]) => v)).toEqual([
      "15px",
      "16px",
      "17px",
      "18px",
      "20px",
      "25px",
      "30px",
      "39px",
    ]);
    applyAppScope({ app: { size: 16 } });
    expect(root().style.getPropertyValue("--tk-text-xs")).toBe("16px");
    expect(root().style.getPropertyValue("--tk-text-3xl")).toBe("39px");
    expect(root().style.getPropertyValue("--tk-font-sans")).toBe("");
    applyAppScope({ app: { size: 13, family: "system" } });
    expect(root().style.getPropertyValue("--tk-text-xs")).toBe("");
    expect(root().style.getPropertyValue("--tk-font-sans")).toContain("system-ui");
    applyAppScope({});
    expect(root().getAttribute("style") ?? "").toBe("");
  });

  test("unknown families and sizes out of range fall back to the scope's default", () => {
    const cases: [object, "app" | "terminal" | "tasks", string | null, number | null][] = [
      [{ app: { family: "comic", size: 99 } }, "app", "plex-sans", 13],
      [{ app: { size: 11 } }, "app", "plex-sans", 11],
      [{ app: { size: 10 } }, "app", "plex-sans", 13],
      [{ terminal: { size: 24, family: "consolas" } }, "terminal", "consolas", 24],
      [{ terminal: { size: 25 } }, "terminal", "cascadia", 13],
      [{ tasks: {} }, "tasks", null, null],
      [{ tasks: { family: "plex-mono", size: 20 } }, "tasks", "plex-mono", 20],
    ];
    for (const [view, scope, family, size] of cases) {
      const resolved = resolveScope(view, scope);
      expect(resolved.family?.id ?? null).toBe(family);
      expect(resolved.size).toBe(size);
    }
  });

  test("the record keeps only what differs from the defaults", () => {
    expect(normalizeView({ app: { family: "plex-sans", size: 13 }, terminal: {}, theme: "light" })).toEqual({});
    const mono = withScopeField({}, "app", "family", "plex-mono");
    expect(mono).toEqual({ app: { family: "plex-mono" } });
    expect(withScopeField(mono, "app", "family", "plex-sans")).toEqual({});
    expect(normalizeView({ tasks: { size: 13 }, theme: "dark" })).toEqual({ tasks: { size: 13 }, theme: "dark" });
  });

  test("tasks style and terminal font", () => {
    expect(tasksStyle({})).toEqual({});
    expect(tasksStyle({ tasks: { family: "plex-mono", size: 16 } })["--tk-text-xs"]).toBe("16px");
    // Chosen for the tasks panels while the application uses another face and size: both still apply.
    const tasks = tasksStyle({ app: { family: "plex-mono", size: 16 }, tasks: { family: "plex-sans", size: 13 } });
    expect(tasks["--tk-font-sans"]).toContain("Inter Variable");
    expect(tasks["--tk-text-xs"]).toBe("13px");
    expect(terminalFont({})).toEqual({ family: '"Cascadia Mono", Consolas, "IBM Plex Mono", monospace', size: 13 });
    expect(terminalFont({ terminal: { family: "plex-mono", size: 18 } })).toEqual({
      family: '"IBM Plex Mono", Consolas, monospace',
      size: 18,
    });
  });

  test("applying the theme marks the root and remembers it; an unwritable storage still themes the page", () => {
    applyTheme({ theme: "dark" });
    expect(root().dataset.theme).toBe("dark");
    expect(localStorage.getItem("tarnwick.theme")).toBe("dark");
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    applyTheme({});
    expect(root().dataset.theme).toBeUndefined();
    setItem.mockRestore();
  });
});
