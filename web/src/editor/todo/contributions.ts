// What TODO notes put in the workbench: the marks in every editor, the TODO tool window and its
// actions.
import { registerAction } from "../../floor/actions";
import { registerToolWindow, showToolWindow, storeVisibility } from "../../floor/toolWindows";
import { text } from "../../i18n";
import { registerEditorContribution } from "../service";
import { todoMarks } from "./marks";
import { refreshTodo, showTodo, todoView, TodoWindow } from "./TodoWindow";
import "./todo.css";

registerEditorContribution({
  id: "todo.marks",
  order: 63,
  extensions: () => [todoMarks()],
});

registerToolWindow({
  id: "todo",
  anchor: "bottom",
  order: 45,
  title: () => text("editor.todo.title"),
  stripe: "onUse",
  visibility: storeVisibility(
    todoView,
    (v) => v.shown,
    (v, shown) => ({ ...v, shown }),
  ),
  View: TodoWindow,
});

const open = (tab?: "current" | "project") => {
  showTodo(tab);
  showToolWindow("todo", true);
};

registerAction([
  {
    id: "ActivateTODOToolWindow",
    get title() {
      return text("keymap.action.ActivateTODOToolWindow");
    },
    menu: "view",
    run: () => open(),
  },
  {
    id: "todo.refresh",
    get title() {
      return text("keymap.action.todo.refresh");
    },
    run: () => {
      open("project");
      refreshTodo();
    },
  },
  {
    id: "todo.showCurrentFile",
    get title() {
      return text("keymap.action.todo.showCurrentFile");
    },
    run: () => open("current"),
  },
]);
