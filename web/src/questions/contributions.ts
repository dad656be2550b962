// What the questions area puts in the workbench: View › Pending Questions, one entry a development.
import { menuItem, registerMenuItems, submenu } from "../floor/menus";
import { text } from "../i18n";
import { projectsState } from "../projects/store";
import { openQuestions, questionGroupsForMenu, questionsState } from "./store";

registerMenuItems({
  menu: "view",
  slot: "windows",
  order: 10,
  watch: [questionsState, projectsState],
  items: () => {
    const groups = questionGroupsForMenu(questionsState.get().list, projectsState.get().listed);
    return [
      submenu(
        "view.pendingQuestions",
        text("menu.view.pendingQuestions"),
        groups.length > 0
          ? groups.map((g) =>
              menuItem(
                `view.pendingQuestions.${g.id}`,
                text("menu.view.pendingQuestions.child", { name: g.name, n: g.count }),
                () => openQuestions(g.id),
              ),
            )
          : [
              menuItem("view.pendingQuestions.none", text("menu.view.pendingQuestions.none"), undefined, {
                disabled: true,
              }),
            ],
      ),
    ];
  },
});
