// File › Close Project (named with one open project, a submenu with several) and Rename Project.
import { menuItem, submenu, type MenuItem } from "../floor/menus";
import { text } from "../i18n";

export interface MenuProject {
  id: string;
  name: string;
  root?: string;
}

export function projectItems(
  s: { projectId: string | null; openProjects: readonly MenuProject[] },
  h: { closeProject?: (project: MenuProject) => void; renameProject?: () => void },
): MenuItem[] {
  const closeItem: MenuItem =
    s.openProjects.length === 0
      ? menuItem("file.closeProject", text("menu.file.closeProject"), undefined, { disabled: true })
      : s.openProjects.length === 1
        ? menuItem(
            "file.closeProject",
            text("menu.file.closeProjectNamed", { name: s.openProjects[0].name }),
            h.closeProject && (() => h.closeProject!(s.openProjects[0])),
          )
        : submenu(
            "file.closeProject",
            text("menu.file.closeProject"),
            s.openProjects.map((p) =>
              menuItem(`file.closeProject.${p.id}`, p.name, h.closeProject && (() => h.closeProject!(p))),
            ),
          );
  return [
    closeItem,
    menuItem("file.renameProject", text("menu.file.renameProject"), h.renameProject, {
      disabled: s.projectId === null,
    }),
  ];
}
