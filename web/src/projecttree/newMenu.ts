// The New menu (a file, a folder, the file templates by group) and the shortcut a menu entry shows.
import { menuItem, SEPARATOR, submenu, type MenuItem } from "../floor/menus";
import { text } from "../i18n";
import { chordsOfAction } from "../keymap/resolve";
import { currentKeymap } from "../keymap/store";
import { fileGroupName, fileTemplateName } from "../editor/templates/files";
import { templatesByGroup } from "../editor/templates/NewFromTemplate";
import { fileTemplates, startCreation } from "./operations";
import { openDialog } from "./dialogState";

export function shortcutOf(id: string): string | undefined {
  return chordsOfAction(currentKeymap.get(), id)[0];
}

// The templates of a group the New menu lists before "More…".
const TEMPLATES_PER_GROUP = 10;

export function newMenu(): MenuItem[] {
  const chooser = () => openDialog({ kind: "templates" });
  return [
    menuItem("project.newFile", text("projectTree.new.file"), () => void startCreation("file"), {
      shortcut: shortcutOf("project.newFile"),
    }),
    menuItem("project.newFolder", text("projectTree.new.directory"), () => void startCreation("dir"), {
      shortcut: shortcutOf("project.newFolder"),
    }),
    SEPARATOR,
    ...templatesByGroup(fileTemplates()).map(([group, ts]) =>
      submenu(`project.new.templates.${group}`, fileGroupName(group), [
        ...ts
          .slice(0, TEMPLATES_PER_GROUP)
          .map((t) =>
            menuItem(`project.new.template.${t.id}`, fileTemplateName(t), () => void startCreation("file", t.id)),
          ),
        ...(ts.length > TEMPLATES_PER_GROUP
          ? [menuItem(`project.new.templates.${group}.more`, text("files.menu.moreTemplates"), chooser)]
          : []),
      ]),
    ),
    menuItem("project.new.fromTemplate", text("files.menu.newFromTemplate"), chooser),
  ];
}
