import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { registerMenu, registerMenuItems } from "../floor/menus";
import { profileItems } from "../profiles/menus";
import { gitMenu } from "../vcs/actions/gitMenu";
import {
  buildMenuOf,
  buildMenus,
  findItem,
  menuHeads,
  tildePath,
  type MenuHandlers,
  type MenuState,
} from "./menuModel";

const NO_PROJECT: MenuState = {
  projectId: null,
  openProjects: [],
  recent: [],
  home: "/home/ana",
  activeThread: null,
  importOpen: false,
  buildRunning: false,
  theme: "light",
  mac: false,
};

const noop = () => {};
const ALL: MenuHandlers = {
  newProject: noop,
  openProject: noop,
  openRecent: noop,
  importQuorrel: noop,
  projectSettings: noop,
  exit: noop,
  edit: noop,
  governanceModel: noop,
  governanceRefresh: noop,
  runAction: noop,
  setTheme: noop,
  about: noop,
};

function disabled(state: MenuState, handlers: MenuHandlers, id: string): boolean {
  const found = findItem(buildMenus(state, handlers), id);
  if (!found) throw new Error(`no item ${id}`);
  return found.disabled;
}

describe("menu model", () => {
  // The Git menu and the Agents menu's profile entries are areas' contributions.
  let unregister: (() => void)[] = [];
  beforeAll(() => {
    unregister = [
      registerMenu({ id: "git", after: "run", menu: () => gitMenu([], undefined) }),
      registerMenuItems({ menu: "agents", slot: "profiles", order: 10, items: () => profileItems({}) }),
    ];
  });
  afterAll(() => unregister.forEach((off) => off()));

  test("nine menus in their order", () => {
    expect(buildMenus(NO_PROJECT, ALL).map((m) => m.id)).toEqual([
      "file",
      "edit",
      "governance",
      "view",
      "build",
      "run",
      "git",
      "agents",
      "help",
    ]);
  });

  test("the bar's titles are the built menus' own, and none of them is built to give them", () => {
    let built = 0;
    const off = registerMenu({
      id: "later",
      after: "run",
      label: () => "Later",
      menu: () => {
        built += 1;
        return { id: "later", label: "Later", items: [] };
      },
    });
    try {
      const heads = menuHeads();
      expect(built).toBe(0);
      expect(heads).toEqual(buildMenus(NO_PROJECT, ALL).map(({ id, label }) => ({ id, label })));
      // An area's menu in its place, after the other areas' menus that sit after Run.
      expect(heads.map((h) => h.id).slice(6, 8)).toEqual(["git", "later"]);
      expect(buildMenuOf("file", NO_PROJECT, ALL)).toEqual(buildMenus(NO_PROJECT, ALL)[0]);
      expect(buildMenuOf("nowhere", NO_PROJECT, ALL)).toBeUndefined();
    } finally {
      off();
    }
  });

  test("an area's menu after another of the frame's menus than Run sits right after it", () => {
    const off = registerMenu({
      id: "navigate",
      after: "view",
      label: () => "Navigate",
      menu: () => ({ id: "navigate", label: "Navigate", items: [] }),
    });
    try {
      expect(menuHeads().map((h) => h.id)).toEqual([
        "file",
        "edit",
        "governance",
        "view",
        "navigate",
        "build",
        "run",
        "git",
        "agents",
        "help",
      ]);
    } finally {
      off();
    }
  });

  test.each([
    ["file.projectSettings", true, false],
    ["governance.modelAndTasks", true, false],
    ["governance.refresh", true, false],
    ["build.buildProject", true, false],
    ["run.run", true, false],
    ["run.editConfigs", true, false],
    ["file.openProject", false, false],
    ["file.exit", false, false],
    ["help.about", false, false],
  ])("%s disabled without a project: %s, with one: %s", (id, without, withProject) => {
    expect(disabled(NO_PROJECT, ALL, id)).toBe(without);
    const state: MenuState = {
      ...NO_PROJECT,
      projectId: "p1",
      openProjects: [{ id: "p1", name: "Alpha" }],
      activeThread: "t1",
    };
    expect(disabled(state, ALL, id)).toBe(withProject);
  });

  test("the editor's own Edit commands wait for the editor; undo and the clipboard work on any field", () => {
    expect(disabled(NO_PROJECT, ALL, "edit.copy")).toBe(false);
    expect(disabled(NO_PROJECT, ALL, "edit.find")).toBe(true);
    expect(disabled(NO_PROJECT, { ...ALL, editorCommand: noop }, "edit.find")).toBe(false);
  });

  test("registered File and View actions are listed in their menus and run with their id", () => {
    const ran: string[] = [];
    const state = {
      ...NO_PROJECT,
      actions: [
        { id: "settings.export", title: "Export Settings…", menu: "file" as const },
        { id: "view.zoomIn", title: "Zoom In", chord: "Ctrl+=", menu: "view" as const },
        { id: "run.run", title: "Run" },
      ],
    };
    const menus = buildMenus(state, { ...ALL, runAction: (id) => ran.push(id) });
    const labels = (id: string) =>
      menus.find((m) => m.id === id)!.items.map((i) => (i.kind === "item" ? i.label : "-"));
    expect(labels("file")).toContain("Export Settings…");
    expect(labels("view")).toContain("Zoom In");
    expect(findItem(menus, "view.zoomIn")?.shortcut).toBe("Ctrl+=");
    expect(labels("file")).not.toContain("Run");
    findItem(menus, "settings.export")?.run?.();
    expect(ran).toEqual(["settings.export"]);
  });

  test("no menu starts or ends with a separator or has two in a row", () => {
    for (const m of buildMenus(NO_PROJECT, ALL)) {
      const kinds = m.items.map((i) => i.kind);
      expect(kinds[0], m.id).toBe("item");
      expect(kinds.at(-1), m.id).toBe("item");
      expect(kinds.join(",")).not.toContain("separator,separator");
    }
  });

  test("an item without a handler in this window is disabled", () => {
    expect(disabled(NO_PROJECT, {}, "file.openProject")).toBe(true);
    expect(disabled(NO_PROJECT, {}, "help.about")).toBe(true);
  });

  test("build stop only while a build runs", () => {
    const state = { ...NO_PROJECT, projectId: "p", activeThread: "t" };
    expect(disabled(state, ALL, "build.stop")).toBe(true);
    expect(disabled({ ...state, buildRunning: true }, ALL, "build.stop")).toBe(false);
  });

  test("open recent lists entries with the home folder as ~, or says there are none", () => {
    const menus = buildMenus({ ...NO_PROJECT, recent: [{ id: "r", name: "Web", root: "/home/ana/src/web" }] }, ALL);
    expect(findItem(menus, "file.openRecent.r")?.label).toBe("Web  ~/src/web");
    expect(findItem(buildMenus(NO_PROJECT, ALL), "file.openRecentNone")?.disabled).toBe(true);
  });

  test("cut, copy, paste and select all show their chord with Ctrl, or Meta on macOS", () => {
    const chords = (mac: boolean) =>
      ["edit.cut", "edit.copy", "edit.paste", "edit.selectAll", "edit.undo"].map(
        (id) => findItem(buildMenus({ ...NO_PROJECT, mac }, ALL), id)?.shortcut,
      );
    expect(chords(false)).toEqual(["Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A", undefined]);
    expect(chords(true)).toEqual(["Meta+X", "Meta+C", "Meta+V", "Meta+A", undefined]);
  });

  test("the dark theme item is checked in the dark theme and switches to the other", () => {
    let chosen = "";
    const handlers = { ...ALL, setTheme: (t: string) => (chosen = t) };
    const dark = findItem(buildMenus({ ...NO_PROJECT, theme: "dark" }, handlers), "view.theme.dark");
    expect(dark?.checked).toBe(true);
    dark?.run?.();
    expect(chosen).toBe("light");
    findItem(buildMenus(NO_PROJECT, handlers), "view.theme.dark")?.run?.();
    expect(chosen).toBe("dark");
  });

  test.each([
    ["/home/ana/src", "/home/ana", "~/src"],
    ["/home/ana", "/home/ana/", "~"],
    ["/home/anabel/x", "/home/ana", "/home/anabel/x"],
    ["/srv/x", null, "/srv/x"],
  ])("tildePath(%s, %s)", (path, home, expected) => {
    expect(tildePath(path, home)).toBe(expected);
  });
});
