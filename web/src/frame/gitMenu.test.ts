import { describe, expect, test } from "vitest";
import { buildMenus, type MenuState, type VcsWindowTarget } from "./menuModel";

const STATE: MenuState = {
  projectId: "p1",
  openProjects: [{ id: "p1", name: "Alpha" }],
  listedProjects: 1,
  recent: [],
  home: null,
  threads: 0,
  activeThread: null,
  importOpen: false,
  buildRunning: false,
  chainRunning: false,
  mcpRunning: false,
  theme: "light",
  mac: false,
};

const gitItems = (menus: ReturnType<typeof buildMenus>) =>
  menus.find((m) => m.id === "git")!.items.flatMap((i) => (i.kind === "item" ? [i] : []));

describe("the Git menu", () => {
  test("opens the Commit and Git windows", () => {
    const opened: VcsWindowTarget[] = [];
    const items = gitItems(buildMenus(STATE, { openVcsWindow: (t) => opened.push(t) }));
    expect(items.map((i) => i.label)).toEqual(["Commit…", "Git", "Show Log", "Git Console"]);
    items.forEach((i) => i.run?.());
    expect(opened).toEqual(["commit", "git", "log", "console"]);
  });

  test("is disabled in a window without the windows", () => {
    expect(gitItems(buildMenus(STATE, {})).every((i) => i.disabled)).toBe(true);
  });
});
