import { describe, expect, test } from "vitest";
import { findItem, type MenuItem } from "../floor/menus";
import { projectItems } from "./menus";

const find = (items: MenuItem[], id: string) => findItem([{ id: "file", label: "File", items }], id);
const noop = () => {};
const ALL = { closeProject: noop, renameProject: noop };
const ALPHA = { projectId: "p1", openProjects: [{ id: "p1", name: "Alpha" }] };

describe("File › Close Project and Rename Project", () => {
  test.each(["file.closeProject", "file.renameProject"])("%s is disabled without a project, enabled with one", (id) => {
    expect(find(projectItems({ projectId: null, openProjects: [] }, ALL), id)?.disabled).toBe(true);
    expect(find(projectItems(ALPHA, ALL), id)?.disabled).toBe(false);
  });

  test("close project: named with one, a submenu with several", () => {
    const one = find(
      projectItems({ projectId: null, openProjects: [{ id: "a", name: "Alpha" }] }, ALL),
      "file.closeProject",
    );
    expect(one?.label).toBe("Close Project Alpha");
    expect(one?.items).toBeUndefined();
    const two = find(
      projectItems(
        {
          projectId: null,
          openProjects: [
            { id: "a", name: "Alpha" },
            { id: "b", name: "Beta" },
          ],
        },
        ALL,
      ),
      "file.closeProject",
    );
    expect(two?.items?.map((i) => (i.kind === "item" ? i.label : "-"))).toEqual(["Alpha", "Beta"]);
  });
});
