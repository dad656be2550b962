// What the initiatives area puts in the workbench: View › Initiatives and its window beside the stage.
import { menuItem, registerMenuItems } from "../floor/menus";
import { registerToolWindow } from "../floor/toolWindows";
import { text } from "../i18n";
import { InitiativesWindow } from "./InitiativesWindow";
import { toggleInitiatives } from "./store";

registerMenuItems({
  menu: "view",
  slot: "stage",
  order: 35,
  items: () => [menuItem("view.initiatives", text("menu.view.initiatives"), toggleInitiatives)],
});
// Its own id: "initiatives" is the Application Tasks window's, which this panel sits beside.
registerToolWindow({ id: "initiatives.resident", anchor: "right", order: 30, View: InitiativesWindow });
