import { describe, expect, test } from "vitest";
import type { MenuItem } from "../floor/menus";
import { frameHandlers } from "./menuHandlers";
import { buildMenus, type MenuState } from "./menuModel";

// A window with a project, a thread, a running build and every action the menus name registered:
// what is disabled then is disabled for want of a handler.
const FULL: MenuState = {
  projectId: "p1",
  openProjects: [{ id: "p1", name: "Alpha", root: "/w/alpha" }],
  recent: [{ id: "p2", name: "Beta", root: "/w/beta" }],
  home: "/home/ana",
  activeThread: "t1",
  importOpen: false,
  buildRunning: true,
  theme: "light",
  mac: false,
  actions: [
    "file.exportSettings",
    "file.importSettings",
    "PasteMultiple",
    "EditorPasteSimple",
    "Find",
    "Replace",
    "FindUsages",
    "ShowUsages",
    "CopyReference",
    "EditorToggleColumnMode",
  ].map((id) => ({ id, title: id })),
};

function leaves(
  items: readonly MenuItem[],
  path: string[] = [],
): { path: string; item: MenuItem & { kind: "item" } }[] {
  return items.flatMap((it) => {
    if (it.kind !== "item") return [];
    const at = [...path, it.id];
    return it.items ? leaves(it.items, at) : [{ path: at.join(" › "), item: it }];
  });
}

describe("the frame's menus", () => {
  test("every entry of the frame's own menus has something to run", () => {
    const menus = buildMenus(FULL, frameHandlers);
    const dead = menus.flatMap((m) => leaves(m.items, [m.id])).filter(({ item }) => !item.run || item.disabled);
    expect(dead.map((d) => d.path)).toEqual([]);
  });

  test.each(["file.manageProjects", "file.forgeSettings", "file.newProjectsSetup", "view.project"])(
    "%s is live",
    (id) => {
      const found = leaves(buildMenus(FULL, frameHandlers).flatMap((m) => m.items)).find((l) => l.item.id === id);
      expect(found?.item.disabled).toBe(false);
    },
  );

  test("Manage IDE Settings holds the export and the import, which run their actions", () => {
    const ran: string[] = [];
    const menus = buildMenus(FULL, { ...frameHandlers, runAction: (id) => ran.push(id) });
    const manage = menus[0].items.find((i) => i.kind === "item" && i.id === "file.manageIdeSettings");
    expect(manage?.kind === "item" && manage.items?.length).toBe(2);
    if (manage?.kind === "item") manage.items?.forEach((i) => i.kind === "item" && i.run?.());
    expect(ran).toEqual(["file.exportSettings", "file.importSettings"]);
  });

  test("View › Project is checked while the Project tool window is shown", () => {
    const checked = (shown: boolean) =>
      leaves(buildMenus({ ...FULL, projectWindowShown: shown }, frameHandlers).flatMap((m) => m.items)).find(
        (l) => l.item.id === "view.project",
      )?.item.checked;
    expect(checked(true)).toBe(true);
    expect(checked(false)).toBe(false);
  });

  test("Refresh Governance is blocked while a refresh runs", () => {
    const refresh = leaves(buildMenus({ ...FULL, refreshing: true }, frameHandlers).flatMap((m) => m.items)).find(
      (l) => l.item.id === "governance.refresh",
    )?.item;
    expect(refresh?.disabled).toBe(true);
    expect(refresh?.label).toContain("a refresh is in progress");
  });
});
